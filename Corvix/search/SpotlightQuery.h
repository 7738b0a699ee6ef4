#pragma once
// One metadata query for one data source, turned into search results. The
// caller hands over a finished predicate text; the runner checks it with the
// metadata engine's closed grammar, walks the scopes with it and hands every
// file it finds to the caller's handler at once, one result per call. A folder
// (which has no size of its own) never becomes a result.
//
// The runner stops itself when the walk has gathered everything (there are no
// live updates to wait for) or when the walk has made no progress for a minute;
// stop() ends it early. perform() returns only once the runner has stopped, so a
// data source that calls it finishes exactly when its metadata query is over.

#include "Corvix/search/SearchResult.h"
#include "Corvix/search/SearchResultSupplier.h"
#include "platform/foundation/URL.h"
#include "platform/metadata/MetadataQuery.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace corvix {

class SearchDataSourceDelegate;

class SpotlightQuery {
public:
    using Handler = std::function<void(std::vector<SearchResult>)>;

    static constexpr double kWatchdogInterval = 2.5;  // seconds between two looks at the walk
    static constexpr double kStallLimit = 60.0;       // a walk without progress this long is given up

    SpotlightQuery();
    // Stops a query still running; waits for the walk's threads to leave.
    ~SpotlightQuery();
    SpotlightQuery(const SpotlightQuery&) = delete;
    SpotlightQuery& operator=(const SpotlightQuery&) = delete;

    // Runs the query and blocks the calling thread until the runner has stopped.
    // `scopes` are the folders walked ("/" when empty). `handler` receives a
    // one-element list for every file found, on the walk's threads (never two
    // calls at once), then once an empty list when the runner stops, on the
    // thread that stops it. A text the grammar refuses is reported through
    // `errorDelegate` (when given) as an invalid query, and the runner stops at
    // once. On a runner already stopped it returns at once and delivers nothing.
    // `shouldStop` (when given) is asked before every result and at every look
    // of the watchdog; once it answers true the runner stops.
    // Requires: not on the main thread; used for one perform().
    void perform(const std::string& query, const std::vector<platform::URL>& scopes, SearchResultSupplier supplier,
                 SearchDataSourceDelegate* errorDelegate, Handler handler, platform::MetadataQueryOptions options = {},
                 std::function<bool()> shouldStop = {});

    // Ends the query; any thread, any number of times. After it returns no
    // result reaches the handler but the final empty list.
    void stop();

    bool isStopped() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace corvix
