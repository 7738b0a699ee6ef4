#pragma once
// One metadata query: a parallel walk of its scopes that tests every item with a
// predicate and hands out the matches in batches. There is no index behind it,
// so a query costs a walk; "gathering finished" is the end of that walk, and no
// updates follow it.
//
// The walk never follows symbolic links, does not enter pseudo or network file
// systems mounted below a scope (nor /proc, /sys, /dev and /run), and, unless
// asked, skips items whose name starts with "." (their contents included), as
// desktop metadata indexes do.

#include "platform/metadata/MetadataItem.h"
#include "platform/metadata/MetadataPredicate.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace platform {

struct MetadataQueryOptions {
    bool includesHiddenItems = false;
    // Walking threads; 0 picks one per core, at most 8.
    unsigned threadCount = 0;
    // A batch is handed out when it holds this many matches or its folder is done.
    std::size_t batchSize = 128;
};

class MetadataQuery {
public:
    // Matches arrive with their path and status read (detachFromWalk() done).
    using BatchHandler = std::function<void(std::vector<MetadataItem>&&)>;
    using FinishHandler = std::function<void()>;

    // `scopes` are absolute paths of folders (or files, tested themselves); a
    // scope inside another is walked once, and the scope folders themselves are
    // not tested.
    MetadataQuery(MetadataPredicate predicate, std::vector<std::string> scopes, MetadataQueryOptions options = {});
    // Stops the walk and waits for its threads (unless called on one of them).
    ~MetadataQuery();
    MetadataQuery(const MetadataQuery&) = delete;
    MetadataQuery& operator=(const MetadataQuery&) = delete;

    // Starts the walk; a second call does nothing. The handlers run on the walk's
    // threads, never two at once; `onFinished` runs once, after the last batch,
    // when the walk ends without stop(). Neither runs once stop() has returned.
    void start(BatchHandler onBatch, FinishHandler onFinished);

    // Ends the walk at the next item each thread reads. Any thread, any number of
    // times, also from inside a handler.
    void stop();

    bool isStopped() const;
    // Folders opened and entries read so far: grows while the walk makes progress.
    std::uint64_t itemsExamined() const;
    // True once the walk has ended (finished or stopped) and its threads are idle.
    bool isDone() const;
    // Blocks until isDone(). Not from a handler.
    void waitUntilDone();

    struct State;

private:
    std::shared_ptr<State> state_;
    std::vector<std::thread> threads_;
};

}  // namespace platform
