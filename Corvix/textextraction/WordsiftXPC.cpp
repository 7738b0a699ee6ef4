#include "Corvix/textextraction/WordsiftXPC.h"

#include "Corvix/core/ActivityController.h"
#include "Corvix/core/Logger.h"
#include "Corvix/textextraction/TextDecoding.h"
#include "Corvix/textextraction/WordsiftLocation.h"
#include "Corvix/textextraction/WordsiftServiceArguments.h"
#include "Corvix/textextraction/WordsiftXPCPool.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/FileBookmark.h"
#include "platform/foundation/FileDescriptor.h"
#include "platform/foundation/MainRunLoop.h"
#include "platform/foundation/SystemLog.h"
#include "platform/notify/NotifyCenter.h"
#include "platform/xpc/ServiceProcess.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

// Log lines under the function names the log has always shown for these calls.
#define LOG_UNDER(function, message)                                               \
    do {                                                                           \
        if (::corvix::Logger::shouldLog.load(std::memory_order_relaxed)) {         \
            ::corvix::logFunc(__FILE__, __LINE__, (function), (message));          \
        }                                                                          \
    } while (0)

namespace corvix {
namespace {

constexpr const char* kWordsInFileFunction = "wordsInFile(_:useOCR:progressHandler:)";
constexpr const char* kWordsiftFunction =
    "wordsift(_:importRawTextAllowed:maxLength:useOCR:progressHandler:handler:)";
constexpr const char* kSetupFunction = "setup()";
// How long a service told to quit may take before it is killed.
constexpr platform::Seconds kQuitGrace(2);

// Hands the last reference to the client, if it is the last, to the main
// thread: a client must never be released on its own queue or its dispatcher's,
// whose destruction would wait for the very block doing it.
void releaseOnMain(std::shared_ptr<WordsiftXPC> client) {
    if (client) platform::DispatchQueue::main().async([client = std::move(client)] {});
}

// The whole of a small file; an error when it cannot be read. Its pages stay in
// the cache: a file this small is no threat to it, and the next search reads it
// again.
// `size` is the file's size as last seen: the buffer is sized by it, not by the
// limit, since zeroing a megabyte for each small file of a content search costs
// more than reading it.
std::variant<std::string, Error> readSmallFile(const platform::URL& url, std::uint64_t size, std::uint64_t limit) {
    const platform::FileDescriptor file(::open(url.path().c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!file.isOpen()) return Error::POSIXerrno();
    std::string content(static_cast<std::size_t>(std::min(size, limit)), '\0');
    const auto total = platform::readFully(file.get(), content.data(), content.size());
    if (!total) return Error::POSIXerrno();
    content.resize(*total);
    return content;
}

// What a text reply gives the caller: a document the service could not read is
// no document without text.
std::pair<std::optional<Error>, std::optional<std::string>> answerOf(WordsInFileProtocol::TextReply reply) {
    if (reply.unreadable) {
        return {Error(WordsiftXPC::kErrorDomain, WordsiftXPC::unreadableDocument, std::move(*reply.unreadable)),
                std::nullopt};
    }
    return {std::nullopt, std::move(reply.text)};
}

// The request for `url` as the service takes it, with the type `look` found.
// Made by the caller: the queue, which every request waits for, is kept for
// the request itself (making a bookmark looks at every folder of the path).
WordsInFileProtocol::TextRequest textRequestFor(const platform::URL& url, const WordsiftFileLook& look,
                                                bool importRawTextAllowed, std::int64_t maxLength, bool useOCR) {
    WordsInFileProtocol::TextRequest request{
        url,
        look.inRealFolder ? platform::FileBookmark::createInRealFolder(
                                url, nullptr, {}, look.itemStatus ? &*look.itemStatus : nullptr)
                          : platform::FileBookmark::create(url),
        importRawTextAllowed,
        maxLength,
        useOCR,
        std::nullopt};
    request.type = look.type;
    return request;
}

// A notification handler's reference to its client. Every service's posts reach
// the dispatchers of all the clients of a pool (one post for each request that
// ends): a client that others still hold is let go of here, not on the main
// thread, which would be woken once more for each client and post. Should the
// others let go meanwhile, the client ends on its dispatcher's queue, which the
// dispatcher's release allows for (it cannot wait for its own queue there).
void letGoInHandler(std::shared_ptr<WordsiftXPC> client) {
    if (client.use_count() == 1) releaseOnMain(std::move(client));
}

// The queue of every client's notification handlers. Each service's posts reach
// the dispatchers of all the clients (a pool has up to two per core; one post
// for each request that ends): on one queue a post wakes one thread.
const std::shared_ptr<platform::DispatchQueue>& progressQueue() {
    // Never destroyed: a client may be released at exit, after other statics.
    static const auto* queue = new std::shared_ptr<platform::DispatchQueue>(std::make_shared<platform::DispatchQueue>(
        "NotifyDispatcher", platform::DispatchQueue::Kind::serial, platform::QualityOfService::defaultQoS));
    return *queue;
}

// The application's client once made; read by isBusy() without making it.
std::atomic<WordsiftXPC*> sharedClient{nullptr};

}  // namespace

// A running service and its connections, one for each client that shares it:
// each client sends its requests on a connection of its own, which the service
// reads beside the others.
class WordsiftXPC::ServiceLink {
public:
    explicit ServiceLink(std::unique_ptr<platform::xpc::ServiceProcess> process)
        : process_(std::move(process)), taken_(process_->connectionCount(), false) {}
    // The last client let go: a sound service is told to quit, a broken one
    // ended at once; either way it is reaped.
    ~ServiceLink() {
        const bool sound = !broken_.load();
        if (sound) WordsInFileProxy(process_->connection(), {}).quit();
        process_->end(sound ? kQuitGrace : platform::Seconds(0));
    }
    ServiceLink(const ServiceLink&) = delete;
    ServiceLink& operator=(const ServiceLink&) = delete;

