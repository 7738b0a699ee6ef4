#pragma once
// The application's client of the text-extraction service. It starts the
// service on demand (platform/xpc), sends one request at a time from its own
// serial queue and blocks the caller until the answer is in, forwards the
// service's progress to the caller at most five times a second, shows an
// activity row for every file it reads, reads small plain-text files itself,
// and lets go of an idle service after about a minute.
//
// Clients may share their service (those of a pool, WordsiftXPCPool): each has
// a connection of its own to it, which the service reads beside the others, and
// it quits when the last of them lets go of it. A client alone has a service
// of its own.
//
// A service that crashes or is killed costs no request but the one whose file
// did it: each request that was running is sent once more, on its own, to a
// fresh service; when that fails too, the caller gets the connection's error.
// The next request of a pool starts a new service, for all its clients; a
// client alone keeps the one that answered its request. A service that
// cannot be started is tried once for all the requests that share a
// StartFailureRecord (those of one content search): the rest get that failure.
//
// The request calls block their caller (never call them on the main thread);
// nothing they do waits for the main thread: progress and activity updates are
// only queued there.

#include "Corvix/core/ActivityItem.h"
#include "Corvix/core/Error.h"
#include "Corvix/core/Locks.h"
#include "Corvix/textextraction/CopyContentsImportsResult.h"
#include "Corvix/textextraction/ExtractionLimits.h"
#include "Corvix/textextraction/NotifyDispatcher.h"
#include "Corvix/textextraction/StartFailureRecord.h"
#include "Corvix/textextraction/WordsInFileProtocol.h"
#include "Corvix/textextraction/Wordsift.h"
#include "Corvix/textextraction/WordsiftCommunications.h"
#include "Corvix/textextraction/WordsiftServiceArguments.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Timers.h"
#include "platform/foundation/URL.h"

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvix {

class WordsiftXPC : public std::enable_shared_from_this<WordsiftXPC> {
public:
    // Errors of this client, in the domain kErrorDomain.
    static constexpr const char* kErrorDomain = "WordsiftXPC";
    enum ErrorCode : long {
        connectionInterrupted = 4097,  // the service ended while it had our request
        connectionInvalid = 4099,      // it could not be started, or answered with something that is no reply
        cancelled = -128,              // the reading was cancelled through the Cancel notification
        unreadableDocument = 4101,     // the service could not read the file as its type (a damaged PDF)
    };

    static constexpr std::uint64_t kPlainSmallTextLimit = 1'048'576;  // read in process up to this size
    static constexpr platform::Seconds kQuitTimerInterval{60.0};
    static constexpr platform::Seconds kIdleQuitAfter{59.0};  // strictly more than this between ticks
    static constexpr platform::Seconds kProgressInterval{0.2};

    using ProgressHandler = std::function<void(float percentage)>;
    using TextHandler = std::function<void(const std::optional<Error>& error, const std::optional<std::string>& text)>;
    using ResultHandler = std::function<void(const CopyContentsImportsResult& result)>;

    struct WordsAnswer {
        std::optional<Error> error;
        std::optional<Wordsift::WordCounts> words;  // none when no answer came
    };

    using StartFailures = std::shared_ptr<StartFailureRecord>;

    struct Configuration {
        // Empty when none was found: every start then fails, saying where it was looked for.
        std::string serviceExecutable = defaultServiceExecutable();
        ExtractionLimits limits;  // what every extraction in the service runs under
        std::uint64_t memoryLimitBytes = WordsiftServiceArguments::kDefaultMemoryLimitBytes;  // 0: none
        // Requests the service reads side by side: one for each client sharing
        // it. memoryLimitBytes is each reader's (the service's is their sum, up to
        // three quarters of the machine's memory).
        std::size_t serviceReaders = 1;
    };

    // The application's client, made on first use. It logs failing notification calls.
    static WordsiftXPC& shared();
    // True while the application's client (shared()) or one of the
    // application's pool (WordsiftXPCPool) has a request queued or running;
    // false before they are made. Any thread.
    static bool isBusy();
    // A client of its own (tests). Release it only while none of its calls runs.
    static std::shared_ptr<WordsiftXPC> make(Configuration configuration);
    // A client that shares the service of `other` (and its configuration).
    static std::shared_ptr<WordsiftXPC> makeSharingServiceWith(const WordsiftXPC& other);
    // The service for this program (WordsiftLocation); empty when none was found.
    static std::string defaultServiceExecutable();

    // Lets go of its service: the last client to do so tells it to quit and reaps it.
    ~WordsiftXPC();
    WordsiftXPC(const WordsiftXPC&) = delete;
    WordsiftXPC& operator=(const WordsiftXPC&) = delete;

    // Starts the service (when none runs) and waits until it has answered; on
    // the main thread it only asks for that and returns at once. A service that
    // cannot be started, or ends before it answers, goes into `failures`. The
    // requests need no call of this: the first that needs a service starts one
    // the same way (and records a failed start the same way).
    void startup(StartFailures failures = nullptr);
    // Starts the service (when none runs) without waiting for it, from any
    // thread: the client's first request waits for the start on its queue. A
    // failed start goes into `failures` as with startup(). For a search about
    // to send its documents: the service loads its PDF reader beside the
    // first requests rather than at the first PDF.
    void startInBackground(StartFailures failures = nullptr);
    // Lets go of the service, which quits when no other client holds it; waits
    // for that unless called on the main thread.
    void shutdown();

    // The words of one file with their counts; (none, none) at once when the
    // engine has no importer for the file. A cancelled count answers the error
    // `cancelled` and no words; a document of a type the service reads that it
    // could not read (a damaged PDF), the error `unreadableDocument` and no words.
    WordsAnswer wordsInFile(const platform::URL& url, bool useOCR, const ProgressHandler& progressHandler);

    // The text of one file, given to `handler` before the call returns. Small
    // plain-text files are read here (the text is none when they are not UTF-8).
    // The handler is not called when the file is neither small plain text nor
    // readable by the engine (unless `importRawTextAllowed`); it gets the error
    // and no text when the service could not answer. With `failures`, a failed
    // start recorded there answers at once, and a failed start is recorded.
    // `look`: the file as the caller has just looked at it, if it has.
    void wordsift(const platform::URL& url, bool importRawTextAllowed, std::int64_t maxLength, bool useOCR,
                  const ProgressHandler& progressHandler, const TextHandler& handler,
                  const StartFailures& failures = nullptr, const WordsiftFileLook* look = nullptr);

    // One document of wordsiftBatch(): the arguments of wordsift().
    struct BatchDocument {
        platform::URL url;
        bool importRawTextAllowed = false;
        std::int64_t maxLength = 0;
        bool useOCR = false;
        WordsiftFileLook look;
    };
    // What wordsift() gives its handler.
    struct TextAnswer {
        std::optional<Error> error;
        std::optional<std::string> text;
        // False for a document a batch left for a request of its own (its
        // texts filled the reply before it, or a cancel stopped it).
        bool answered = true;
    };
    // True when wordsift() would send the file, as looked at, to the service.
    bool wouldAskTheService(const platform::URL& url, bool importRawTextAllowed, bool useOCR,
                            const WordsiftFileLook& look);
    // The texts of documents that wordsift() would send to the service, in one
    // request: each answer is what wordsift() would give for the document
    // alone. A batch whose service ended goes once more a document at a time,
    // each on a service of its own (as wordsift() sends a request that met a
    // service's end), so that a document that breaks the service fails alone.
    // False, with no answers, when no reply came otherwise: the caller then
    // asks for each alone, and a failed start is told as wordsift() tells it.
    // No progress is forwarded; one activity row stands for the batch.
    // `stopKey`: the caller's search's stop (WordsInFileProtocol::wordsiftBatch).
    bool wordsiftBatch(const std::vector<BatchDocument>& documents, std::vector<TextAnswer>& answers,
                       const StartFailures& failures = nullptr, const std::optional<platform::URL>& stopKey = std::nullopt);

    // Text or picture of one file for the clipboard. `result` gets the service's
    // record, or a record holding the error when no reply came; nothing when
    // the reply cannot be decoded.
    void copyContentsToClipboardImporter(const platform::URL& url, bool useOCR, const ProgressHandler& progress,
                                         const ResultHandler& result);

    // True when the file is plain text (to the engine) of at most
    // kPlainSmallTextLimit bytes.
    bool isPlainSmallText(const platform::URL& file);
    // The file's size when, as looked at, it is plain text (to the engine) of at
    // most kPlainSmallTextLimit bytes; none for any other file.
    std::optional<std::uint64_t> plainSmallTextSize(const platform::URL& file, const WordsiftFileLook& look);
    // What wordsift() does for such a file, for a caller that has asked
    // plainSmallTextSize() already (`size`): the whole file read here and given
    // to `handler` (no text when it is not UTF-8, the error when it cannot be read).
    void readPlainSmallText(const platform::URL& file, std::uint64_t size, const TextHandler& handler);

    // Facts for tests: the running service's process, how many requests were
    // sent to a service, how many starts were tried, how many Progress
    // notifications were handled.
    std::optional<pid_t> servicePid() const;
    // True while a service of this client runs and has answered its start.
    bool hasAnsweringService() const { return answered_.load(); }
    std::uint64_t requestsSent() const { return requestsSent_.load(); }
    std::uint64_t startsAttempted() const { return startsAttempted_.load(); }
    std::uint64_t progressNotificationsHandled() const { return progressNotificationsHandled_.load(); }

private:
    class ServiceLink;
    struct SharedService;

    WordsiftXPC(Configuration configuration, std::shared_ptr<SharedService> sharing);

    // State read or written off the client's queue.
    struct Shared {
        std::optional<platform::URL> currentFile;
        ProgressHandler currentProgress;
        bool busy = false;
        platform::MonotonicTime lastUsedTime;
        std::optional<Error> lastError;
    };

    // On the queue: takes the shared service, starting it (and waiting for its
    // answer to the start message) when none runs; false (with lastError set)
    // when it cannot be started, or when `failures` holds a failed start.
    // `forASearch`: a service started here loads its PDF reader at once.
    bool setup(const StartFailures& failures = nullptr, bool forASearch = false);
    // A service with `readers` connections started for this client, not yet
    // answering; none, with the reason in lastError (and `failures`, when
    // given), when it cannot be started.
    std::shared_ptr<ServiceLink> launchService(const StartFailures& failures, std::size_t readers,
                                               bool loadPdfReaderAtStart = false);
    // Sends the start message; why no answer came, or none when it came.
    std::optional<std::string> whyNoAnswerToStart(WordsInFileProxy& proxy);
    // The proxies' error handler: notes the failure in failure_.
    WordsInFileProxy::ErrorHandler noteFailure();
    // On the queue: sends its requests to `link` from now on, on a connection
    // of its own; false (with lastError set) when the service has none to spare.
    bool adopt(std::shared_ptr<ServiceLink> link);
    // On the queue: one request with a retry after an interruption (unless not
    // `retryAlone`). `send` makes the proxy call; false, with `error`, when no
    // reply came.
    bool runRequest(const platform::URL& url, const ProgressHandler& progress,
                    const std::function<void(WordsInFileProtocol& service)>& send, std::optional<Error>& error,
                    const StartFailures& failures = nullptr, bool retryAlone = true);
    // On the queue: the request once more, alone on a service of one reader
    // started for it, which a client alone keeps afterwards when it answered.
    // False, with `error`, when no reply came.
    bool runAlone(const platform::URL& url, const ProgressHandler& progress,
                  const std::function<void(WordsInFileProtocol& service)>& send, std::optional<Error>& error);
    // On the queue: sends one request on `proxy`, with the bookkeeping; the
    // error of the failure the proxy met (also lastError), if any.
    std::optional<Error> sendOne(
        const platform::URL& url, const ProgressHandler& progress, WordsInFileProxy& proxy,
        const std::function<void(WordsInFileProtocol& service)>& send);
    // On the queue: starts the service when none runs and waits for its answer.
    void startService(const StartFailures& failures);
    // On the queue: lets go of the service (it quits when no client holds it;
    // `broken`: no other client is to send to it) and keeps the listeners.
    void dropService(bool broken);
    // On the queue: lets go of the service and of everything that belongs to it.
    void teardown();
    void shutdownIfIdle();
    static Error errorFor(const platform::xpc::ConnectionFailure& failure);

    void progressNotification();
    void exitProgressNotification();
    // Main thread.
    void startQuitTimer();
    void stopQuitTimer();
    void quitTimerFired(std::uint64_t generation);

    // The caller's blocking wait for one of its queue operations.
    void runOnQueue(std::function<void()> work, bool waitForIt);

    std::pair<std::shared_ptr<ActivityItem>, ProgressHandler> beginActivity(const platform::URL& url,
                                                                            std::string title, std::string verb,
                                                                            std::string activeVerb,
                                                                            ProgressHandler forwardingTo);
    bool canWordsiftFrom(const platform::URL& url, bool useOCR);

    const Configuration configuration_;
    SerialQueue queue_;
    Wordsift importer_;  // only for the type checks, which read its tables and nothing else
    WordsiftCommunications& comms_;
    Locked<Shared> shared_;
    DelayTimer progressForwarding_{kProgressInterval.count()};  // when progress was last forwarded

    const std::shared_ptr<SharedService> sharing_;
    // Touched only on the queue.
    std::shared_ptr<ServiceLink> link_;
    std::size_t connection_ = 0;  // the one of link_'s connections that is ours
    std::unique_ptr<WordsInFileProxy> service_;
    std::unique_ptr<NotifyDispatcher> progressDispatcher_;
    std::optional<platform::xpc::ConnectionFailure> failure_;  // recorded by the proxy's error handler

    // Touched only on the main thread, except the timer id (cancelled at release).
    std::uint64_t quitTimerGeneration_ = 0;
    platform::MonotonicTime quitTimerDeadline_;
    std::atomic<platform::Timers::TimerId> quitTimer_{0};

    std::atomic<pid_t> servicePid_{0};
    std::atomic<bool> answered_{false};
    std::atomic<std::uint64_t> requestsSent_{0};
    std::atomic<std::uint64_t> startsAttempted_{0};
    std::atomic<std::uint64_t> progressNotificationsHandled_{0};
};

}  // namespace corvix
