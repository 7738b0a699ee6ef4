#pragma once
// The search session of one authorised channel: at most one search at a time on
// the device's behalf, the results it found waiting for the device's polls, and
// every result handed out so far, so that later requests can name one by its
// UUID (a folder to list, a file to fetch or hash). Sessions are registered by
// channel; a channel has one from its first successful authorisation until it
// closes.
//
// Main thread only. The session holds no reference to its channel.

#include "Corvix/network/RemoteSearchMessages.h"
#include "Corvix/network/SharedFolders.h"
#include "Corvix/search/SearchManager.h"
#include "Corvix/search/SearchResult.h"
#include "Corvix/sidebar/SidebarNode.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Timers.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <atomic>
#include <functional>
#include <vector>

namespace corvix {

class NetworkRequestChannel;

class SearchManagerForNetworks : public std::enable_shared_from_this<SearchManagerForNetworks> {
public:
    // A poll hands out at most this many results; the rest wait for the next.
    static constexpr std::size_t kMaxItemsPerPoll = 1000;
    // Results kept per session (for polls and for later requests naming them);
    // a search that reaches it is stopped, and what comes later is dropped.
    static constexpr std::size_t kMaxKeptResults = 100000;
    // The limit in force (kMaxKeptResults unless a test lowers it).
    static std::size_t& keptResultsLimit();
    // The idle watchdog looks every 30 seconds and stops a search nobody has
    // polled for more than 120.
    static constexpr platform::Seconds kWatchdogPeriod{30.0};
    static constexpr platform::Seconds kIdleLimit{120.0};

    // Makes the channel's session and registers it. `shared` are the folders of
    // the authorisation reply, `sidebarTree` the tree sent with it: index paths
    // are resolved against what the device was shown, not against the sidebar
    // of a later moment.
    static std::shared_ptr<SearchManagerForNetworks> create(NetworkRequestChannel& channel, SharedFolders shared,
                                                            std::vector<SidebarNode::Ptr> sidebarTree);
    // The channel's session; null when it has none.
    static std::shared_ptr<SearchManagerForNetworks> session(const NetworkRequestChannel& channel);
    // Removes the channel's session, if any, and ends it (invalidate()).
    static void endSession(const NetworkRequestChannel& channel);
    static std::size_t activeSessionCount();

    ~SearchManagerForNetworks();
    SearchManagerForNetworks(const SearchManagerForNetworks&) = delete;
    SearchManagerForNetworks& operator=(const SearchManagerForNetworks&) = delete;

    // The request operations: each returns the encoded reply (its own reply or
    // an error), "REPLYING_TO_ID" the request's "ID".
    platform::Data startSearch(const StartTextSearchRequest& request);
    // A folder listing is answered once the listing is there, through
    // `replyLater` (main thread), and these return none: a device polls as
    // soon as it has the answer, and would find nothing yet. Refusals and
    // query searches are answered at once.
    using LaterReplySender = std::function<void(platform::Data reply)>;
    std::optional<platform::Data> startItemSearchNetworkRequest(const StartSidebarItemSearchRequest& request,
                                                                LaterReplySender replyLater);
    std::optional<platform::Data> startFolderContentSearchNetworkRequest(const StartFolderContentSearchRequest& request,
                                                                         LaterReplySender replyLater);
    platform::Data pollWebRequest(const PollForResultsRequest& request);
    platform::Data stopRequest(const StopRequest& request);

    // A result handed to the device in this session, by its "uuid" text as sent
    // (upper case; any other spelling names nothing). None when unknown.
    std::optional<SearchResult> resultWithUUID(std::string_view uuidText) const;
    const SharedFolders& sharedFolders() const { return sharedFolders_; }
    // A repeated authorisation offers folders and a sidebar anew; the session
    // keeps its results and its search.
    void replaceOffer(SharedFolders shared, std::vector<SidebarNode::Ptr> sidebarTree);
    const std::vector<SidebarNode::Ptr>& sidebarTree() const { return sidebarTree_; }

    // The identifier of every SearchStartResponse of this session.
    const std::string targetID;
    const platform::MonotonicTime startedAt;
    // Set by a download cancel, cleared when a download starts.
    bool downloadCanceled = false;
    // Icon replies being encoded off the main thread; any thread.
    const std::shared_ptr<std::atomic<int>> iconRepliesInFlight = std::make_shared<std::atomic<int>>(0);

    bool searchFinished() const { return searchFinished_; }
    bool isSearching() const { return currentSearchManager_ != nullptr; }
    std::size_t keptResultCount() const { return allResults_.size(); }
    std::size_t pendingResultCount() const { return resultsSinceLastPoll_.size(); }

    // Stops the current search and the watchdog; the session answers no search
    // reports from then on.
    void invalidate();

private:
    class Relay;
    struct PassKey {};

public:
    SearchManagerForNetworks(PassKey, SharedFolders shared, std::vector<SidebarNode::Ptr> sidebarTree);

private:
    // Drops the current search (its later reports are ignored), empties the
    // unpolled results and marks the new search unfinished.
    void beginNewResults();
    void startQuerySearch(QueryContainer query);
    void addSearchResults(const std::vector<SearchResult>& results);
    // One level of `folder`, a new result per entry. Any thread.
    static std::vector<SearchResult> folderContents(const std::string& folder);
    // Lists `folder` on a worker; its entries become the current results, and
    // then `listed` runs (main thread), also when a newer start replaced it.
    void listFolder(std::string folder, std::function<void()> listed);
    void scheduleWatchdog();
    void autoStopTimer();
    void cancelWatchdog();
    // Reports of the search numbered `search`; those of any other are stale.
    void foundItems(std::uint64_t search, std::vector<SearchResult> items);
    void finishedSearch(std::uint64_t search);
    platform::Data started(const std::string& requestID) const;

    SharedFolders sharedFolders_;
    std::vector<SidebarNode::Ptr> sidebarTree_;
    std::shared_ptr<SearchManager> currentSearchManager_;
    std::shared_ptr<Relay> currentRelay_;
    std::uint64_t currentSearch_ = 0;  // numbers every start; 0 before the first
    std::optional<platform::Timers::TimerId> searchAutoStopTimer_;
    bool searchFinished_ = false;
    std::vector<SearchResult> allResults_;
    std::unordered_map<std::string, std::size_t> resultIndexByUUID_;
    std::deque<SearchResult> resultsSinceLastPoll_;
    platform::MonotonicTime lastPollDate_;
    bool invalidated_ = false;
};

}  // namespace corvix
