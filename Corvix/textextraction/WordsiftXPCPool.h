#pragma once
// Several text-extraction clients for callers that read many files at once
// (the workers of a content search), sharing one service process that reads
// their requests side by side. Each client keeps one request in flight with
// its own progress, activity and idle quit. A file that crashes the service
// costs only its own request: every request that was running is sent again
// alone to a fresh service, and the file that crashes that one too is the one
// that fails. A file that hangs holds up only its own caller (and its reader in
// the service) until the service's watchdog ends it.
//
// The first client is made at once (for the application's pool: the
// application's own client); another is made only when a request finds every
// client busy once the service has answered, up to twice the number of cores
// (a caller waiting for the service leaves its core to another). So a
// service that cannot be started is tried by one client only: the
// StartFailureRecord that the requests share then answers the rest at once.
//
// The calls block their caller like the client's own (never on the main thread),
// in an OperationQueue::WaitingScope: the caller's queue may run another
// operation meanwhile.

#include "Corvix/textextraction/WordsiftXPC.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace corvix {

class WordsiftXPCPool {
public:
    // The application's pool; its first client is WordsiftXPC::shared().
    static WordsiftXPCPool& shared();
    // True while the application's pool has been made and one of its clients
    // has a request (never waits, any thread).
    static bool sharedIsBusy();
    // A pool of its own (tests): its clients are made with `configuration`, and
    // its service reads `maxClients` requests side by side.
    static std::shared_ptr<WordsiftXPCPool> make(WordsiftXPC::Configuration configuration, std::size_t maxClients);
    // Twice the number of cores, at least two and at most the readers a service can have.
    static std::size_t defaultMaxClients();

    // Releases the clients it made side by side: the last client of a service
    // tells it to quit and waits until it is gone (a few milliseconds for a
    // process of this size). The first client is not the pool's alone.
    ~WordsiftXPCPool();
    WordsiftXPCPool(const WordsiftXPCPool&) = delete;
    WordsiftXPCPool& operator=(const WordsiftXPCPool&) = delete;

    // The first client: for what is not a request (type and size checks, the
    // in-process read of small text); the first request of a search goes to it.
    WordsiftXPC& first() { return *first_; }

    // Starts the shared service without waiting for it (WordsiftXPC::startInBackground
    // of the first client), so that it is up by the time a search's first document
    // is found. Any thread.
    void startInBackground(const WordsiftXPC::StartFailures& failures) { first_->startInBackground(failures); }

    // WordsiftXPC::wordsift on a free client.
    void wordsift(const platform::URL& url, bool importRawTextAllowed, std::int64_t maxLength, bool useOCR,
                  const WordsiftXPC::ProgressHandler& progressHandler, const WordsiftXPC::TextHandler& handler,
                  const WordsiftXPC::StartFailures& failures = nullptr, const WordsiftFileLook* look = nullptr);
    // Small documents (at most kBatchDocumentBytes each) whose callers can
    // name several at once go in one request: they cost the request more than
    // their reading. At most this many in one, of this many bytes in all.
    static constexpr std::uint64_t kBatchDocumentBytes = 64 * 1024;
    static constexpr std::uint64_t kBatchBytes = 256 * 1024;
    static constexpr std::size_t kBatchDocuments = WordsInFileProtocol::kMaxBatchDocuments;
    // WordsiftXPC::wordsiftBatch on a free client: false, with no answers,
    // when no reply came (the caller then asks for each alone).
    bool wordsiftBatch(const std::vector<WordsiftXPC::BatchDocument>& documents,
                       std::vector<WordsiftXPC::TextAnswer>& answers, const WordsiftXPC::StartFailures& failures = nullptr,
                       const std::optional<platform::URL>& stopKey = std::nullopt);

    // Facts for tests and benchmarks: clients made so far, requests sent and
    // starts tried by all of them, the service of each client that has one now.
    std::size_t clientCount() const;
    std::uint64_t requestsSent() const;
    std::uint64_t startsAttempted() const;
    std::vector<pid_t> servicePids() const;

private:
    WordsiftXPCPool(std::shared_ptr<WordsiftXPC> first, std::size_t maxClients);

    struct Client {
        std::shared_ptr<WordsiftXPC> client;
        bool inUse = false;
    };
    // Hands a client back to the pool when the request is done.
    class Lease {
    public:
        Lease(WordsiftXPCPool& pool, const WordsiftXPC::StartFailures& failures);
        ~Lease();
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        WordsiftXPC& client() const { return *client_; }

    private:
        WordsiftXPCPool& pool_;
        std::size_t index_ = 0;
        std::shared_ptr<WordsiftXPC> client_;
    };
    // Waits for a free client, making one where that is allowed.
    std::pair<std::size_t, std::shared_ptr<WordsiftXPC>> acquire(const WordsiftXPC::StartFailures& failures);
    // Under the lock: marks the client as in use.
    std::pair<std::size_t, std::shared_ptr<WordsiftXPC>> take(std::size_t index);
    void release(std::size_t index);

    const std::size_t maxClients_;
    const std::shared_ptr<WordsiftXPC> first_;
    mutable std::mutex mutex_;
    std::condition_variable freed_;
    std::vector<Client> clients_;  // only grows; the service idles out once no client holds it
    bool serviceStarted_ = false;  // one of the clients has had an answering service
};

}  // namespace corvix
