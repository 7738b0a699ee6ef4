#pragma once
// The contract between the application and the text-extraction service: the
// service name, the five messages the service's exported object answers, their
// form on the connection (platform/xpc), and the synchronous proxy through which
// the application sends them. Progress and cancel travel beside it
// (WordsiftCommunications).
//
// On the connection a request is a dictionary {"selector", "id", arguments by
// name}; the reply echoes "id" and carries the reply's values. Every argument
// and reply value has one declared type; a message with anything else, a
// missing value or an unknown selector is refused.

#include "Corvix/textextraction/ExtractionLimits.h"
#include "Corvix/textextraction/TypeIdentifier.h"
#include "Corvix/textextraction/Wordsift.h"
#include "platform/foundation/Data.h"
#include "platform/foundation/URL.h"
#include "platform/xpc/Connection.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace corvix {

class WordsInFileProtocol {
public:
    static constexpr const char* kServiceName = "com.tavistrand.Wordsift";

    static constexpr const char* kStartSelector = "startWithReply:";
    static constexpr const char* kWordsiftSelector = "wordsift:bookmark:importRawTextAllowed:maxLength:useOCR:withReply:";
    static constexpr const char* kWordsInFileSelector = "wordsInFile:bookmark:useOCR:withReply:";
    static constexpr const char* kCopyContentsSelector = "copyContentsToClipboardImporterWithBookmark:useOCR:withReply:";
    static constexpr const char* kQuitSelector = "quit";
    // Several documents' texts in one message: small documents cost the
    // request more than their reading.
    static constexpr const char* kWordsiftBatchSelector = "wordsiftBatch:withReply:";
    static constexpr std::size_t kMaxBatchDocuments = 32;

    // The words of a file with their counts, and whether the count is whole: a
    // cancelled count holds only the words read until then.
    struct WordsReply {
        Wordsift::WordCounts words;
        ImportOutcome outcome = ImportOutcome::complete;
    };

    // The text of a file; with why, when the file is of a type the service
    // reads but could not be read (a damaged document): then the text is empty.
    // A reply converts to its text, for callers that want nothing else.
    struct TextReply {
        std::string text;
        std::optional<std::string> unreadable;
        operator std::string() && { return std::move(text); }
    };

    // What a batch answers: the texts of its first documents, in their order.
    // Those after were not read: because of a cancel (`cancelled`), or because
    // the texts so far fill what one reply should hold (kMaxBatchTextBytes),
    // the rest then being for requests of their own.
    struct BatchReply {
        std::vector<TextReply> texts;
        bool cancelled = false;
    };
    static constexpr std::size_t kMaxBatchTextBytes = std::size_t(16) << 20;

    // One document of a batch: the arguments of wordsift(), with the type the
    // application found for it when it found one (wordsiftTypedAs()), sent
    // whole (name, aliases, whether it is plain text), so that the service
    // needs no type database of its own for it.
    struct TextRequest {
        platform::URL url;
        std::optional<platform::Data> bookmark;
        bool importRawTextAllowed = false;
        std::int64_t maxLength = 0;
        bool useOCR = false;
        std::optional<TypeIdentifier> type;
    };

    virtual ~WordsInFileProtocol() = default;

