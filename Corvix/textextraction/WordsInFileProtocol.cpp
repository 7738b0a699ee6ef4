#include "Corvix/textextraction/WordsInFileProtocol.h"

#include <array>
#include <string_view>
#include <utility>

namespace corvix {
namespace {

using platform::xpc::Connection;
using platform::xpc::ConnectionFailure;
using platform::xpc::Value;

constexpr const char* kSelectorKey = "selector";
constexpr const char* kIDKey = "id";
constexpr const char* kURLKey = "url";
constexpr const char* kBookmarkKey = "bookmark";
constexpr const char* kRawTextKey = "importRawTextAllowed";
constexpr const char* kMaxLengthKey = "maxLength";
constexpr const char* kUseOCRKey = "useOCR";
constexpr const char* kTypeKey = "type";  // optional: the type the application found for the file
constexpr const char* kTextKey = "text";
constexpr const char* kUnreadableKey = "unreadable";  // optional: why the file's text could not be read
constexpr const char* kWordsKey = "words";
constexpr const char* kOutcomeKey = "outcome";
constexpr const char* kDataKey = "data";

constexpr std::array<std::pair<ImportOutcome, std::string_view>, 5> kOutcomeNames{{
    {ImportOutcome::complete, "complete"},
    {ImportOutcome::cancelled, "cancelled"},
    {ImportOutcome::timedOut, "timedOut"},
    {ImportOutcome::limited, "limited"},
    {ImportOutcome::unreadable, "unreadable"},
}};

std::string_view outcomeName(ImportOutcome outcome) {
    for (const auto& [value, name] : kOutcomeNames) {
        if (value == outcome) return name;
    }
    return "complete";
}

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
    ok = true;
    if (!value) return std::nullopt;
    if (!value->dataValue()) {
        ok = false;
        return std::nullopt;
    }
    return *value->dataValue();
}

Value wordsValue(Wordsift::WordCounts&& words) {
    Value::Dictionary entries;
    entries.reserve(words.size());
    for (auto& [word, count] : words) entries.emplace_back(word, Value(static_cast<std::uint64_t>(count)));
    words.clear();
    return Value(std::move(entries));
}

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

// Calls one message of `object`; none when the message is not one of ours.
std::optional<Value> dispatch(WordsInFileProtocol& object, const Value& message, bool& replies) {
    const Value* selectorValue = message.find(kSelectorKey);
    const std::string* selector = selectorValue ? selectorValue->stringValue() : nullptr;
    if (!selector) return std::nullopt;
    replies = true;
    std::optional<Value> reply;

    if (*selector == WordsInFileProtocol::kStartSelector) {
        object.start([&] { reply = Value::dictionary(); });
    } else if (*selector == WordsInFileProtocol::kWordsiftSelector) {
        bool bookmarkOK = false;
        const auto url = fileURL(message, kURLKey);
        const auto bookmark = optionalData(message, kBookmarkKey, bookmarkOK);
        const auto rawText = boolean(message, kRawTextKey);
        const Value* maxLengthValue = message.find(kMaxLengthKey);
        const auto maxLength = maxLengthValue ? maxLengthValue->int64Value() : std::nullopt;
        const auto useOCR = boolean(message, kUseOCRKey);
        const Value* typeValue = message.find(kTypeKey);
        const std::string* typeName = typeValue ? typeValue->stringValue() : nullptr;
        if (!url || !bookmarkOK || !rawText || !maxLength || !useOCR || (typeValue && !typeName)) return std::nullopt;
        const auto textReply = [&](WordsInFileProtocol::TextReply text) {
            reply = Value::dictionary();
            reply->set(kTextKey, std::move(text.text));
            if (text.unreadable) reply->set(kUnreadableKey, std::move(*text.unreadable));
        };
        if (typeName) object.wordsiftTypedAs(*url, bookmark, *rawText, *maxLength, *useOCR, *typeName, textReply);
        else object.wordsift(*url, bookmark, *rawText, *maxLength, *useOCR, textReply);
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
        if (!bookmark || !useOCR) return std::nullopt;
        object.copyContentsToClipboardImporter(*bookmark, *useOCR, [&](platform::Data archive) {
            reply = Value::dictionary();
            reply->set(kDataKey, std::move(archive));
        });
    } else if (*selector == WordsInFileProtocol::kQuitSelector) {
        replies = false;
        object.quit();
        return Value();
    } else {
        return std::nullopt;
    }
    return reply;
}

}  // namespace

