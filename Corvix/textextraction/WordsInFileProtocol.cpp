/*
 * Carries text extraction requests as key-value messages between two processes, with both ends
 * here so that writer and reader of a form stay together. On the calling side a WordsInFileProxy
 * method builds a message, call() sends it and waits, and the decoded answer goes to the reply
 * callback. On the serving side the handler from exportedInterface() passes a message to
 * dispatch(), which checks the arguments, calls the object and builds the answer. The request's id
 * travels there and back and ties the two together. Callbacks run before the call that took them
 * returns, and values of a wrong form are refused or reported as malformed instead of being
 * guessed at.
 */
#include "Corvix/textextraction/WordsInFileProtocol.h"

#include <array>
#include <string_view>
#include <utility>

namespace corvix {
namespace {

using platform::xpc::Connection;
using platform::xpc::ConnectionFailure;
using platform::xpc::Value;

// These strings are the wire form. Both the code that writes a message and the code that reads it
// use the same constants, so a changed string must reach both processes at once: one built with
// the old string would find the value missing and refuse the message.
constexpr const char* kSelectorKey = "selector";
constexpr const char* kIDKey = "id";
constexpr const char* kURLKey = "url";
constexpr const char* kBookmarkKey = "bookmark";
constexpr const char* kRawTextKey = "importRawTextAllowed";
constexpr const char* kMaxLengthKey = "maxLength";
constexpr const char* kUseOCRKey = "useOCR";
// Optional, all three or none: the type the application found for the file.
constexpr const char* kTypeKey = "type";
constexpr const char* kTypeAliasesKey = "typeAliases";
constexpr const char* kTypePlainTextKey = "typePlainText";
constexpr const char* kTextKey = "text";
constexpr const char* kUnreadableKey = "unreadable";  // optional: why the file's text could not be read
constexpr const char* kWordsKey = "words";
constexpr const char* kOutcomeKey = "outcome";
constexpr const char* kDataKey = "data";
constexpr const char* kDocumentsKey = "documents";  // a batch's requests, and its reply's texts
constexpr const char* kCancelledKey = "cancelled";  // optional in a batch's reply: true when a cancel stopped it
constexpr const char* kStopKeyKey = "stopKey";  // optional in a batch: the caller's search's stop (a file URL of no file)

// Read in both directions, by value when sending and by name when receiving. An outcome needs a
// row here to survive the trip, and the array's size has to grow with it.
constexpr std::array<std::pair<ImportOutcome, std::string_view>, 5> kOutcomeNames{{
    {ImportOutcome::complete, "complete"},
    {ImportOutcome::cancelled, "cancelled"},
    {ImportOutcome::timedOut, "timedOut"},
    {ImportOutcome::limited, "limited"},
    {ImportOutcome::unreadable, "unreadable"},
}};

// An outcome without a row would travel as "complete", so a new one must be added to the table
// before it is sent.
std::string_view outcomeName(ImportOutcome outcome) {
    for (const auto& [value, name] : kOutcomeNames) {
        if (value == outcome) return name;
    }
    return "complete";
}

// The match is exact: "timedOut" is found, "timedout" is not. None makes the proxy's wordsInFile()
// reject the whole reply, so an unknown outcome is not mistaken for a complete count.
std::optional<ImportOutcome> outcomeNamed(std::string_view text) {
    for (const auto& [value, name] : kOutcomeNames) {
        if (name == text) return value;
    }
    return std::nullopt;
}

// The typed readers of one message's values; each answers none when the value
// is missing or of another type.
std::optional<bool> boolean(const Value& message, const char* key) {
    const Value* value = message.find(key);
    return value ? value->boolValue() : std::nullopt;
}

// Three things give none here: no string under the key, a string that does not parse as a URL, and
// a URL of another scheme. The methods behind the messages are thus handed file URLs only.
std::optional<platform::URL> fileURL(const Value& message, const char* key) {
    const Value* value = message.find(key);
    if (!value || !value->stringValue()) return std::nullopt;
    auto url = platform::URL::fromString(*value->stringValue());
    if (!url || !url->isFileURL()) return std::nullopt;
    return url;
}

// A bookmark that may be absent: `ok` false only for a value of another type.
std::optional<platform::Data> optionalData(const Value& message, const char* key, bool& ok) {
    const Value* value = message.find(key);
    // Set before the first return, so that an absent value passes. The two cases of none differ
    // only in this flag, and a caller that lets the bookmark be absent has to test it.
    ok = true;
    if (!value) return std::nullopt;
    if (!value->dataValue()) {
        ok = false;
        return std::nullopt;
    }
    return *value->dataValue();
}

// Takes the counts over and empties them before the value is built, so that a large table is not
// held beside the message made from it. Each count becomes an unsigned 64-bit number, the type
// wordsFrom() asks for.
Value wordsValue(Wordsift::WordCounts&& words) {
    Value::Dictionary entries;
    entries.reserve(words.size());
    for (auto& [word, count] : words) entries.emplace_back(word, Value(static_cast<std::uint64_t>(count)));
    words.clear();
    return Value(std::move(entries));
}

// Moves the words out of the message, which is spent afterwards even when the answer is none. One
// count that is no unsigned number rejects them all, since a partial table would look like a full
// one.
std::optional<Wordsift::WordCounts> wordsFrom(Value& value) {
    auto* entries = value.mutableDictionary();
    if (!entries) return std::nullopt;
    Wordsift::WordCounts words;
    words.reserve(entries->size());
    for (auto& [word, count] : *entries) {
        const auto number = count.uint64Value();
        if (!number) return std::nullopt;
        words.emplace(std::move(word), *number);
    }
    return words;
}

// The arguments of a text request, as a single message or a batch's document
// carries them; none when one is missing or of another type.
std::optional<WordsInFileProtocol::TextRequest> textRequestFrom(const Value& message) {
    bool bookmarkOK = false;
    auto url = fileURL(message, kURLKey);
    auto bookmark = optionalData(message, kBookmarkKey, bookmarkOK);
    const auto rawText = boolean(message, kRawTextKey);
    const Value* maxLengthValue = message.find(kMaxLengthKey);
    const auto maxLength = maxLengthValue ? maxLengthValue->int64Value() : std::nullopt;
    const auto useOCR = boolean(message, kUseOCRKey);
    // The bookmark itself is not tested, only its flag: a request without one is valid. The other
    // four arguments must be present, with no defaults put in for them.
    if (!url || !bookmarkOK || !rawText || !maxLength || !useOCR) return std::nullopt;
    WordsInFileProtocol::TextRequest request{std::move(*url), std::move(bookmark), *rawText, *maxLength, *useOCR, {}};
    if (const Value* typeValue = message.find(kTypeKey)) {
        const std::string* typeName = typeValue->stringValue();
        const Value* aliasesValue = message.find(kTypeAliasesKey);
        const auto* aliases = aliasesValue ? aliasesValue->arrayValue() : nullptr;
        const auto plainText = boolean(message, kTypePlainTextKey);
        if (!typeName || !aliases || !plainText) return std::nullopt;
        TypeIdentifier type{*typeName, {}, *plainText};
        type.aliases.reserve(aliases->size());
        for (const Value& alias : *aliases) {
            if (!alias.stringValue()) return std::nullopt;
            type.aliases.push_back(*alias.stringValue());
        }
        // The type is attached only once the name, the aliases and the flag have all been read, so
        // a request never carries part of one.
        request.type = std::move(type);
    } else if (message.find(kTypeAliasesKey) || message.find(kTypePlainTextKey)) {
        // Aliases or the plain text flag without a type name are a broken message, not a request
        // without a type. Refusing them keeps the three keys together.
        return std::nullopt;
    }
    return request;
}

// The counterpart of textRequestFrom(): an argument added to one must be added to the other. It
// sets only the arguments, so it serves both a message that already has its selector and id and a
// bare dictionary inside a batch.
void setTextRequest(Value& message, const WordsInFileProtocol::TextRequest& request) {
    message.set(kURLKey, request.url.absoluteString());
    if (request.bookmark) message.set(kBookmarkKey, *request.bookmark);
    message.set(kRawTextKey, request.importRawTextAllowed);
    message.set(kMaxLengthKey, request.maxLength);
    message.set(kUseOCRKey, request.useOCR);
    if (request.type) {
        message.set(kTypeKey, request.type->name);
        // Sent even when empty. For a type with no aliases the reader still expects an array, and
        // would refuse the request if the key were left out.
        Value::Array aliases;
        aliases.reserve(request.type->aliases.size());
        for (const std::string& alias : request.type->aliases) aliases.emplace_back(alias);
        message.set(kTypeAliasesKey, Value(std::move(aliases)));
        message.set(kTypePlainTextKey, request.type->conformsToPlainText);
    }
}

void setTextReply(Value& reply, WordsInFileProtocol::TextReply&& text) {
    reply.set(kTextKey, std::move(text.text));
    // The key is left out when there is no reason to give, and textReplyFrom() reads its absence
    // as just that. An empty text alone therefore does not say that the file was unreadable.
    if (text.unreadable) reply.set(kUnreadableKey, std::move(*text.unreadable));
}

// The text reply in `answer`; none, with why, when it is of another form.
std::optional<WordsInFileProtocol::TextReply> textReplyFrom(Value& answer, const char*& why) {
    // The text is moved out of the answer instead of copied, as it can be long; the answer must
    // not be read for it again.
    std::string* text = answer.find(kTextKey) ? answer.find(kTextKey)->mutableString() : nullptr;
    if (!text) {
        why = "a text reply without its text";
        return std::nullopt;
    }
    WordsInFileProtocol::TextReply answered{std::move(*text), std::nullopt};
    if (const Value* unreadable = answer.find(kUnreadableKey)) {
        if (!unreadable->stringValue()) {
            why = "a reason that is no text";
            return std::nullopt;
        }
        answered.unreadable = *unreadable->stringValue();
    }
    return answered;
}

// Calls one message of `object`; none when the message is not one of ours.
std::optional<Value> dispatch(WordsInFileProtocol& object, const Value& message, bool& replies,
                              const std::function<void()>& nextDocument) {
    const Value* selectorValue = message.find(kSelectorKey);
    const std::string* selector = selectorValue ? selectorValue->stringValue() : nullptr;
    if (!selector) return std::nullopt;
    replies = true;
    // The callbacks below fill this local by reference, so the object has to call back before its
    // method returns; a callback kept for later would write to a variable that is gone. If none is
    // made, the result stays none and exportedInterface() refuses the message.
    std::optional<Value> reply;

    if (*selector == WordsInFileProtocol::kStartSelector) {
        object.start([&] { reply = Value::dictionary(); });
    } else if (*selector == WordsInFileProtocol::kWordsiftSelector) {
        const auto request = textRequestFrom(message);
        if (!request) return std::nullopt;
        object.wordsiftRequest(*request, [&](WordsInFileProtocol::TextReply text) {
            reply = Value::dictionary();
            setTextReply(*reply, std::move(text));
        });
    } else if (*selector == WordsInFileProtocol::kWordsiftBatchSelector) {
        // Every document is checked before the first is read: a batch is
        // answered whole or refused whole.
        const Value* documentsValue = message.find(kDocumentsKey);
        const Value::Array* documents = documentsValue ? documentsValue->arrayValue() : nullptr;
        // An empty batch is refused just as one above the limit is, so the loop below has at least
        // one document.
        if (!documents || documents->empty() || documents->size() > WordsInFileProtocol::kMaxBatchDocuments)
            return std::nullopt;
        std::optional<platform::URL> stopKey;
        if (message.find(kStopKeyKey)) {
            stopKey = fileURL(message, kStopKeyKey);
            // A stop key that is there but is no file URL refuses the batch. Ignoring it would run
            // a batch that the caller believes it can stop.
            if (!stopKey) return std::nullopt;
        }
        std::vector<WordsInFileProtocol::TextRequest> requests;
        for (const Value& document : *documents) {
            auto request = textRequestFrom(document);
            if (!request) return std::nullopt;
            requests.push_back(std::move(*request));
        }
        Value::Array texts;
        bool cancelled = false;
        std::size_t textBytes = 0;
        for (std::size_t index = 0; index < requests.size(); ++index) {
            // A cancel of the batch's files ends it here, and so do texts that
            // fill a reply: the documents not read get no text in the reply.
            if (object.stopsBatch(requests, index, stopKey)) {
                cancelled = true;
                break;
            }
            // Tested before a document and not after it, so the last text may carry the reply past
            // the limit. With a limit of 100 bytes and texts of 60, the second is read at 60 and
            // the third is not at 120: the reply holds two texts. One long text still gets through
            // whole.
            if (textBytes >= WordsInFileProtocol::kMaxBatchTextBytes) break;
            const auto& request = requests[index];
            // Runs between documents, not before the first: for three documents that are all read
            // it is called twice, before the second and before the third.
            if (!texts.empty() && nextDocument) nextDocument();
            const std::size_t before = texts.size();
            object.wordsiftRequest(request, [&](WordsInFileProtocol::TextReply text) {
                textBytes += text.text.size();
                Value answer = Value::dictionary();
                setTextReply(answer, std::move(text));
                texts.push_back(std::move(answer));
            });
            // Exactly one text must have come for the document. The texts carry no ids and match
            // the requests by position, so a missing or doubled one would shift those after it
            // onto the wrong files; the batch is refused instead.
            if (texts.size() != before + 1) return std::nullopt;
        }
        reply = Value::dictionary();
        reply->set(kDocumentsKey, std::move(texts));
        // Set only when true; the proxy takes a missing flag as false. A short reply without it
        // means that the texts filled the reply.
        if (cancelled) reply->set(kCancelledKey, true);
    } else if (*selector == WordsInFileProtocol::kWordsInFileSelector) {
        bool bookmarkOK = false;
        const auto url = fileURL(message, kURLKey);
        const auto bookmark = optionalData(message, kBookmarkKey, bookmarkOK);
        const auto useOCR = boolean(message, kUseOCRKey);
        if (!url || !bookmarkOK || !useOCR) return std::nullopt;
        object.wordsInFile(*url, bookmark, *useOCR, [&](WordsInFileProtocol::WordsReply words) {
            reply = Value::dictionary();
            reply->set(kOutcomeKey, std::string(outcomeName(words.outcome)));
            reply->set(kWordsKey, wordsValue(std::move(words.words)));
        });
    } else if (*selector == WordsInFileProtocol::kCopyContentsSelector) {
        bool bookmarkOK = false;
        const auto bookmark = optionalData(message, kBookmarkKey, bookmarkOK);
        const auto useOCR = boolean(message, kUseOCRKey);
        // Here the bookmark is the only thing that names the file, so it may not be absent. That
        // also covers a value of the wrong type, which is why the flag is not tested separately.
        if (!bookmark || !useOCR) return std::nullopt;
        object.copyContentsToClipboardImporter(*bookmark, *useOCR, [&](platform::Data archive) {
            reply = Value::dictionary();
            reply->set(kDataKey, std::move(archive));
        });
    } else if (*selector == WordsInFileProtocol::kQuitSelector) {
        replies = false;
        object.quit();
        // The empty value stands for "handled": none would make the caller refuse the message.
        // With `replies` false it is dropped and nothing is sent.
        return Value();
    } else {
        return std::nullopt;
    }
    return reply;
}

}  // namespace

// Lets single requests and batches share one choice: a request that carries a type goes to
// wordsiftTypedAs(), any other to wordsift(), which gets no type.
void WordsInFileProtocol::wordsiftRequest(const TextRequest& request, std::function<void(TextReply text)> reply) {
    if (request.type) {
        wordsiftTypedAs(request.url, request.bookmark, request.importRawTextAllowed, request.maxLength, request.useOCR,
                        *request.type, std::move(reply));
    } else {
        wordsift(request.url, request.bookmark, request.importRawTextAllowed, request.maxLength, request.useOCR,
                 std::move(reply));
    }
}

// Works through the requests one at a time in this process, stopping where stopsBatch() says so.
// The callback still runs after a stop, with the texts gathered until then and the flag set.
// Unlike the batch branch of dispatch(), it applies no limit on documents or text bytes.
void WordsInFileProtocol::wordsiftBatch(const std::vector<TextRequest>& requests,
                                        const std::optional<platform::URL>& stopKey,
                                        std::function<void(BatchReply reply)> reply) {
    BatchReply answered;
    for (std::size_t index = 0; index < requests.size(); ++index) {
        if (stopsBatch(requests, index, stopKey)) {
            answered.cancelled = true;
            break;
        }
        wordsiftRequest(requests[index], [&](TextReply text) { answered.texts.push_back(std::move(text)); });
    }
    if (reply) reply(std::move(answered));
}

// The handler keeps a reference to `object`, which must outlive it, and its own copy of
// `nextDocument`, which may be empty.
Connection::ExportedHandler exportedInterface(WordsInFileProtocol& object, std::function<void()> nextDocument) {
    return [&object, nextDocument = std::move(nextDocument)](Value&& message) {
        const Value* id = message.find(kIDKey);
        // Checked before anything is called: without a numeric id no answer could be matched to
        // its request, so no work is started for it.
        if (!id || !id->uint64Value()) return Connection::HandlerResult::refuse();
        bool replies = true;
        auto reply = dispatch(object, message, replies, nextDocument);
        // No reply to a message that wants one is as wrong as a bad message:
        // the application would wait for it forever.
        if (!reply) return Connection::HandlerResult::refuse();
        if (!replies) return Connection::HandlerResult::none();
        // Needs the reply to be a dictionary, which every replying branch of dispatch() makes it.
        // The same id goes back, for call() to compare.
        reply->set(kIDKey, *id);
        return Connection::HandlerResult::answer(std::move(*reply));
    };
}

Value WordsInFileProxy::request(const char* selector) {
    Value message = Value::dictionary();
    message.set(kSelectorKey, selector);
    // Counts up by one for each message of this proxy, so a late or stray reply does not carry the
    // id of the current request.
    message.set(kIDKey, nextRequestID_++);
    return message;
}

void WordsInFileProxy::fail(ConnectionFailure failure) {
    // After a malformed reply the two ends no longer agree on what is being said, so the
    // connection is ended; other kinds of failure leave it alone here. This comes before the error
    // handler, which thus runs with the connection already invalidated.
    if (failure.kind == ConnectionFailure::Kind::malformed) connection_.invalidate();
    if (errorHandler_) errorHandler_(failure);
}

// Sends a message and blocks until its reply or a failure. The message must come from request(),
// as its id is read without a test. On none the failure has already gone through fail(), so
// callers just return and do not report it again.
std::optional<Value> WordsInFileProxy::call(Value message) {
    const std::uint64_t id = *message.find(kIDKey)->uint64Value();
    auto received = connection_.sendWithReplySync(message);
    if (auto* failed = std::get_if<ConnectionFailure>(&received)) {
        fail(std::move(*failed));
        return std::nullopt;
    }
    Value reply = std::move(std::get<Value>(received));
    const Value* replyID = reply.find(kIDKey);
    // An id that is missing, of another type or of another number all fail here: request 7
    // answered with 6 is malformed, since its contents would belong to a different call.
    if (!replyID || replyID->uint64Value() != id) {
        fail({ConnectionFailure::Kind::malformed, "a reply to another request"});
        return std::nullopt;
    }
    return reply;
}

void WordsInFileProxy::start(std::function<void()> reply) {
    // The callback runs only after a good reply. After a failure it is not called at all and only
    // the error handler hears of it, which holds for the other requests of this proxy too.
    if (call(request(kStartSelector)) && reply) reply();
}

void WordsInFileProxy::wordsift(const platform::URL& url, const std::optional<platform::Data>& bookmark,
                                bool importRawTextAllowed, std::int64_t maxLength, bool useOCR,
                                std::function<void(TextReply text)> reply) {
    sendWordsift(url, bookmark, importRawTextAllowed, maxLength, useOCR, nullptr, reply);
}

void WordsInFileProxy::wordsiftTypedAs(const platform::URL& url, const std::optional<platform::Data>& bookmark,
                                       bool importRawTextAllowed, std::int64_t maxLength, bool useOCR,
                                       const TypeIdentifier& type, std::function<void(TextReply text)> reply) {
    sendWordsift(url, bookmark, importRawTextAllowed, maxLength, useOCR, &type, reply);
}

void WordsInFileProxy::sendWordsift(const platform::URL& url, const std::optional<platform::Data>& bookmark,
                                    bool importRawTextAllowed, std::int64_t maxLength, bool useOCR,
                                    const TypeIdentifier* type, const std::function<void(TextReply text)>& reply) {
    // Both wordsift() and wordsiftTypedAs() end here; a null `type` means that none was found, and
    // the three type keys are then left out. The pointer and the callback reference need to last
    // only for this call, which waits for the answer.
    Value message = request(kWordsiftSelector);
    TextRequest arguments{url, bookmark, importRawTextAllowed, maxLength, useOCR, std::nullopt};
    if (type) arguments.type = *type;
    setTextRequest(message, arguments);
    auto answer = call(std::move(message));
    if (!answer) return;
    const char* why = "";
    auto answered = textReplyFrom(*answer, why);
    if (!answered) return fail({ConnectionFailure::Kind::malformed, why});
    if (reply) reply(std::move(*answered));
}

void WordsInFileProxy::wordsiftBatch(const std::vector<TextRequest>& requests,
                                     const std::optional<platform::URL>& stopKey,
                                     std::function<void(BatchReply reply)> reply) {
    // One message for all the documents, in place of the base class's loop. The list should hold
    // between one and kMaxBatchDocuments requests, as dispatch() refuses any other number.
    Value message = request(kWordsiftBatchSelector);
    Value::Array documents;
    documents.reserve(requests.size());
    for (const auto& document : requests) {
        Value arguments = Value::dictionary();
        setTextRequest(arguments, document);
        documents.push_back(std::move(arguments));
    }
    message.set(kDocumentsKey, std::move(documents));
    if (stopKey) message.set(kStopKeyKey, stopKey->absoluteString());
    auto answer = call(std::move(message));
    if (!answer) return;
    // Moved out one by one: the texts are not copied.
    Value* textsValue = answer->find(kDocumentsKey);
    Value::Array* texts = textsValue ? textsValue->mutableArray() : nullptr;
    // Fewer texts than documents is a normal answer, after a cancel or a full reply: four texts
    // for ten requests belong to the first four, and the other six were not read. More texts than
    // requests would have no file to belong to.
    if (!texts || texts->size() > requests.size())
        return fail({ConnectionFailure::Kind::malformed, "a batch reply with more texts than documents"});
    const Value* cancelled = answer->find(kCancelledKey);
    if (cancelled && !cancelled->boolValue())
        return fail({ConnectionFailure::Kind::malformed, "a batch reply whose cancel is no flag"});
    BatchReply answered;
    answered.cancelled = cancelled && *cancelled->boolValue();
    answered.texts.reserve(texts->size());
    for (Value& text : *texts) {
        const char* why = "";
        auto one = textReplyFrom(text, why);
        // One bad text fails the whole batch, and the texts already decoded are dropped: the
        // callback gets a complete answer or is not called.
        if (!one) return fail({ConnectionFailure::Kind::malformed, why});
        answered.texts.push_back(std::move(*one));
    }
    if (reply) reply(std::move(answered));
}

void WordsInFileProxy::wordsInFile(const platform::URL& url, const std::optional<platform::Data>& bookmark,
                                   bool useOCR, std::function<void(WordsReply words)> reply) {
    Value message = request(kWordsInFileSelector);
    message.set(kURLKey, url.absoluteString());
    if (bookmark) message.set(kBookmarkKey, *bookmark);
    message.set(kUseOCRKey, useOCR);
    auto answer = call(std::move(message));
    if (!answer) return;
    // This local hides the function of the same name, which only the serving side needs.
    Value* wordsValue = answer->find(kWordsKey);
    const Value* outcomeValue = answer->find(kOutcomeKey);
    const auto outcome =
        outcomeValue && outcomeValue->stringValue() ? outcomeNamed(*outcomeValue->stringValue()) : std::nullopt;
    auto words = wordsValue ? wordsFrom(*wordsValue) : std::nullopt;
    // Counts without a known outcome are rejected too, as the caller could not tell a full count
    // from one cut short.
    if (!words || !outcome) return fail({ConnectionFailure::Kind::malformed, "a word-count reply of another form"});
    if (reply) reply(WordsReply{std::move(*words), *outcome});
}

void WordsInFileProxy::copyContentsToClipboardImporter(const platform::Data& bookmark, bool useOCR,
                                                       std::function<void(platform::Data archive)> reply) {
    Value message = request(kCopyContentsSelector);
    message.set(kBookmarkKey, bookmark);
    message.set(kUseOCRKey, useOCR);
    auto answer = call(std::move(message));
    if (!answer) return;
    // Taken as mutable so that the archive can be moved to the callback below without a copy.
    platform::Data* data = answer->find(kDataKey) ? answer->find(kDataKey)->mutableData() : nullptr;
    if (!data) return fail({ConnectionFailure::Kind::malformed, "a copy reply without its data"});
    if (reply) reply(std::move(*data));
}

void WordsInFileProxy::quit() {
    // Sent without waiting, because the other side answers this message with nothing and call()
    // would wait for a reply. Returning therefore does not mean that the other side has quit. The
    // id is still set, since the handler refuses a message without one.
    if (auto failed = connection_.send(request(kQuitSelector))) fail(std::move(*failed));
}

}  // namespace corvix