    // Replies at once; wakes the service.
    virtual void start(std::function<void()> reply) = 0;
    // The text of the file (the bookmark's file when it resolves, else `url`).
    virtual void wordsift(const platform::URL& url, const std::optional<platform::Data>& bookmark,
                          bool importRawTextAllowed, std::int64_t maxLength, bool useOCR,
                          std::function<void(TextReply text)> reply) = 0;
    // The same for a file the application has just typed as `type` (sent as the
    // message's optional "type", "typeAliases" and "typePlainText"), so that the
    // service need not read its content for its type once more, nor ask its
    // database about the type. Unless the object knows better, wordsift().
    virtual void wordsiftTypedAs(const platform::URL& url, const std::optional<platform::Data>& bookmark,
                                 bool importRawTextAllowed, std::int64_t maxLength, bool useOCR,
                                 const TypeIdentifier& /*type*/, std::function<void(TextReply text)> reply) {
        wordsift(url, bookmark, importRawTextAllowed, maxLength, useOCR, std::move(reply));
    }
    // One request's text: wordsiftTypedAs() when it carries a type, else wordsift().
    void wordsiftRequest(const TextRequest& request, std::function<void(TextReply text)> reply);
    // The texts of at most kMaxBatchDocuments documents, in their order, each
    // as wordsift() or wordsiftTypedAs() answers it alone (the service reads
    // them one after another, each as a request of its own, with its own time
    // limit, progress and cancel); fewer texts than documents when the batch
    // was stopped (stopsBatch(), or its texts filled the reply). Unless the
    // object knows better, one call each. `stopKey`, when given, names no
    // file: a cancel of it stops the batch as a cancel of one of its documents
    // does (the caller's search, whose batches all carry it, was stopped).
    virtual void wordsiftBatch(const std::vector<TextRequest>& requests, const std::optional<platform::URL>& stopKey,
                               std::function<void(BatchReply reply)> reply);
    // Whether a batch being read ends before requests[next] (asked before each
    // document, the first too): the texts of the documents before it are the
    // reply, those from it on were not read.
    virtual bool stopsBatch(const std::vector<TextRequest>& /*requests*/, std::size_t /*next*/,
                            const std::optional<platform::URL>& /*stopKey*/) {
        return false;
    }
    virtual void wordsInFile(const platform::URL& url, const std::optional<platform::Data>& bookmark, bool useOCR,
                             std::function<void(WordsReply words)> reply) = 0;
    // The archive of one CopyContentsImportsResult.
    virtual void copyContentsToClipboardImporter(const platform::Data& bookmark, bool useOCR,
                                                 std::function<void(platform::Data archive)> reply) = 0;
    // Ends the service process; no reply.
    virtual void quit() = 0;
};

// The exported interface: each incoming message becomes one call of `object`,
// whose reply (called before the call returns) goes back; a batch becomes one
// call for each of its documents, and `nextDocument` (when given) runs before
// each document after the first. `object` must outlive the handler.
platform::xpc::Connection::ExportedHandler exportedInterface(WordsInFileProtocol& object,
                                                             std::function<void()> nextDocument = {});

// The application's side: each call sends its message and waits for the reply.
// It returns after the reply block has run, or after the connection failed and
// `errorHandler` has run (the reply block then never runs). A reply that does
// not match its request is a failure of kind `malformed`, and ends the
// connection. Used by one thread at a time.
class WordsInFileProxy final : public WordsInFileProtocol {
public:
    using ErrorHandler = std::function<void(const platform::xpc::ConnectionFailure& failure)>;

    WordsInFileProxy(platform::xpc::Connection& connection, ErrorHandler errorHandler)
        : connection_(connection), errorHandler_(std::move(errorHandler)) {}

    void start(std::function<void()> reply) override;
    void wordsift(const platform::URL& url, const std::optional<platform::Data>& bookmark, bool importRawTextAllowed,
                  std::int64_t maxLength, bool useOCR, std::function<void(TextReply text)> reply) override;
    void wordsiftTypedAs(const platform::URL& url, const std::optional<platform::Data>& bookmark,
                         bool importRawTextAllowed, std::int64_t maxLength, bool useOCR, const TypeIdentifier& type,
                         std::function<void(TextReply text)> reply) override;
    // One message for all of them; a reply with more texts than documents is
    // a failure of kind `malformed`.
    void wordsiftBatch(const std::vector<TextRequest>& requests, const std::optional<platform::URL>& stopKey,
                       std::function<void(BatchReply reply)> reply) override;
    void wordsInFile(const platform::URL& url, const std::optional<platform::Data>& bookmark, bool useOCR,
                     std::function<void(WordsReply words)> reply) override;
    void copyContentsToClipboardImporter(const platform::Data& bookmark, bool useOCR,
                                         std::function<void(platform::Data archive)> reply) override;
    void quit() override;

private:
    platform::xpc::Value request(const char* selector);
    void sendWordsift(const platform::URL& url, const std::optional<platform::Data>& bookmark,
                      bool importRawTextAllowed, std::int64_t maxLength, bool useOCR, const TypeIdentifier* type,
                      const std::function<void(TextReply text)>& reply);
    // The reply to `message`; none after a failure (reported to the error handler).
    std::optional<platform::xpc::Value> call(platform::xpc::Value message);
    void fail(platform::xpc::ConnectionFailure failure);

    platform::xpc::Connection& connection_;
    ErrorHandler errorHandler_;
    std::uint64_t nextRequestID_ = 1;
};

}  // namespace corvix