Connection::ExportedHandler exportedInterface(WordsInFileProtocol& object) {
    return [&object](Value&& message) {
        const Value* id = message.find(kIDKey);
        if (!id || !id->uint64Value()) return Connection::HandlerResult::refuse();
        bool replies = true;
        auto reply = dispatch(object, message, replies);
        // No reply to a message that wants one is as wrong as a bad message:
        // the application would wait for it forever.
        if (!reply) return Connection::HandlerResult::refuse();
        if (!replies) return Connection::HandlerResult::none();
        reply->set(kIDKey, *id);
        return Connection::HandlerResult::answer(std::move(*reply));
    };
}

Value WordsInFileProxy::request(const char* selector) {
    Value message = Value::dictionary();
    message.set(kSelectorKey, selector);
    message.set(kIDKey, nextRequestID_++);
    return message;
}

void WordsInFileProxy::fail(ConnectionFailure failure) {
    if (failure.kind == ConnectionFailure::Kind::malformed) connection_.invalidate();
    if (errorHandler_) errorHandler_(failure);
}

std::optional<Value> WordsInFileProxy::call(Value message) {
    const std::uint64_t id = *message.find(kIDKey)->uint64Value();
    auto received = connection_.sendWithReplySync(message);
    if (auto* failed = std::get_if<ConnectionFailure>(&received)) {
        fail(std::move(*failed));
        return std::nullopt;
    }
    Value reply = std::move(std::get<Value>(received));
    const Value* replyID = reply.find(kIDKey);
    if (!replyID || replyID->uint64Value() != id) {
        fail({ConnectionFailure::Kind::malformed, "a reply to another request"});
        return std::nullopt;
    }
    return reply;
}

void WordsInFileProxy::start(std::function<void()> reply) {
    if (call(request(kStartSelector)) && reply) reply();
}

void WordsInFileProxy::wordsift(const platform::URL& url, const std::optional<platform::Data>& bookmark,
                                bool importRawTextAllowed, std::int64_t maxLength, bool useOCR,
                                std::function<void(TextReply text)> reply) {
    sendWordsift(url, bookmark, importRawTextAllowed, maxLength, useOCR, nullptr, reply);
}

void WordsInFileProxy::wordsiftTypedAs(const platform::URL& url, const std::optional<platform::Data>& bookmark,
                                       bool importRawTextAllowed, std::int64_t maxLength, bool useOCR,
                                       const std::string& typeName, std::function<void(TextReply text)> reply) {
    sendWordsift(url, bookmark, importRawTextAllowed, maxLength, useOCR, &typeName, reply);
}

void WordsInFileProxy::sendWordsift(const platform::URL& url, const std::optional<platform::Data>& bookmark,
                                    bool importRawTextAllowed, std::int64_t maxLength, bool useOCR,
                                    const std::string* typeName, const std::function<void(TextReply text)>& reply) {
    Value message = request(kWordsiftSelector);
    message.set(kURLKey, url.absoluteString());
    if (bookmark) message.set(kBookmarkKey, *bookmark);
    message.set(kRawTextKey, importRawTextAllowed);
    message.set(kMaxLengthKey, maxLength);
    message.set(kUseOCRKey, useOCR);
    if (typeName) message.set(kTypeKey, *typeName);
    auto answer = call(std::move(message));
    if (!answer) return;
    std::string* text = answer->find(kTextKey) ? answer->find(kTextKey)->mutableString() : nullptr;
    if (!text) return fail({ConnectionFailure::Kind::malformed, "a text reply without its text"});
    TextReply answered{std::move(*text), std::nullopt};
    if (const Value* unreadable = answer->find(kUnreadableKey)) {
        if (!unreadable->stringValue()) return fail({ConnectionFailure::Kind::malformed, "a reason that is no text"});
        answered.unreadable = *unreadable->stringValue();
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
    Value* wordsValue = answer->find(kWordsKey);
    const Value* outcomeValue = answer->find(kOutcomeKey);
    const auto outcome =
        outcomeValue && outcomeValue->stringValue() ? outcomeNamed(*outcomeValue->stringValue()) : std::nullopt;
    auto words = wordsValue ? wordsFrom(*wordsValue) : std::nullopt;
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
    platform::Data* data = answer->find(kDataKey) ? answer->find(kDataKey)->mutableData() : nullptr;
    if (!data) return fail({ConnectionFailure::Kind::malformed, "a copy reply without its data"});
    if (reply) reply(std::move(*data));
}

void WordsInFileProxy::quit() {
    if (auto failed = connection_.send(request(kQuitSelector))) fail(std::move(*failed));
}

}  // namespace corvix
