// The search window's live listing of a typed path: the query field's calls
// while its text begins with "/", and the watcher's report of a change.
#include "Corvix/querywindow/QueryWindowContentController.h"

namespace corvix {

std::optional<LiveDirectory::Result> QueryWindowContentController::processLiveDirectoryUpdate(const QueryContainer& query) {
    return processLiveDirectoryUpdate(query.rawString());
}

std::optional<LiveDirectory::Result> QueryWindowContentController::processLiveDirectoryUpdate(const std::string& queryText) {
    const bool includeHidden = searchInsideSystemAndApps_;
    auto result = liveDirectory_.process(queryText, includeHidden);
    if (!result || !result->lastValid) return std::nullopt;
    if (result->displayItems.empty()) {
        showContentsOfDirectory(*result->lastValid, result->displayWordsToHighlight, includeHidden);
    } else {
        showItems(result->displayItems, *result->lastValid, result->displayWordsToHighlight);
    }
    return result;
}

std::string QueryWindowContentController::moveUpLive(const std::string& queryText) {
    (void)queryText;
    return queryText;
}

void QueryWindowContentController::liveDirectoryDidChange() {}

void QueryWindowContentController::showContentsOfDirectory(const platform::URL& folder,
                                                           const std::vector<std::string>& displayWordsToHighlight,
                                                           bool includeHiddenItems) {
    (void)folder, (void)displayWordsToHighlight, (void)includeHiddenItems;
}

void QueryWindowContentController::showItems(const std::vector<platform::URL>& items, const platform::URL& parent,
                                             const std::vector<std::string>& displayWordsToHighlight) {
    (void)items, (void)parent, (void)displayWordsToHighlight;
}

}  // namespace corvix
