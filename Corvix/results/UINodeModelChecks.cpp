/*
 * Runs background checks on result rows and brings their findings back to the main thread. Rows
 * wait in the list guarded by newlyVisibleNode_, filled by scrolling and by the bulk requests for
 * tags and content ranks. The timer tick and each finished check start operations that take a row
 * from the front, check it and post the outcome back. Applying an outcome may change, reload or
 * remove the row and raise a dirty flag; a later tick then sorts again once the matching column is
 * current.
 */
#include "Corvix/results/UINodeModel.h"

#include "Corvix/results/RepeatingMainTimer.h"
#include "platform/foundation/MainRunLoop.h"

#include <algorithm>
#include <unordered_set>

namespace corvix {
namespace {

using Action = UINode::VisibleCheckResultAction;

// The fields a detail check may set, taken onto the row's details as they are
// when the result is applied, so that what the main thread changed meanwhile
// (a folder total, expanded children) is not undone by the check's older copy.
UINode::Changable withCheckedFields(UINode::Changable current, const UINode::Changable& checked) {
    // A field missing from this list is dropped from the check's result without notice, so a newly
    // checked field has to be added here. Kind and children are left out on purpose of the merge:
    // applyCheckResult sets them itself when summary lines arrive.
    current.visualStatesChecked = checked.visualStatesChecked;
    current.labelColors = checked.labelColors;
    current.displayIcon256xLarge = checked.displayIcon256xLarge;
    current.displayPreview = checked.displayPreview;
    current.hasTriedToLoadPreview = checked.hasTriedToLoadPreview;
    current.hasLoadedAdditionalDetails = checked.hasLoadedAdditionalDetails;
    current.displayStrikeThroughText = checked.displayStrikeThroughText;
    current.tagNames = checked.tagNames;
    current.hasLoadedTagNames = checked.hasLoadedTagNames;
    current.displayKind = checked.displayKind;
    current.tryCollectSummaryLines = checked.tryCollectSummaryLines;
    current.contentSearchResultsRank = checked.contentSearchResultsRank;
    current.mailHeader = checked.mailHeader;
    return current;
}

}  // namespace

void UINodeModel::addNewlyVisibleNode(WaitingList& list, const std::vector<UINodePtr>& nodes) {
    // The set also catches duplicates within the incoming nodes. With A and B waiting and C being
    // checked, adding B, C, D, D appends D once.
    std::unordered_set<platform::UUID> present;
    for (const auto& row : list.rows) present.insert(row->id());
    for (const auto& node : nodes) {
        // A row being checked is not queued again: one check at a time per row.
        if (list.checking.contains(node->id()) || !present.insert(node->id()).second) continue;
        list.rows.push_back(node);
    }
}

void UINodeModel::removeNodesToUpdate(WaitingList& list, const std::vector<UINodePtr>& nodes) {
    std::unordered_set<platform::UUID> ids;
    for (const auto& node : nodes) ids.insert(node->id());
    // Rows in list.checking are untouched, so a check that has already begun runs to its end.
    std::erase_if(list.rows, [&](const UINodePtr& row) { return ids.contains(row->id()); });
}

std::vector<UINodePtr> UINodeModel::newlyVisibleNodes() const {
    return newlyVisibleNode_.access(
        [](const WaitingList& list) { return std::vector<UINodePtr>(list.rows.begin(), list.rows.end()); });
}

void UINodeModel::appendToWaitingList(std::vector<UINodePtr> rows) {
    newlyVisibleNode_.access([&](WaitingList& list) { addNewlyVisibleNode(list, rows); });
}

void UINodeModel::cancelWaitingChecks() {
    newlyVisibleNode_.access([](WaitingList& list) { list.rows.clear(); });
}

void UINodeModel::nodesBecameVisible(std::vector<UINodePtr> nodes, VisualState hint) {
    // Stored before the early return below, so that the next tick uses the new hint even when the
    // same rows stay visible.
    visualHint_ = hint;
    if (nodes.size() == lastVisibleNodes_.size() &&
        std::equal(nodes.begin(), nodes.end(), lastVisibleNodes_.begin(),
                   [](const UINodePtr& a, const UINodePtr& b) { return a->id() == b->id(); })) {
        return;
    }
    std::unordered_set<platform::UUID> nowVisible;
    for (const auto& node : nodes) nowVisible.insert(node->id());
    std::vector<UINodePtr> scrolledOut;
    // Going from A, B, C to B, C, D takes A off the waiting list. B and C keep their places if
    // still waiting; if their checks have ended, they are queued again along with D.
    for (const auto& row : lastVisibleNodes_) {
        if (!nowVisible.contains(row->id())) scrolledOut.push_back(row);
    }
    newlyVisibleNode_.access([&](WaitingList& list) { removeNodesToUpdate(list, scrolledOut); });
    newlyVisibleNode_.access([&](WaitingList& list) { addNewlyVisibleNode(list, nodes); });
    lastVisibleNodes_ = std::move(nodes);
}

void UINodeModel::createCheckNodesTimer() {
    // Destroys the old timer first; assignment alone would build the new one while the old one
    // still existed.
    visibleItemsCheck_.reset();
    // The model owns the timer, so a strong pointer in its callback would form a cycle and keep
    // the model alive.
    visibleItemsCheck_ = std::make_unique<RepeatingMainTimer>(kCheckInterval, [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->checkTimerTick();
    });
}

void UINodeModel::checkTimerTick() {
    addCheckOperations(visualHint_);
    const Column column = currentColumn();
    // Results arriving between two ticks share one sort. If another column is current, the flag
    // stays raised until a tick finds its own column selected.
    if (ranksDirty_ && column == Column::rank) {
        ranksDirty_ = false;
        resortResults();
    }
    if (tagsDirty_ && column == Column::tags) {
        tagsDirty_ = false;
        resortResults();
    }
    if (sizeDirty_ && column == Column::size) {
        sizeDirty_ = false;
        resortResults();
    }
}

void UINodeModel::addCheckOperations(VisualState hint) {
    const auto delegate = selectionDelegate_.lock();
    auto progressView = delegate ? delegate->progressView() : nullptr;
    auto query = delegate ? delegate->currentQuery() : nullptr;
    const std::size_t waiting = newlyVisibleNode_.access([](const WaitingList& list) { return list.rows.size(); });
    if (waiting == 0) {
        if (progressView) progressView->stopUIUpdateProgress();
        return;
    }
    // Counts operations that have not started yet, since runCheck lowers the number as its first
    // step. With a limit of 4 and 1 still queued, missing runs 3, 2, 1 and three operations are
    // added.
    const int queued = numberOfVisibleItemsQueued_.value();
    const auto generation = generation_.load();
    for (int missing = kMaxConcurrentChecks - queued; missing > 0; --missing) {
        numberOfVisibleItemsQueued_.access([](int& count) { ++count; });
        visibleCheckQueue_->addOperation([this, progressView, query, hint, generation] {
            runCheck(progressView, query, hint, generation);
        });
    }
}

void UINodeModel::runCheck(std::shared_ptr<UINodeModelProgressView> progressView,
                           std::shared_ptr<const NodeQuery> query, VisualState hint, std::uint64_t generation) {
    numberOfVisibleItemsQueued_.access([](int& count) { --count; });
    // Taking the row off the list and marking it as being checked happen in one access; between
    // two separate ones, addNewlyVisibleNode could queue the same row again.
    UINodePtr row = newlyVisibleNode_.access([](WaitingList& list) -> UINodePtr {
        if (list.rows.empty()) return nullptr;
        UINodePtr first = std::move(list.rows.front());
        list.rows.pop_front();
        list.checking.insert(first->id());
        return first;
    });
    // More operations may be queued than rows are waiting. The surplus ones end here and start
    // nothing further.
    if (!row) return;
    if (progressView) {
        onMain([progressView](UINodeModel&) { progressView->startUIUpdateProgress(); });
    }
    auto result = row->visibleOnScreenChecksModern(query.get(), hint);
    onMain([row, result = std::move(result), query, hint, generation](UINodeModel& model) mutable {
        // Done whatever the generation, because a row left in checking could never be queued
        // again.
        model.newlyVisibleNode_.access([&](WaitingList& list) { list.checking.erase(row->id()); });
        // A check of a row of an earlier search has nothing left to show.
        if (model.generation_.load() == generation) model.applyCheckResult(row, std::move(result), query.get());
        // Keeps the checks going without waiting for the next tick; when the list is empty, this
        // call stops the progress display instead.
        model.addCheckOperations(hint);
    });
}

void UINodeModel::applyCheckResult(const UINodePtr& row, UINode::VisibleCheckResult result, const NodeQuery* query) {
    // Read before the details are replaced, as it is compared with the new state afterwards.
    const bool wasLeaf = row->isLeaf();
    switch (result.action) {
    case Action::none: return;
    case Action::changed:
        // Merges into the details as they are now, without the reload, summary handling and dirty
        // flags of the reload case.
        row->changed(withCheckedFields(*row->dynamic(), result.changes));
        if (row->isLeaf() != wasLeaf) rowKindMayHaveChanged(*row);
        return;
    case Action::remove: removeNodes({row}); return;
    case Action::reload: break;
    }
    // Must be taken before row->changed, or the comparison that raises ranksDirty_ would see the
    // new rank on both sides.
    const auto rememberedRank = row->contentSearchResultsRank();
    UINode::Changable changes = withCheckedFields(*row->dynamic(), result.changes);
    // Without summary lines, the row keeps its present kind and children. With three lines, the
    // old children are cleared and three new ones made, so applying a result twice does not double
    // them.
    if (result.summaryLines && !result.summaryLines->empty()) {
        const auto& lines = *result.summaryLines;
        row->updateSuppliedSearchResult([&](SearchResult& supplied) { supplied.summaryLines = lines; });
        const std::vector<std::string> words =
            query && query->contentSearch ? query->contentSearch->words : std::vector<std::string>{};
        changes.kind = UINode::Kind::fileWithContentSummary;
        changes.children.clear();
        const auto rowURL = row->fileURL();
        for (const auto& line : lines) changes.children.push_back(UINode::makeSummaryLine(line, words, rowURL));
        // Keeps enqueueAllNodesForContentRanking from picking this row again, since it selects
        // rows by this flag.
        changes.tryCollectSummaryLines = false;
    }
    // Copied out because changes is moved from below. The rank goes into the supplied result as
    // well as the details, so that both agree.
    const auto rank = changes.contentSearchResultsRank;
    row->updateSuppliedSearchResult([rank](SearchResult& supplied) { supplied.contentSearchResultsRank = rank; });
    row->changed(std::move(changes));
    if (row->isLeaf() != wasLeaf) rowKindMayHaveChanged(*row);
    if (row->contentSearchResultsRank() != rememberedRank) ranksDirty_ = true;
    if (currentColumn() == Column::tags) tagsDirty_ = true;
    tellReload(row);
}

void UINodeModel::enqueueAllNodesForTags() {
    submit([this] {
        std::vector<UINodePtr> rows;
        for (const auto& row : content_) {
            // Rows whose tag names are already loaded are skipped, so repeated requests queue just
            // what remains. Nothing is started here: the next tick or finishing check takes the
            // rows up.
            if (!row->hasLoadedTagNames()) rows.push_back(row);
        }
        if (rows.empty()) return;
        onMain(generation_.load(), [rows = std::move(rows)](UINodeModel& model) { model.appendToWaitingList(rows); });
    });
}

void UINodeModel::enqueueAllNodesForContentRanking() {
    submit([this] {
        std::vector<UINodePtr> rows;
        for (const auto& row : content_) {
            if (row->tryCollectSummaryLines()) rows.push_back(row);
        }
        if (rows.empty()) return;
        onMain(generation_.load(), [rows = std::move(rows)](UINodeModel& model) { model.appendToWaitingList(rows); });
    });
}

}  // namespace corvix