    // A free connection, taken until given back; none when every one is taken.
    std::optional<std::size_t> takeConnection() {
        const std::lock_guard lock(mutex_);
        const auto free = std::find(taken_.begin(), taken_.end(), false);
        if (free == taken_.end()) return std::nullopt;
        *free = true;
        return static_cast<std::size_t>(free - taken_.begin());
    }
    void giveBack(std::size_t connection) {
        const std::lock_guard lock(mutex_);
        taken_.at(connection) = false;
    }
    platform::xpc::Connection& connection(std::size_t index) { return process_->connection(index); }
    pid_t pid() const { return process_->pid(); }
    // A request on it met a failure: no new request goes to it.
    void markBroken() { broken_ = true; }
    bool isBroken() const { return broken_.load(); }

private:
    const std::unique_ptr<platform::xpc::ServiceProcess> process_;
    std::mutex mutex_;
    std::vector<bool> taken_;
    std::atomic<bool> broken_{false};
};

// What the clients of a pool share: their one service, started by whichever
// needs it first while the others wait for it, and held by the clients alone.
struct WordsiftXPC::SharedService {
    std::mutex mutex;
    std::weak_ptr<ServiceLink> current;  // answered its start; none, or gone, before
};

WordsiftXPC& WordsiftXPC::shared() {
    static const std::shared_ptr<WordsiftXPC> client = [] {
        WordsiftCommunications::shared().setError(
            [](std::uint32_t status) { LogFunc("notification call failed with status " + std::to_string(status)); });
        Configuration configuration;
        // The first of the application's pool: the service reads a request for each of its clients.
        configuration.serviceReaders = WordsiftXPCPool::defaultMaxClients();
        auto made = make(std::move(configuration));
        sharedClient.store(made.get());
        return made;
    }();
    return *client;
}

bool WordsiftXPC::isBusy() {
    const WordsiftXPC* client = sharedClient.load();
    return (client && client->queue_.operationCount() > 0) || WordsiftXPCPool::sharedIsBusy();
}

std::shared_ptr<WordsiftXPC> WordsiftXPC::make(Configuration configuration) {
    return std::shared_ptr<WordsiftXPC>(new WordsiftXPC(std::move(configuration), std::make_shared<SharedService>()));
}

std::shared_ptr<WordsiftXPC> WordsiftXPC::makeSharingServiceWith(const WordsiftXPC& other) {
    return std::shared_ptr<WordsiftXPC>(new WordsiftXPC(other.configuration_, other.sharing_));
}

std::string WordsiftXPC::defaultServiceExecutable() {
    return WordsiftLocation::forThisProgram().executable.value_or(std::string());
}

WordsiftXPC::WordsiftXPC(Configuration configuration, std::shared_ptr<SharedService> sharing)
    : configuration_(std::move(configuration)), queue_(""), importer_(configuration_.limits),
      comms_(WordsiftCommunications::shared()), sharing_(std::move(sharing)) {
    // The timers must outlive the client (its release cancels its quit timer):
    // made first, they are destroyed after the application's client at exit.
    platform::Timers::shared();
    shared_.access([](Shared& state) { state.lastUsedTime = platform::Clock::now(); });
}

WordsiftXPC::~WordsiftXPC() {
    WordsiftXPC* self = this;
    sharedClient.compare_exchange_strong(self, nullptr);
    queue_.waitUntilAllOperationsAreFinished();
    teardown();
    platform::Timers::shared().cancel(quitTimer_.load());
}

std::optional<pid_t> WordsiftXPC::servicePid() const {
    const pid_t pid = servicePid_.load();
    if (pid == 0) return std::nullopt;
    return pid;
}

bool WordsiftXPC::canWordsiftFrom(const platform::URL& url, bool useOCR) {
    // The engine only reads its tables here: the filter workers of a search ask at once.
    return importer_.canWordsiftFrom(url, useOCR);
}

void WordsiftXPC::runOnQueue(std::function<void()> work, bool waitForIt) {
    // A request waited for runs on its caller's thread where the queue is free
    // (it is, but for the quit check): one request costs no thread switches.
    if (waitForIt) queue_.runAndWait(std::move(work));
    else queue_.addOperation(std::move(work));
}

// MARK: Connection

Error WordsiftXPC::errorFor(const platform::xpc::ConnectionFailure& failure) {
    if (failure.kind == platform::xpc::ConnectionFailure::Kind::interrupted) {
        return Error(kErrorDomain, connectionInterrupted,
                     "The connection to the text-extraction service was interrupted (" + failure.description + ").");
    }
    return Error(kErrorDomain, connectionInvalid,
                 "The connection to the text-extraction service failed (" + failure.description + ").");
}

bool WordsiftXPC::setup(const StartFailures& failures, bool forASearch) {
    if (link_ && !link_->isBroken()) return true;
    if (link_) dropService(false);  // another client's request broke it
    // One client starts the service; the others wait here and share it.
    const std::lock_guard lock(sharing_->mutex);
    if (auto running = sharing_->current.lock(); running && !running->isBroken()) return adopt(std::move(running));
    if (auto failed = failures ? failures->error() : std::nullopt) {
        shared_.access([&](Shared& state) { state.lastError = std::move(failed); });
        return false;
    }
    auto link = launchService(failures, configuration_.serviceReaders, forASearch);
    if (!link) return false;
    // A service started here first answers the start message, which reads no
    // file: one that ends before that cannot be started, and counts as the
    // search's failed start rather than as a file's crash.
    WordsInFileProxy proxy(link->connection(0), noteFailure());
    if (const auto why = whyNoAnswerToStart(proxy)) {
        link->markBroken();
        const Error error(kErrorDomain, connectionInvalid,
                          "The text-extraction service cannot be started: it ended before it answered (" + *why + ").");
        shared_.access([&](Shared& state) { state.lastError = error; });
        if (failures) failures->record(error);
        return false;
    }
    sharing_->current = link;
    return adopt(std::move(link));
}

WordsInFileProxy::ErrorHandler WordsiftXPC::noteFailure() {
    return [this](const platform::xpc::ConnectionFailure& failure) {
        // Only noted here: the proxy is still inside its call. The request
        // that made it lets go of the service once the call returns.
        failure_ = failure;
    };
}

std::optional<std::string> WordsiftXPC::whyNoAnswerToStart(WordsInFileProxy& proxy) {
    failure_.reset();
    proxy.start([] {});
    if (!failure_) return std::nullopt;
    LOG_UNDER(kSetupFunction, failure_->description);
    std::string why = std::move(failure_->description);
    failure_.reset();
    comms_.sendExitProgress();
    return why;
}

std::shared_ptr<WordsiftXPC::ServiceLink> WordsiftXPC::launchService(const StartFailures& failures,
                                                                      std::size_t readers,
                                                                      bool loadPdfReaderAtStart) {
    const auto cannotStart = [&](const std::string& why) -> std::shared_ptr<ServiceLink> {
        LOG_UNDER(kSetupFunction, why);
        const Error error(kErrorDomain, connectionInvalid, "The text-extraction service cannot be started: " + why);
        shared_.access([&](Shared& state) { state.lastError = error; });
        if (failures) failures->record(error);
        return nullptr;
    };
    ++startsAttempted_;
    if (configuration_.serviceExecutable.empty()) {
        const std::string why = WordsiftLocation::forThisProgram().notFoundDescription();
        // Said once, where it is seen without the log: nothing reads any
        // document's text until this is mended.
        static std::atomic<bool> reported{false};
        if (!reported.exchange(true)) platform::systemLog("The text-extraction service cannot be started: " + why);
        return cannotStart(why);
    }
    WordsiftServiceArguments arguments;
    arguments.limits = configuration_.limits;
    arguments.readers = std::clamp<std::size_t>(readers, 1, WordsiftServiceArguments::kMaxReaders);
    arguments.loadPdfReaderAtStart = loadPdfReaderAtStart;
    // The limit is each reader's: one service holds them all.
    const auto pages = ::sysconf(_SC_PHYS_PAGES);
    const auto pageSize = ::sysconf(_SC_PAGESIZE);
    const std::uint64_t physical = pages > 0 && pageSize > 0 ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize)
                                                            : UINT64_MAX;
    arguments.memoryLimitBytes =
        WordsiftServiceArguments::serviceMemoryLimit(configuration_.memoryLimitBytes, arguments.readers, physical);
    platform::xpc::ServiceProcess::Launch launch;
    launch.connections = arguments.readers;
    launch.executable = configuration_.serviceExecutable;
    launch.maxIncomingBytes = WordsiftServiceArguments::maxReplyBytes(configuration_.limits);
    arguments.connectionDescriptor = platform::xpc::ServiceProcess::kConnectionDescriptor;
    // Without a notification table the service still reads files; it only
    // cannot report progress or see a cancel.
    if (const int table = platform::NotifyCenter::shared().descriptor(); table >= 0) {
        launch.inheritedDescriptors.push_back(table);
        arguments.notifyDescriptor = platform::xpc::ServiceProcess::childDescriptor(0);
    }
    if (launch.connections > 1) {
        arguments.moreConnectionsDescriptor =
            platform::xpc::ServiceProcess::moreConnectionsDescriptor(launch.inheritedDescriptors.size());
    }
    launch.arguments = arguments.toArguments();

