#include "Corvix/textextraction/WordsiftXPCPool.h"

#include "Corvix/textextraction/WordsiftServiceArguments.h"
#include "platform/foundation/OperationQueue.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace corvix {
namespace {

// The application's pool once made; read by sharedIsBusy() without making it.
std::atomic<WordsiftXPCPool*> sharedPool{nullptr};
std::atomic<std::size_t> sharedPoolInUse{0};

}  // namespace

WordsiftXPCPool& WordsiftXPCPool::shared() {
    static const std::unique_ptr<WordsiftXPCPool> pool = [] {
        std::unique_ptr<WordsiftXPCPool> made(
            new WordsiftXPCPool(WordsiftXPC::shared().shared_from_this(), defaultMaxClients()));
        sharedPool.store(made.get());
        return made;
    }();
    return *pool;
}

bool WordsiftXPCPool::sharedIsBusy() { return sharedPool.load() && sharedPoolInUse.load() > 0; }

std::shared_ptr<WordsiftXPCPool> WordsiftXPCPool::make(WordsiftXPC::Configuration configuration,
                                                       std::size_t maxClients) {
    maxClients = std::clamp<std::size_t>(maxClients, 1, WordsiftServiceArguments::kMaxReaders);
    configuration.serviceReaders = maxClients;
    auto first = WordsiftXPC::make(configuration);
    return std::shared_ptr<WordsiftXPCPool>(new WordsiftXPCPool(std::move(first), maxClients));
}

std::size_t WordsiftXPCPool::defaultMaxClients() {
    // Twice the cores: a caller waiting for its answer leaves its core to another
    // (the search's helpers do), and each client has a reader of its own in the
    // one service, which has at most kMaxReaders.
    return std::clamp<std::size_t>(2 * std::thread::hardware_concurrency(), 2, WordsiftServiceArguments::kMaxReaders);
}

WordsiftXPCPool::WordsiftXPCPool(std::shared_ptr<WordsiftXPC> first, std::size_t maxClients)
    : maxClients_(maxClients), first_(std::move(first)) {
    clients_.push_back({first_, false});
}

WordsiftXPCPool::~WordsiftXPCPool() {
    std::vector<std::thread> releases;
    for (auto& client : clients_) {
        if (client.client == first_) continue;
        releases.emplace_back([released = std::move(client.client)]() mutable { released.reset(); });
    }
    for (auto& release : releases) release.join();
}

WordsiftXPCPool::Lease::Lease(WordsiftXPCPool& pool, const WordsiftXPC::StartFailures& failures) : pool_(pool) {
    std::tie(index_, client_) = pool_.acquire(failures);
}

WordsiftXPCPool::Lease::~Lease() { pool_.release(index_); }

std::pair<std::size_t, std::shared_ptr<WordsiftXPC>> WordsiftXPCPool::acquire(
    const WordsiftXPC::StartFailures& failures) {
    std::unique_lock lock(mutex_);
    while (true) {
        for (std::size_t index = 0; index < clients_.size(); ++index) {
            if (!clients_[index].inUse) return take(index);
        }
        // Another client only once the service has started and answered: a
        // start that fails is so tried by one client, once per search.
        serviceStarted_ = serviceStarted_ || std::any_of(clients_.begin(), clients_.end(), [](const Client& client) {
                              return client.client->hasAnsweringService();
                          });
        const bool failed = failures && failures->error();
        if (clients_.size() < maxClients_ && serviceStarted_ && !failed) {
            clients_.push_back({WordsiftXPC::makeSharingServiceWith(*first_), false});
            return take(clients_.size() - 1);
        }
        freed_.wait(lock);
    }
}

std::pair<std::size_t, std::shared_ptr<WordsiftXPC>> WordsiftXPCPool::take(std::size_t index) {
    clients_[index].inUse = true;
    if (this == sharedPool.load()) ++sharedPoolInUse;
    return {index, clients_[index].client};
}

void WordsiftXPCPool::release(std::size_t index) {
    {
        const std::lock_guard lock(mutex_);
        clients_[index].inUse = false;
        if (this == sharedPool.load()) --sharedPoolInUse;
    }
    // Every waiter looks again: one takes this client, the others may now be
    // allowed a client of their own.
    freed_.notify_all();
}

void WordsiftXPCPool::wordsift(const platform::URL& url, bool importRawTextAllowed, std::int64_t maxLength,
                               bool useOCR, const WordsiftXPC::ProgressHandler& progressHandler,
                               const WordsiftXPC::TextHandler& handler, const WordsiftXPC::StartFailures& failures,
                               const WordsiftFileLook* look) {
    // The caller's core is free while the service reads: a queue of such
    // callers may run another meanwhile.
    const platform::OperationQueue::WaitingScope waiting;
    const Lease lease(*this, failures);
    lease.client().wordsift(url, importRawTextAllowed, maxLength, useOCR, progressHandler, handler, failures, look);
}

bool WordsiftXPCPool::wordsiftBatch(const std::vector<WordsiftXPC::BatchDocument>& documents,
                                    std::vector<WordsiftXPC::TextAnswer>& answers,
                                    const WordsiftXPC::StartFailures& failures,
                                    const std::optional<platform::URL>& stopKey) {
    const platform::OperationQueue::WaitingScope waiting;
    const Lease lease(*this, failures);
    return lease.client().wordsiftBatch(documents, answers, failures, stopKey) && answers.size() == documents.size();
}

std::size_t WordsiftXPCPool::clientCount() const {
    const std::lock_guard lock(mutex_);
    return clients_.size();
}

std::uint64_t WordsiftXPCPool::requestsSent() const {
    const std::lock_guard lock(mutex_);
    std::uint64_t sum = 0;
    for (const auto& client : clients_) sum += client.client->requestsSent();
    return sum;
}

std::uint64_t WordsiftXPCPool::startsAttempted() const {
    const std::lock_guard lock(mutex_);
    std::uint64_t sum = 0;
    for (const auto& client : clients_) sum += client.client->startsAttempted();
    return sum;
}

std::vector<pid_t> WordsiftXPCPool::servicePids() const {
    const std::lock_guard lock(mutex_);
    std::vector<pid_t> pids;
    for (const auto& client : clients_) {
        if (const auto pid = client.client->servicePid()) pids.push_back(*pid);
    }
    return pids;
}

}  // namespace corvix
