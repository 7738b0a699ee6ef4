#include "Corvix/network/SearchManagerForNetworks.h"

#include "Corvix/core/FSUtilities.h"
#include "Corvix/network/NetworkRequestChannel.h"
#include "Corvix/network/RemoteQueryPolicy.h"
#include "Corvix/search/DirectoryIterator.h"
#include "Corvix/search/SearchManagerDelegate.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/UUID.h"

#include <algorithm>

namespace corvix {

namespace {

// What a listing runs once it is there: the start's answer goes out.
std::function<void()> answerWhenListed(platform::Data reply, SearchManagerForNetworks::LaterReplySender replyLater) {
    return [reply = std::move(reply), replyLater = std::move(replyLater)] {
        if (replyLater) replyLater(reply);
    };
}

struct Registration {
    std::weak_ptr<NetworkRequestChannel> channel;
    std::shared_ptr<SearchManagerForNetworks> session;
};

// Keyed by the channel's address; the weak reference tells a live channel from
// a later one that happens to get the same address.
std::unordered_map<const NetworkRequestChannel*, Registration>& activeChannels() {
    static std::unordered_map<const NetworkRequestChannel*, Registration> channels;
    return channels;
}

}  // namespace

// Hears one search for the session. Every search gets its own relay, so that
// reports of a search the session has given up (already queued when it was
// stopped) are told apart from those of the current one.
class SearchManagerForNetworks::Relay final : public SearchManagerDelegate {
public:
    Relay(std::weak_ptr<SearchManagerForNetworks> session, std::uint64_t search)
        : session_(std::move(session)), search_(search) {}