    std::string whyNot;
    auto process = platform::xpc::ServiceProcess::launch(launch, &whyNot);
    if (!process) return cannotStart(whyNot);
    return std::make_shared<ServiceLink>(std::move(process));
}

bool WordsiftXPC::adopt(std::shared_ptr<ServiceLink> link) {
    const auto connection = link->takeConnection();
    if (!connection) {
        // More clients than the service has readers for: a fault of ours.
        const Error error(kErrorDomain, connectionInvalid, "The text-extraction service has no connection to spare.");
        LOG_UNDER(kSetupFunction, error.what());
        shared_.access([&](Shared& state) { state.lastError = error; });
        return false;
    }
    service_ = std::make_unique<WordsInFileProxy>(link->connection(*connection), noteFailure());
    servicePid_ = link->pid();
    link_ = std::move(link);
    connection_ = *connection;
    answered_ = true;
    if (progressDispatcher_) return true;  // listening already, and the quit timer runs

    const std::weak_ptr<WordsiftXPC> weak = weak_from_this();
    platform::DispatchQueue::main().async([weak] {
        if (auto self = weak.lock()) self->startQuitTimer();
    });
    progressDispatcher_ = std::make_unique<NotifyDispatcher>(progressQueue());
    progressDispatcher_->registerForKey(WordsiftCommunications::kExitProgressName, [weak](const std::string&) {
        auto self = weak.lock();
        if (!self) return;
        self->exitProgressNotification();
        letGoInHandler(std::move(self));
    });
    progressDispatcher_->registerForKey(WordsiftCommunications::kProgressName, [weak](const std::string&) {
        auto self = weak.lock();
        if (!self) return;
        self->progressNotification();
        letGoInHandler(std::move(self));
    });
    return true;
}

void WordsiftXPC::dropService(bool broken) {
    service_.reset();
    if (link_) {
        if (broken) link_->markBroken();
        link_->giveBack(connection_);
    }
    link_.reset();
    servicePid_ = 0;
    answered_ = false;
}

void WordsiftXPC::teardown() {
    dropService(false);
    if (progressDispatcher_) {
        progressDispatcher_->unregisterForKey(WordsiftCommunications::kExitProgressName);
        progressDispatcher_->unregisterForKey(WordsiftCommunications::kProgressName);
        progressDispatcher_.reset();
    }
    const std::weak_ptr<WordsiftXPC> weak = weak_from_this();
    platform::DispatchQueue::main().async([weak] {
        if (auto self = weak.lock()) self->stopQuitTimer();
    });
}

std::optional<Error> WordsiftXPC::sendOne(
    const platform::URL& url, const ProgressHandler& progress, WordsInFileProxy& proxy,
    const std::function<void(WordsInFileProtocol& service)>& send) {
    shared_.access([&](Shared& state) {
        state.busy = true;
        state.lastUsedTime = platform::MonotonicTime::max();
        state.currentProgress = progress;
        state.currentFile = url;
    });
    failure_.reset();
    ++requestsSent_;
    send(proxy);
    // Progress that arrives late belongs to no request.
    shared_.access([](Shared& state) {
        state.busy = false;
        state.currentProgress = nullptr;
        state.lastUsedTime = platform::Clock::now();
    });
    if (!failure_) return std::nullopt;
    LOG_UNDER(kSetupFunction, failure_->description);
    Error error = errorFor(*failure_);
    failure_.reset();
    shared_.access([&](Shared& state) { state.lastError = error; });
    comms_.sendExitProgress();
    return error;
}

bool WordsiftXPC::runRequest(const platform::URL& url, const ProgressHandler& progress,
                             const std::function<void(WordsInFileProtocol& service)>& send,
                             std::optional<Error>& error, const StartFailures& failures, bool retryAlone) {
    // A failure belongs to the request that met it, not to later ones.
    shared_.access([](Shared& state) { state.lastError.reset(); });
    error.reset();
    if (!setup(failures)) {
        error = shared_.value().lastError;
        return false;
    }
    error = sendOne(url, progress, *service_, send);
    if (!error) return true;
    dropService(true);
    // A broken reply would break again. A service that ended may have ended
    // for another request's file, which ran beside this one: this one goes
    // once more, alone, so that the file to blame fails alone.
    if (error->code() != connectionInterrupted || !retryAlone) return false;
    return runAlone(url, progress, send, error);
}

bool WordsiftXPC::runAlone(const platform::URL& url, const ProgressHandler& progress,
                           const std::function<void(WordsInFileProtocol& service)>& send, std::optional<Error>& error) {
    // The successor is sent the request straight away: its failure is this
    // request's, not a failed start of the search. It has one reader: the
    // other requests that ran beside this one start one each.
    auto link = launchService(nullptr, 1);
    if (!link) {
        error = shared_.value().lastError;
        return false;
    }
    {
        WordsInFileProxy proxy(link->connection(0), noteFailure());
        error = sendOne(url, progress, proxy, send);
    }
    if (error) {
        link->markBroken();
        return false;
    }
    // A client alone keeps it as its service; a pool's next request starts a
    // shared one.
    if (configuration_.serviceReaders == 1) {
        const std::lock_guard lock(sharing_->mutex);
        if (auto running = sharing_->current.lock(); !running || running->isBroken()) {
            sharing_->current = link;
            adopt(std::move(link));
        }
    }
    return true;
}

void WordsiftXPC::startup(StartFailures failures) {
    const bool onMain = platform::MainRunLoop::isMainThread();
    auto self = shared_from_this();
    runOnQueue(
        [self, onMain, failures = std::move(failures)]() mutable {
            self->startService(failures);
            if (onMain) releaseOnMain(std::move(self));
        },
        !onMain);
}

void WordsiftXPC::startInBackground(StartFailures failures) {
    // The release of a client waits for its queue: `this` outlives the operation.
    runOnQueue(
        [this, failures = std::move(failures)] {
            // A service already running is used as it is: its first request
            // finds out whether it still answers. Either way the search about
            // to use it counts as use, so the idle quit leaves it be meanwhile.
            if (!link_ || link_->isBroken()) setup(failures, true);  // a failed start is recorded there
            shared_.access([](Shared& state) { state.lastUsedTime = platform::Clock::now(); });
        },
        false);
}

void WordsiftXPC::startService(const StartFailures& failures) {
    // A service that ran before may have gone while idle: it is asked for an
    // answer, and a fresh one gets its chance before the start counts as failed.
    if (link_ && !link_->isBroken()) {
        if (!whyNoAnswerToStart(*service_)) return;
        dropService(true);
    }
    setup(failures);  // a failed start is recorded there
}

void WordsiftXPC::shutdown() {
    const bool onMain = platform::MainRunLoop::isMainThread();
    auto self = shared_from_this();
    runOnQueue(
        [self, onMain]() mutable {
            self->teardown();
            if (onMain) releaseOnMain(std::move(self));
        },
        !onMain);
}

void WordsiftXPC::shutdownIfIdle() {
    const platform::MonotonicTime now = platform::Clock::now();
    const bool idle = shared_.access(
        [&](const Shared& state) { return !state.busy && now - state.lastUsedTime > kIdleQuitAfter; });
    if (idle && link_) teardown();
}

// MARK: Idle timer (main thread)

void WordsiftXPC::startQuitTimer() {
    stopQuitTimer();
    const std::uint64_t generation = quitTimerGeneration_;
    quitTimerDeadline_ = platform::Clock::now() + std::chrono::duration_cast<platform::MonotonicTime::duration>(kQuitTimerInterval);
    const std::weak_ptr<WordsiftXPC> weak = weak_from_this();
    quitTimer_ = platform::Timers::shared().schedule(quitTimerDeadline_, [weak, generation] {
        platform::DispatchQueue::main().async([weak, generation] {
            if (auto self = weak.lock()) self->quitTimerFired(generation);
        });
    });
}

void WordsiftXPC::stopQuitTimer() {
    ++quitTimerGeneration_;
    platform::Timers::shared().cancel(quitTimer_.exchange(0));
}

void WordsiftXPC::quitTimerFired(std::uint64_t generation) {
    if (generation != quitTimerGeneration_) return;  // a tick of a stopped timer
    // The next tick keeps to the timer's own period, however late this one ran.
    quitTimerDeadline_ += std::chrono::duration_cast<platform::MonotonicTime::duration>(kQuitTimerInterval);
    const std::weak_ptr<WordsiftXPC> weak = weak_from_this();
    quitTimer_ = platform::Timers::shared().schedule(quitTimerDeadline_, [weak, generation] {
        platform::DispatchQueue::main().async([weak, generation] {
            if (auto self = weak.lock()) self->quitTimerFired(generation);
        });
    });

    const platform::MonotonicTime now = platform::Clock::now();
    const bool idle = shared_.access(
        [&](const Shared& state) { return !state.busy && now - state.lastUsedTime > kIdleQuitAfter; });
    if (!idle) return;
    // Asked of the queue, not waited for: the main thread never waits for a
    // request that is still running. The queue checks again when it gets there.
    auto self = shared_from_this();
    queue_.addOperation([self]() mutable {
        self->shutdownIfIdle();
        releaseOnMain(std::move(self));
    });
}

// MARK: Notifications (dispatcher queue)

void WordsiftXPC::exitProgressNotification() {
    // The request's own end clears its progress; an ExitProgress that arrives
    // while the next request runs must not silence that one.
    shared_.access([](Shared& state) {
        if (!state.busy) state.currentProgress = nullptr;
    });
}

void WordsiftXPC::progressNotification() {
    const auto [file, forward] = shared_.access([](const Shared& state) {
        return std::make_pair(state.currentFile, state.currentProgress);
    });
    if (const auto progress = comms_.getProgress(file); progress && progressForwarding_.hasElapsed() && forward) {
        const float percentage = progress->percentage;
        platform::DispatchQueue::main().async([forward, percentage] { forward(percentage); });
    }
    ++progressNotificationsHandled_;
}

// MARK: Requests

std::pair<std::shared_ptr<ActivityItem>, WordsiftXPC::ProgressHandler> WordsiftXPC::beginActivity(
    const platform::URL& url, std::string title, std::string verb, std::string activeVerb, ProgressHandler forwardingTo) {
    auto item = ActivityItem::make(std::nullopt, std::move(title), std::move(verb), std::move(activeVerb),
                                   ActivityItem::Image::document, false);
    platform::DispatchQueue::main().async([item, url] {
        item->setCurrentItemPercentage(0.0f);
        item->setCurrentItemTarget(url);
        item->save();
    });
    ProgressHandler progress = [item, forwardingTo = std::move(forwardingTo)](float percentage) {
        platform::DispatchQueue::main().async([item, percentage] {
            item->setCurrentItemPercentage(std::clamp(percentage, 0.0f, 100.0f));
            item->save();
        });
        if (forwardingTo) forwardingTo(percentage);
    };
    return {std::move(item), std::move(progress)};
}

WordsiftXPC::WordsAnswer WordsiftXPC::wordsInFile(const platform::URL& url, bool useOCR,
                                                  const ProgressHandler& progressHandler) {
    if (!canWordsiftFrom(url, useOCR)) return {};
    auto [item, progress] = beginActivity(url, "Reading Text", "Read", "Reading", progressHandler);
    WordsAnswer answer;
    std::optional<ImportOutcome> outcome;
    runOnQueue(
        [&] {
            const auto bookmark = platform::FileBookmark::create(url);
            LOG_UNDER(kWordsInFileFunction, "Start " + url.path());
            runRequest(
                url, progress,
                [&](WordsInFileProtocol& service) {
                    service.wordsInFile(url, bookmark, useOCR, [&](WordsInFileProtocol::WordsReply reply) {
                        LOG_UNDER(kWordsInFileFunction, "Response");
                        answer.words = std::move(reply.words);
                        outcome = reply.outcome;
                        LOG_UNDER(kWordsInFileFunction, "");
                    });
                },
                answer.error);
            LOG_UNDER(kWordsInFileFunction, "End: " + url.path());
        },
        true);
    ActivityController::shared().remove(item);
    if (outcome == ImportOutcome::cancelled) {
        // Part of a file's words must not be taken for all of them.
        answer.words.reset();
        answer.error = Error(kErrorDomain, cancelled, "Reading the words of the file was cancelled.");
    } else if (outcome == ImportOutcome::unreadable) {
        // A damaged document is no document without words: an index that kept it
        // so would answer for it unread.
        answer.words.reset();
        answer.error = Error(kErrorDomain, unreadableDocument, "The file could not be read as its type.");
    }
    return answer;
}

void WordsiftXPC::wordsift(const platform::URL& url, bool importRawTextAllowed, std::int64_t maxLength, bool useOCR,
                           const ProgressHandler& progressHandler, const TextHandler& handler,
                           const StartFailures& failures, const WordsiftFileLook* look) {
    if (!url.isFileURL()) return;
    const auto seen = look ? *look : WordsiftFileLook::of(url);
    if (const auto size = plainSmallTextSize(url, seen)) return readPlainSmallText(url, *size, handler);
    if (!wouldAskTheService(url, importRawTextAllowed, useOCR, seen)) return;
    LOG_UNDER(kWordsiftFunction, "Start: " + url.lastPathComponent());
    auto [item, progress] = beginActivity(url, "Importing Text...", "Imported", "Importing", progressHandler);
    const auto request = textRequestFor(url, seen, importRawTextAllowed, maxLength, useOCR);
    runOnQueue(
        [&] {
            std::optional<Error> error;
            const bool replied = runRequest(
                url, progress,
                [&](WordsInFileProtocol& service) {
                    const auto answered = [&](WordsInFileProtocol::TextReply reply) {
                        if (!handler) return;
                        auto [textError, text] = answerOf(std::move(reply));
                        handler(textError, text);
                    };
                    // The type just found goes with the request: finding it
                    // may have meant reading the file's start (an .html name
                    // fits two types), which the service need not do again.
                    service.wordsiftRequest(request, answered);
                },
                error, failures);
            // An unread file is no file without text: the caller hears why.
            if (!replied && handler) handler(error, std::nullopt);
        },
        true);
    ActivityController::shared().remove(item);
    LOG_UNDER(kWordsiftFunction, "End: " + url.lastPathComponent());
}

bool WordsiftXPC::wouldAskTheService(const platform::URL& url, bool importRawTextAllowed, bool useOCR,
                                     const WordsiftFileLook& look) {
    if (!url.isFileURL() || plainSmallTextSize(url, look)) return false;
    return importRawTextAllowed || importer_.canWordsiftFrom(url, look, useOCR);
}

bool WordsiftXPC::wordsiftBatch(const std::vector<BatchDocument>& documents, std::vector<TextAnswer>& answers,
                                const StartFailures& failures, const std::optional<platform::URL>& stopKey) {
    answers.clear();
    if (documents.empty()) return true;
    LOG_UNDER(kWordsiftFunction, "Start: " + documents.front().url.lastPathComponent() + " and " +
                                     std::to_string(documents.size() - 1) + " more");
    auto [item, progress] =
        beginActivity(documents.front().url, "Importing Text...", "Imported", "Importing", ProgressHandler());
    std::vector<WordsInFileProtocol::TextRequest> requests;
    requests.reserve(documents.size());
    for (const auto& document : documents) {
        requests.push_back(textRequestFor(document.url, document.look, document.importRawTextAllowed,
                                          document.maxLength, document.useOCR));
    }
    bool replied = false;
    runOnQueue(
        [&] {
            std::optional<Error> error;
            runRequest(
                documents.front().url, progress,
                [&](WordsInFileProtocol& service) {
                    service.wordsiftBatch(requests, stopKey, [&](WordsInFileProtocol::BatchReply reply) {
                        replied = true;
                        answers.reserve(documents.size());
                        for (auto& text : reply.texts) {
                            auto [textError, answer] = answerOf(std::move(text));
                            answers.push_back({std::move(textError), std::move(answer)});
                        }
                        // The documents a stopped batch left unread go alone.
                        // A cancel names a read of its file elsewhere (the
                        // index's reader, a copy to the clipboard), and a
                        // request of their own clears one left for them, as
                        // it would have without the batch: taken as cancelled,
                        // they would be told to the search as files not read.
                        while (answers.size() < documents.size()) {
                            answers.push_back({std::nullopt, std::nullopt, false});
                        }
                    });
                },
                error, failures, false);
            if (replied || !error || error->code() != connectionInterrupted) return;
            // A service that ended in a batch may have ended for any of its
            // documents, or for another request beside it: as a request that
            // met a service's end goes once more alone, so does each document,
            // on a service of its own. Sent to the shared service instead, the
            // file to blame would end it (or hang it for its time limit) once
            // more, and every request running beside it with it.
            answers.clear();
            for (const auto& request : requests) {
                std::optional<TextAnswer> answer;
                std::optional<Error> aloneError;
                runAlone(
                    request.url, progress,
                    [&](WordsInFileProtocol& service) {
                        service.wordsiftBatch({request}, stopKey, [&](WordsInFileProtocol::BatchReply reply) {
                            if (reply.texts.empty()) return;
                            auto [textError, text] = answerOf(std::move(reply.texts.front()));
                            answer = TextAnswer{std::move(textError), std::move(text)};
                        });
                    },
                    aloneError);
                // An unread file is no file without text: the caller hears why.
                if (!answer) {
                    const bool failed = aloneError.has_value();
                    answer = TextAnswer{std::move(aloneError), std::nullopt, failed};
                }
                answers.push_back(std::move(*answer));
            }
            replied = true;
        },
        true);
    ActivityController::shared().remove(item);
    LOG_UNDER(kWordsiftFunction, "End: " + documents.front().url.lastPathComponent());
    if (!replied) answers.clear();
    return replied;
}

void WordsiftXPC::copyContentsToClipboardImporter(const platform::URL& url, bool useOCR,
                                                  const ProgressHandler& progress, const ResultHandler& result) {
    bool replied = false;
    std::optional<Error> error;
    runOnQueue(
        [&] {
            platform::BookmarkError failure;
            const auto bookmark = platform::FileBookmark::create(url, &failure);
            if (!bookmark) {
                error = Error(Error::kPOSIXDomain, failure.code, std::move(failure.description));
                return;
            }
            runRequest(
                url, progress,
                [&](WordsInFileProtocol& service) {
                    service.copyContentsToClipboardImporter(*bookmark, useOCR, [&](platform::Data archive) {
                        replied = true;
                        const auto record = CopyContentsImportsResult::decode(
                            archive, CopyContentsImportsResult::kArchivedClassName);
                        if (record && result) result(*record);
                    });
                },
                error);
        },
        true);
    if (!replied && result) result(CopyContentsImportsResult(error, std::nullopt, std::nullopt));
}

bool WordsiftXPC::isPlainSmallText(const platform::URL& file) {
    return file.isFileURL() && plainSmallTextSize(file, WordsiftFileLook::of(file)).has_value();
}

std::optional<std::uint64_t> WordsiftXPC::plainSmallTextSize(const platform::URL& file, const WordsiftFileLook& look) {
    if (!file.isFileURL()) return std::nullopt;
    const auto size = importer_.plainTextSize(look);
    if (!size || *size > kPlainSmallTextLimit) return std::nullopt;
    return size;
}

void WordsiftXPC::readPlainSmallText(const platform::URL& file, std::uint64_t size, const TextHandler& handler) {
    auto content = readSmallFile(file, size, kPlainSmallTextLimit);
    if (auto* error = std::get_if<Error>(&content)) {
        shared_.access([&](Shared& state) { state.lastError = *error; });
        if (handler) handler(*error, std::nullopt);
        return;
    }
    std::optional<std::string> text;
    if (textdecoding::isValidUTF8(std::get<std::string>(content))) text = std::move(std::get<std::string>(content));
    if (handler) handler(std::nullopt, text);
}

}  // namespace corvix
