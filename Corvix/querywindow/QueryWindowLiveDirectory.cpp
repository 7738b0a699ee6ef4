// The search window's live listing of a typed path: the query field's calls
// while its text begins with "/", the watcher's report of a change, and the
// list's keys that step into a folder or out of it.
#include "Corvix/querywindow/QueryWindowContentController.h"

#include "Corvix/core/Logger.h"
#include "Corvix/core/PreferenceKeys.h"
#include "Corvix/core/Security.h"
#include "Corvix/querywindow/PathVC.h"
#include "Corvix/search/SearchManager.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>

namespace corvix {

std::optional<LiveDirectory::Result> QueryWindowContentController::processLiveDirectoryUpdate(const QueryContainer& query) {
    return processLiveDirectoryUpdate(query.rawString());
}

std::optional<LiveDirectory::Result> QueryWindowContentController::processLiveDirectoryUpdate(const std::string& queryText) {
    lastLiveDirectoryText_ = queryText;
    droppedFolderListed_ = false;
    // This window's scope: hidden entries are listed while its searches include them.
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
    const bool includeHidden = searchInsideSystemAndApps_;
    const std::string parent = LiveDirectory::parentText(queryText);
    const auto result = liveDirectory_.process(parent, includeHidden);
    if (!result || !result->lastValid) return queryText;
    liveDirectory_.setCurrentDirectory(*result->lastValid);
    lastLiveDirectoryText_ = LiveDirectory::addSlashIfDirectory(parent, *result->lastValid);
    // The top folder's listing holds the volumes as well.
    if (result->lastValidIsDirectory && !result->displayItems.empty() && result->displayWordsToHighlight.empty()) {
        showItems(result->displayItems, *result->lastValid, {});
    } else {
        showContentsOfDirectory(*result->lastValid, {}, includeHidden);
    }
    return lastLiveDirectoryText_;
}

void QueryWindowContentController::liveDirectoryDidChange() {
    // The field's text as it stands: a search or a later edit may have left the
    // last listed text behind.
    const std::string text = queryTextFieldsVC_ ? queryTextFieldsVC_->stringValue() : lastLiveDirectoryText_;
    if (!QueryContainer::isLiveDirectoryPrompt(text)) {
        // A dropped folder is listed without a typed path: it is listed again.
        if (!droppedFolderListed_ || !liveDirectory_.currentDirectory()) return;
        if (resultsOutlineViewVC_) resultsOutlineViewVC_->keepPositionThroughNextDisplay();
        keepListPosition_ = true;
        showContentsOfDirectory(*liveDirectory_.currentDirectory(), {}, searchInsideSystemAndApps_);
        keepListPosition_ = false;
        return;
    }
    if (resultsOutlineViewVC_) resultsOutlineViewVC_->keepPositionThroughNextDisplay();
    keepListPosition_ = true;
    const auto result = processLiveDirectoryUpdate(text);
    keepListPosition_ = false;
    if (!result && resultsOutlineViewVC_) resultsOutlineViewVC_->forgetKeptPosition();
}

void QueryWindowContentController::liveDirectoryDescend(const platform::URL& intoFolder) {
    const std::string text = LiveDirectory::addSlashIfDirectory(intoFolder.path(), intoFolder);
    changeCurrentSearchTextAndSearch(text, "", true);
}

void QueryWindowContentController::liveDirectoryShowParent(const platform::URL& ofFolder) {
    const platform::URL parent = ofFolder.deletingLastPathComponent();
    const std::string text = LiveDirectory::addSlashIfDirectory(parent.path(), parent);
    changeCurrentSearchTextAndSearch(text, "", true);
}

void QueryWindowContentController::sendOptionLeftToSearchField(const QKeyEvent& event) {
    QueryTextFieldsVC* const field = queryTextFieldsVC_.data();
    if (!field) return;
    field->makeFirstResponder();
    // The same key again, for the field this time.
    QCoreApplication::postEvent(field->lineEdit(),
                                new QKeyEvent(event.type(), event.key(), event.modifiers(), event.text(),
                                              event.isAutoRepeat(), ushort(event.count())),
                                Qt::HighEventPriority);
}

void QueryWindowContentController::showContentsOfDirectory(const platform::URL& folder,
                                                           const std::vector<std::string>& displayWordsToHighlight,
                                                           bool includeHiddenItems) {
    if (!hasWindowSetupBeenDone_) return;
    if (auto refusal = Security::accessRefusal({folder}, "list")) {
        // Not an empty folder: one that cannot be read.
        showListing({}, folder);
        progressViewModel_->searchInvalidQuery(std::move(*refusal));
        return;
    }
    showListing(UINode::nodesForContentsOfFolder(folder, includeHiddenItems, displayWordsToHighlight), folder);
}

void QueryWindowContentController::showFolderAsLiveDirectory(const platform::URL& folder,
                                                             const std::optional<platform::URL>& selecting) {
    if (!hasWindowSetupBeenDone_) return;
    if (selecting && resultsOutlineViewVC_) resultsOutlineViewVC_->selectThroughNextDisplay(*selecting);
    liveDirectory_.setCurrentDirectory(folder);
    droppedFolderListed_ = true;
    // The list is not emptied first: that display would use up the selection kept for the new rows.
    keepListPosition_ = bool(selecting);
    showContentsOfDirectory(folder, {}, searchInsideSystemAndApps_);
    keepListPosition_ = false;
}

void QueryWindowContentController::showItems(const std::vector<platform::URL>& items, const platform::URL& parent,
                                             const std::vector<std::string>& displayWordsToHighlight) {
    if (!hasWindowSetupBeenDone_) return;
    std::vector<UINodePtr> nodes;
    nodes.reserve(items.size());
    for (const auto& item : items) nodes.push_back(UINode::make(item, nullptr, nullptr, false, displayWordsToHighlight));
    showListing(std::move(nodes), parent);
}

void QueryWindowContentController::showListing(std::vector<UINodePtr> nodes, const platform::URL& folder) {
    stopSearch();
    currentSearchManager_.reset();
    currentReceiver_.reset();
    (void)finalResults_.empty();
    const int count = int(nodes.size());
    // Emptying the list first would use up the position kept for the new rows.
    if (!keepListPosition_) nodeModel_->clear();
    nodeModel_->showResults(std::move(nodes), {});
    if (auto* shownIn = window()) shownIn->setWindowTitle(QString::fromStdString(folder.path()));
    if (Preferences::resultsViewStyle() == Preferences::ResultsViewStyle::icons) showLargeIcons();
    else showResultsTable();
    progressViewModel_->setLiveDirectoryMode(count);
    QueryWindowContentView* const shownView = view_.data();
    if (PathVC* bar = shownView ? shownView->pathBar() : nullptr) bar->updateWithPath(folder.path(), false);
}

}  // namespace corvix