    void searchManagerIsBeginingSearches(const QueryContainer&) override {}
    void searchManagerFoundItems(std::vector<SearchResult> items, const QueryContainer&) override {
        if (auto session = session_.lock()) session->foundItems(search_, std::move(items));
    }
    void searchManagerHasFinishedAllSearches(const QueryContainer&) override {
        if (auto session = session_.lock()) session->finishedSearch(search_);
    }
    void searchManagerProgress(const SearchManagerProgress&) override {}
    void searchingInsideFile(const std::string&, bool, float) override {}
    // An invalid query is not the device's to see: it simply finds nothing.
    void searchInvalidQuery() override {}

private:
    std::weak_ptr<SearchManagerForNetworks> session_;
    std::uint64_t search_;
};

std::shared_ptr<SearchManagerForNetworks> SearchManagerForNetworks::create(NetworkRequestChannel& channel,
                                                                           SharedFolders shared,
                                                                           std::vector<SidebarNode::Ptr> sidebarTree) {
    auto session = std::make_shared<SearchManagerForNetworks>(PassKey{}, std::move(shared), std::move(sidebarTree));
    auto& channels = activeChannels();
    if (auto previous = channels.find(&channel); previous != channels.end()) previous->second.session->invalidate();
    channels[&channel] = Registration{channel.weak_from_this(), session};
    return session;
}

std::shared_ptr<SearchManagerForNetworks> SearchManagerForNetworks::session(const NetworkRequestChannel& channel) {
    auto& channels = activeChannels();
    const auto found = channels.find(&channel);
    if (found == channels.end()) return nullptr;
    if (found->second.channel.lock().get() != &channel) {
        // The channel it was made for is gone without closing properly.
        found->second.session->invalidate();
        channels.erase(found);
        return nullptr;
    }
    return found->second.session;
}

void SearchManagerForNetworks::endSession(const NetworkRequestChannel& channel) {
    auto& channels = activeChannels();
    const auto found = channels.find(&channel);
    if (found == channels.end()) return;
    auto session = std::move(found->second.session);
    channels.erase(found);
    session->invalidate();
}

std::size_t SearchManagerForNetworks::activeSessionCount() { return activeChannels().size(); }

std::size_t& SearchManagerForNetworks::keptResultsLimit() {
    static std::size_t limit = kMaxKeptResults;
    return limit;
}

SearchManagerForNetworks::SearchManagerForNetworks(PassKey, SharedFolders shared,
                                                   std::vector<SidebarNode::Ptr> sidebarTree)
    : targetID(platform::UUID().uuidString()),
      startedAt(platform::Clock::now()),
      sharedFolders_(std::move(shared)),
      sidebarTree_(std::move(sidebarTree)),
      lastPollDate_(startedAt) {}

SearchManagerForNetworks::~SearchManagerForNetworks() { invalidate(); }

void SearchManagerForNetworks::replaceOffer(SharedFolders shared, std::vector<SidebarNode::Ptr> sidebarTree) {
    sharedFolders_ = std::move(shared);
    sidebarTree_ = std::move(sidebarTree);
}

void SearchManagerForNetworks::invalidate() {
    invalidated_ = true;
    if (currentSearchManager_) currentSearchManager_->stop();
    currentSearchManager_.reset();
    currentRelay_.reset();
    ++currentSearch_;
    cancelWatchdog();
}

platform::Data SearchManagerForNetworks::started(const std::string& requestID) const {
    auto response = replyTo<SearchStartResponse>(requestID);
    response.id = targetID;
    return response.encoded();
}

void SearchManagerForNetworks::beginNewResults() {
    if (currentSearchManager_) currentSearchManager_->stop();
    currentSearchManager_.reset();
    currentRelay_.reset();
    ++currentSearch_;
    cancelWatchdog();
    resultsSinceLastPoll_.clear();
    searchFinished_ = false;
}

platform::Data SearchManagerForNetworks::startSearch(const StartTextSearchRequest& request) {
    if (request.diskPaths.empty()) return errorReply(request.ID, NetworkRequestError::invalidArgument);
    std::vector<std::string> folders;
    for (const auto& path : request.diskPaths) {
        auto folder = sharedFolders_.admittedFolder(path);
        if (!folder) return errorReply(request.ID, NetworkRequestError::invalidArgument);
        folders.push_back(std::move(*folder));
    }
    auto query = remoteQuery(request.text, folders, sharedFolders_);
    if (!query) return errorReply(request.ID, NetworkRequestError::invalidArgument);
    beginNewResults();
    startQuerySearch(std::move(*query));
    return started(request.ID);
}

std::optional<platform::Data> SearchManagerForNetworks::startItemSearchNetworkRequest(
    const StartSidebarItemSearchRequest& request, LaterReplySender replyLater) {
    // Everything is checked before the unpolled results are touched, so that a
    // refused request loses nothing.
    if (request.diskPaths.empty() || request.itemIndex.size() != 2) {
        return errorReply(request.ID, NetworkRequestError::invalidArgument);
    }
    const auto target = SidebarNodeProvider::resultsForSidebarNodeForTransmission(sidebarTree_, request.itemIndex);
    if (target.folder) {
        auto folder = sharedFolders_.admittedFolder(target.folder->path());
        if (!folder) return errorReply(request.ID, NetworkRequestError::invalidArgument);
        beginNewResults();
        listFolder(std::move(*folder), answerWhenListed(started(request.ID), std::move(replyLater)));
        return std::nullopt;
    }
    if (!target.queryText) return errorReply(request.ID, NetworkRequestError::invalidArgument);
    // A sidebar query searches the first disk only.
    auto first = sharedFolders_.admittedFolder(request.diskPaths.front());
    if (!first) return errorReply(request.ID, NetworkRequestError::invalidArgument);
    auto query = remoteQuery(*target.queryText, {*first}, sharedFolders_);
    if (!query) return errorReply(request.ID, NetworkRequestError::invalidArgument);
    beginNewResults();
    startQuerySearch(std::move(*query));
    return started(request.ID);
}

std::optional<platform::Data> SearchManagerForNetworks::startFolderContentSearchNetworkRequest(
    const StartFolderContentSearchRequest& request, LaterReplySender replyLater) {
    const auto result = resultWithUUID(request.folderToShow.uuidString());
    if (!result) return errorReply(request.ID, NetworkRequestError::invalidArgument);
    // Checked again: the folder may have been replaced since it was sent.
    auto folder = sharedFolders_.admittedFolder(result->path());
    if (!folder) return errorReply(request.ID, NetworkRequestError::invalidArgument);
    beginNewResults();
    listFolder(std::move(*folder), answerWhenListed(started(request.ID), std::move(replyLater)));
    return std::nullopt;
}

platform::Data SearchManagerForNetworks::pollWebRequest(const PollForResultsRequest& request) {
    auto response = replyTo<PollForResultsRequest::Response>(request.ID);
    const std::size_t count = std::min(resultsSinceLastPoll_.size(), kMaxItemsPerPoll);
    response.items.assign(std::make_move_iterator(resultsSinceLastPoll_.begin()),
                          std::make_move_iterator(resultsSinceLastPoll_.begin() + std::ptrdiff_t(count)));
    resultsSinceLastPoll_.erase(resultsSinceLastPoll_.begin(), resultsSinceLastPoll_.begin() + std::ptrdiff_t(count));
    // Finished only once nothing is left for the next poll: a device stops
    // polling when it reads true.
    response.searchFinished = searchFinished_ && resultsSinceLastPoll_.empty();
    lastPollDate_ = platform::Clock::now();
    return response.encoded();
}

platform::Data SearchManagerForNetworks::stopRequest(const StopRequest& request) {
    // The manager reports its end at once, which marks the search finished.
    if (currentSearchManager_) currentSearchManager_->userCancel();
    return replyTo<StopRequest::Response>(request.ID).encoded();
}

std::optional<SearchResult> SearchManagerForNetworks::resultWithUUID(std::string_view uuidText) const {
    const auto found = resultIndexByUUID_.find(std::string(uuidText));
    if (found == resultIndexByUUID_.end()) return std::nullopt;
    return allResults_[found->second];
}

void SearchManagerForNetworks::startQuerySearch(QueryContainer query) {
    if (invalidated_) return;
    currentRelay_ = std::make_shared<Relay>(weak_from_this(), currentSearch_);
    currentSearchManager_ = SearchManager::make(std::move(query), false, currentRelay_);
    // The idle time counts from the start, so that a search begun long after
    // the last poll is not stopped at its first look.
    lastPollDate_ = platform::Clock::now();
    currentSearchManager_->search();
    scheduleWatchdog();
}

void SearchManagerForNetworks::foundItems(std::uint64_t search, std::vector<SearchResult> items) {
    if (search != currentSearch_ || invalidated_) return;
    addSearchResults(items);
}

void SearchManagerForNetworks::finishedSearch(std::uint64_t search) {
    if (search != currentSearch_ || invalidated_) return;
    searchFinished_ = true;
}

void SearchManagerForNetworks::addSearchResults(const std::vector<SearchResult>& results) {
    for (const auto& result : results) {
        if (allResults_.size() >= keptResultsLimit()) {
            // Enough for any device: the search ends here, and says so.
            if (currentSearchManager_) {
                std::weak_ptr<SearchManager> manager = currentSearchManager_;
                platform::DispatchQueue::main().async([manager] {
                    if (auto running = manager.lock()) running->userCancel();
                });
            }
            return;
        }
        const auto path = result.path();
        const auto name = lastPathComponent(path);
        if (name.starts_with('.') || name.ends_with(".app")) continue;
        // Found items of an invisible or system folder inside a shared one stay here.
        if (!sharedFolders_.admitsItem(path)) continue;
        resultIndexByUUID_.emplace(result.uuid.uuidString(), allResults_.size());
        allResults_.push_back(result);
        resultsSinceLastPoll_.push_back(result);
    }
}

std::vector<SearchResult> SearchManagerForNetworks::folderContents(const std::string& folder) {
    std::vector<SearchResult> contents;
    DirectoryIterator iterator;
    // A folder that cannot be read lists nothing; the error is not the device's.
    auto listing = iterator.contentsOfDirectoryAtPath_galb(folder);
    contents.reserve(listing.items.size());
    for (const auto& record : listing.items) {
        contents.push_back(SearchResult::item(SearchResultSupplier::sidebar, record, std::nullopt, false));
    }
    return contents;
}

void SearchManagerForNetworks::listFolder(std::string folder, std::function<void()> listed) {
    // A large folder takes a while: it is read off the main thread, so that
    // neither the user nor other devices wait, and handed over as one batch
    // that ends the "search", unless a newer start has replaced it meanwhile.
    const auto search = currentSearch_;
    std::weak_ptr<SearchManagerForNetworks> weak = weak_from_this();
    platform::DispatchQueue::global().async([weak, search, folder = std::move(folder), listed = std::move(listed)] {
        auto contents = folderContents(folder);
        platform::DispatchQueue::main().async([weak, search, contents = std::move(contents), listed] {
            auto session = weak.lock();
            if (session && search == session->currentSearch_ && !session->invalidated_) {
                session->addSearchResults(contents);
                session->searchFinished_ = true;
            }
            // The request is answered whatever became of its listing: a device
            // waits for every answer.
            if (listed) listed();
        });
    });
}

void SearchManagerForNetworks::scheduleWatchdog() {
    cancelWatchdog();
    std::weak_ptr<SearchManagerForNetworks> weak = weak_from_this();
    searchAutoStopTimer_ = platform::Timers::shared().scheduleAfter(kWatchdogPeriod, [weak] {
        platform::DispatchQueue::main().async([weak] {
            if (auto session = weak.lock()) session->autoStopTimer();
        });
    });
}

void SearchManagerForNetworks::cancelWatchdog() {
    if (searchAutoStopTimer_) platform::Timers::shared().cancel(*searchAutoStopTimer_);
    searchAutoStopTimer_.reset();
}

void SearchManagerForNetworks::autoStopTimer() {
    searchAutoStopTimer_.reset();
    if (invalidated_ || !currentSearchManager_) return;
    const platform::Seconds idle = platform::Clock::now() - lastPollDate_;
    if (idle <= kIdleLimit) {
        scheduleWatchdog();
        return;
    }
    // Nobody is polling: stop the search. The session, its results and later
    // polls stay; the stopped search reports its end, which marks it finished.
    auto manager = std::move(currentSearchManager_);
    manager->userCancel();
}

}  // namespace corvix
