#pragma once
// The result set of one window: every result row, keyed by file URL, and the
// sorted row array the list and icon views show (displayItems).
//
// Every change of the set (batches, replacement, removal, re-sorting, trimming)
// runs as one operation on the model's serial content queue, in submission
// order, and ends by handing a complete new row array to the main queue, where
// displayItems is replaced and the views are told. clear() starts a new
// generation: whatever an older search still had on its way to the main queue
// (publishes, check results) is dropped there.
//
// The model also loads the details of the rows the views report visible, at most
// three checks at a time on its check queue, driven by a 0.2-second timer, and
// sums selection and folder sizes in cancellable background tasks.
//
// Made and owned on the main thread (make()); all calls below are main-thread
// calls unless they say otherwise. Work it hands to other threads never keeps the
// model alive, and its destructor waits for that work to end.

#include "Corvix/core/Locks.h"
#include "Corvix/results/Column.h"
#include "Corvix/results/DisplayRows.h"
#include "Corvix/results/NodeQuery.h"
#include "Corvix/results/NodeSortKeys.h"
#include "Corvix/results/UINode.h"
#include "platform/foundation/UUID.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace corvix {

class RepeatingMainTimer;

// The views of a model (the list, the icon grid, the folder-browser window).
class UINodeModelDelegate {
public:
    virtual ~UINodeModelDelegate() = default;
    // displayItems was replaced: redraw from it.
    virtual void displayChanged() = 0;
    // One row's details changed: redraw that row.
    virtual void reloadNode(const UINodePtr& node) = 0;
};

// The status line that shows detail loading under way.
class UINodeModelProgressView {
public:
    virtual ~UINodeModelProgressView() = default;
    virtual void startUIUpdateProgress() = 0;
    virtual void stopUIUpdateProgress() = 0;
};

// The owner of a model: the search window or the folder-browser window.
class UINodeSelectionDelegate {
public:
    virtual ~UINodeSelectionDelegate() = default;
    // The rows the window's commands act on.
    virtual std::vector<UINodePtr> relevantItems() const = 0;
    virtual void refreshSelection() = 0;
    // The result of a selection-size sum.
    virtual void selectionSizeCalculated(int itemCount, std::uint64_t totalBytes) {
        (void)itemCount;
        (void)totalBytes;
    }
    // The query whose results the model holds; null when none.
    virtual std::shared_ptr<const NodeQuery> currentQuery() const = 0;
    // The status line to animate during detail checks; null when none.
    virtual std::shared_ptr<UINodeModelProgressView> progressView() const = 0;
};

class UINodeModel : public std::enable_shared_from_this<UINodeModel> {
    struct Passkey {};

public:
    using VisualState = UINodeVisualState;
    static constexpr int kMaxConcurrentChecks = 3;
    static constexpr double kCheckInterval = 0.2;  // seconds between timer ticks

    static std::shared_ptr<UINodeModel> make();
    explicit UINodeModel(Passkey);
    ~UINodeModel();
    UINodeModel(const UINodeModel&) = delete;
    UINodeModel& operator=(const UINodeModel&) = delete;

    // ---- Views and owner

    // Adds a view to tell; no check for duplicates. A view that has gone is skipped.
    void addDelegate(const std::shared_ptr<UINodeModelDelegate>& delegate);
    void setSelectionDelegate(const std::shared_ptr<UINodeSelectionDelegate>& delegate) { selectionDelegate_ = delegate; }
    // The selection delegate's current query; null without a delegate.
    std::shared_ptr<const NodeQuery> currentQuery() const;

    // The sorted rows the views show, as an immutable snapshot (a view keeps it
    // as it is). Setting (or replacing one element) tells every view
    // displayChanged().
    const DisplayRows& shownRows() const { return *display_; }
    std::shared_ptr<const DisplayRows> sharedDisplayItems() const { return display_; }
    std::size_t displayCount() const { return display_->size(); }
    // A copy of the rows, for whole-list commands and tests (it counts every row).
    std::vector<UINodePtr> displayItems() const { return display_->toVector(); }
    void setDisplayItems(std::vector<UINodePtr> items);
    // Whether each row of the shown rows expands (a folder, a file with summary
    // lines), in its order: read where the rows were merged, so that a view
    // need not read every row at each change to know (a million rows apart in
    // memory take tenths of a second).
    const std::vector<char>& displayExpandable() const { return displayExpandable_; }
    // A shown row's details changed what it is (a file with summary lines).
    void rowKindMayHaveChanged(const UINode& row);
    // Requires: index < displayItems().size().
    void replaceDisplayItem(std::size_t index, UINodePtr node);

    // The sort column. Every assignment re-sorts; `rank` queues all rows that
    // still want summary lines for a check, `tags` all rows whose tags are not
    // loaded; `size` starts the folder totals, any other column stops them.
    Column currentColumn() const { return currentColumn_.load(); }
    void setCurrentColumn(Column column);
    // The sort direction (false: ascending). No side effect: callers re-sort.
    bool currentColumnReversed() const { return currentColumnReversed_.load(); }
    void setCurrentColumnReversed(bool reversed) { currentColumnReversed_.store(reversed); }

    // ---- Changes of the set: submitted to the content queue; return at once

    // Adds a batch; a row whose URL is already present is dropped (the present row
    // keeps its identity, selection, children and details); of two rows with one
    // URL in a batch the later one is kept.
    void addMoreNodes(std::vector<UINodePtr> nodes);
    // The same for a search's results, in the groups they came in: their rows
    // (made with `rowQuery`) are made off the main thread, which only hands the
    // results over.
    void addMoreResults(std::vector<std::vector<SearchResult>> results, std::shared_ptr<const NodeQuery> rowQuery);
    // Replaces the whole set, then calls `onCompletion` on the main thread.
    void showResults(std::vector<UINodePtr> items, std::function<void()> onCompletion);
    // Removes rows (by id), also from expanded rows' children. The order of the
    // remaining rows is kept; rows not present change nothing on screen.
    void removeNodes(std::vector<UINodePtr> items);
    // Puts `replacement` (a row for a renamed item) in the place of `old`: the set
    // holds it under its own URL, the display keeps the old row's position.
    void substituteItems(UINodePtr old, UINodePtr replacement);
    // Re-sorts everything (and expanded rows' children) and publishes.
    void resortResults();
    // Keeps only the `maxItems` most recently made rows (a later operation).
    void removeOldestItemsOver(std::size_t maxItems);
    // Queues every row whose tag names are not loaded (whatever is visible).
    void enqueueAllNodesForTags();
    // Queues every row that still wants summary lines.
    void enqueueAllNodesForContentRanking();
    // Calculates the totals of folder rows, visible ones first (size column).
    void startFolderSizeCalculation();

    // Sorts with the current column, direction and `query`. Any thread.
    std::vector<UINodePtr> sortNodes(const std::vector<UINodePtr>& nodes, const NodeQuery* query) const;

    // Empties the model for a new search: cancels the size tasks, the content
    // queue's pending operations and the waiting checks and publishes an empty
    // display at once; nothing of the old search reaches the display afterwards.
    // Does not wait for the running content operation (a large merge takes a
    // while): the new search's batches queue up behind it, and the old rows are
    // freed off the main thread.
    void clear();
    // Cancels the size tasks, the content queue's pending operations and the
    // waiting checks, and waits for the running content operation; the rows stay.
    void stop();

    // ---- Selection and folder sizes

    // Sums the selection's sizes in the background (folders enumerated once, their
    // totals kept in their rows); the result goes to the selection delegate's
    // selectionSizeCalculated(). A new selection cancels the sum under way.
    void updateSelectionSize(std::vector<UINodePtr> nodes);

    // ---- Detail checks of visible rows

    // The rows a view shows now. Rows that scrolled out leave the waiting list,
    // new ones join it in this order; an identical report changes only the hint.
    void nodesBecameVisible(std::vector<UINodePtr> nodes, VisualState hint);
    // Starts (or restarts) the 0.2-second timer that keeps the check queue
    // supplied and re-sorts when checks or sizes changed the sort column's values.
    void createCheckNodesTimer();

    // ---- State, for the views and for tests

    VisualState visualHint() const { return visualHint_; }
    const std::vector<UINodePtr>& lastVisibleNodes() const { return lastVisibleNodes_; }
    // Makes the next visible-rows report count every row as new.
    void clearLastVisibleNodes() { lastVisibleNodes_.clear(); }
    bool ranksDirty() const { return ranksDirty_; }
    bool tagsDirty() const { return tagsDirty_; }
    bool sizeDirty() const { return sizeDirty_; }
    // The rows waiting for a check, oldest first. Any thread.
    std::vector<UINodePtr> newlyVisibleNodes() const;
    // Check operations added and not yet started. Any thread.
    int numberOfVisibleItemsQueued() const { return numberOfVisibleItemsQueued_.value(); }
    // Whether a folder-size task is under way.
    bool hasFolderSizeTask() const { return folderSizeTask_.has_value(); }

private:
    // The rows waiting for a check and those being checked: a row is never
    // checked twice at once.
    struct WaitingList {
        std::deque<UINodePtr> rows;
        std::unordered_set<platform::UUID> checking;
    };
    struct SizeTask {
        std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
        void cancel() const { cancelled->store(true); }
    };
    struct ChildrenChange {
        UINodePtr row;
        std::vector<UINodePtr> children;
    };
    // A place in the kept order. It holds what decides most comparisons, so
    // that the searches seldom reach the key itself (its `key` is the index in sortedKeys_).
    using SortedPlace = NodeSortHead;
    // A row of a batch and its place in the whole order after the batch.
    using PlacedRow = std::pair<std::size_t, UINode*>;
    // A submitted batch's rows, whose name sort keys (ICU collation, most of a
    // merge's work) other threads make from the moment it is submitted until
    // its merge makes the rest.
    class IncomingBatch;

    // Content queue. Each operation runs under the generation current when it
    // began (runningGeneration_).
    void submit(std::function<void()> work);
    // The same for the generation `generation`: dropped when clear() has begun
    // another by the time it would run.
    void submit(std::uint64_t generation, std::function<void()> work);
    // After a merge (main thread): the folder totals, when sorted by size.
    std::function<void()> afterMergeCheck();
    // With `mayLeavePublishing`, a merge with another batch submitted behind it
    // does not publish (that one does).
    // The batch's rows, in their order; the later of two rows with one key wins,
    // in the place of the earlier.
    void mergeNode(std::shared_ptr<IncomingBatch> batch, std::shared_ptr<const NodeQuery> query,
                   std::function<void()> onCompletion, bool mayLeavePublishing);
    // A batch of `rows`, their name keys begun on other threads unless they
    // sort by the image column (no keys).
    std::shared_ptr<IncomingBatch> incoming(std::vector<UINodePtr> rows) const;
    // Publishes `sorted` (rows of the set) as the shown rows.
    void publish(std::vector<UINode*> sorted, std::vector<ChildrenChange> changes,
                 std::function<void()> onCompletion);
    // Publishes the last published rows with a batch's rows let in at their
    // places (no sort, and no reading of the rows shown before). Only while
    // the last published rows are the kept order before the batch.
    void publishInserted(std::vector<PlacedRow> placed, std::vector<ChildrenChange> changes,
                         std::function<void()> onCompletion);
    // Hands `rows` (and whether each expands) to the main thread as the shown rows.
    void publishRows(std::shared_ptr<const DisplayRows> rows, std::vector<char> expandable,
                     std::vector<ChildrenChange> changes, std::function<void()> onCompletion);
    // A snapshot of `order` (rows of the set), owned by the set's row lists.
    std::shared_ptr<const DisplayRows> snapshotOf(std::vector<UINode*> order) const;
    // Keeps `rows` (just added to the set) alive for the snapshots to come.
    void ownRows(std::span<const UINodePtr> rows);
    // Only the rows of the set own rows from now on (after removals).
    void ownContentRows();
    // Main thread: the display set to `rows` (at `fromContent`, rows the set published).
    void showRows(std::shared_ptr<const DisplayRows> rows, std::vector<char> expandable, bool fromContent);
    static std::vector<char> expandableOf(const std::vector<UINode*>& rows);
    // Counts a change of the shown rows (at `shownFromContent`, one the set made)
    // and tells the delegates.
    void displayItemsChanged(bool shownFromContent);
    void publishChildren(std::vector<ChildrenChange> changes);
    static void applyChildren(std::vector<ChildrenChange> changes);
    std::vector<UINodePtr> contentRows() const;
    // The whole set sorted with the current column and direction. With `added`
    // the rows that were appended to the set since the last call (and nothing
    // else changed), their keys join the kept order when no kept row's values
    // have changed: the order of a full stable sort at the cost of the batch
    // (its size times the logarithm of the set).
    // Answers whether the added rows joined the kept order; `placed`, when
    // given, then receives them with their places in it.
    bool sortContent(const NodeQuery* query, std::optional<std::span<const UINodePtr>> added,
                     std::vector<PlacedRow>* placed = nullptr);
    void forgetSortedContent();
    // The kept keys, replaced by `sorted` (in sorted order). Their places are
    // made from the keys, or answered by `placeAt` (index in `sorted`) where the
    // caller has them already (making one reads the key's name).
    void keepSortedKeys(std::vector<NodeSortKey> sorted,
                        const std::function<SortedPlace(std::uint32_t)>& placeAt = nullptr);
    // Places each of `keys` (sorted) after every kept key that does not sort
    // after it and after the keys before it; `placed`, when given, receives
    // their rows with their places in the whole order. Each run they go into
    // is rebuilt once.
    void insertSortedKeys(std::vector<NodeSortKey> keys, const NodeSortParameters& parameters,
                          std::vector<PlacedRow>* placed);
    SortedPlace placeOf(std::uint32_t index) const;
    // The rows of the kept keys in order, or the set's rows when there is no order.
    std::vector<UINode*> keptOrder() const;
    // The rows of the kept keys from `firstKey` on, with their places in the order.
    std::vector<PlacedRow> placedSince(std::size_t firstKey) const;
    // Whether the kept keys hold their rows' current values (made afresh where
    // only other details changed).
    bool refreshSortedKeys(const NodeSortParameters& parameters);
    // The rows of the set that may hold one of `rows` among their children: the
    // rows of the folders they are in.
    std::vector<UINodePtr> parentRowsOf(std::span<const UINodePtr> rows) const;
    // Rows of the results, in their order (the groups are left empty).
    // With `withNameKeys`, their name sort keys are made with them.
    static std::vector<UINodePtr> makeRows(std::vector<std::vector<SearchResult>>& groups,
                                           const std::shared_ptr<const NodeQuery>& rowQuery, bool withNameKeys);
    // Posts `work` to the main queue; it runs only while the model lives and
    // the generation is still `generation`.
    void onMain(std::uint64_t generation, std::function<void(UINodeModel&)> work) const;
    void onMain(std::function<void(UINodeModel&)> work) const;
    // The same for work from threads that hold only a weak reference: the model
    // is looked up on the main thread, never elsewhere (where its last reference
    // could end and its destructor wait for the very thread it runs on).
    static void onMain(std::weak_ptr<const UINodeModel> model, std::optional<std::uint64_t> generation,
                       std::function<void(UINodeModel&)> work);
    void appendToWaitingList(std::vector<UINodePtr> rows);

    // Checks (6.122).
    static void addNewlyVisibleNode(WaitingList& list, const std::vector<UINodePtr>& nodes);
    static void removeNodesToUpdate(WaitingList& list, const std::vector<UINodePtr>& nodes);
    void addCheckOperations(VisualState hint);
    void checkTimerTick();
    void runCheck(std::shared_ptr<UINodeModelProgressView> progressView, std::shared_ptr<const NodeQuery> query,
                  VisualState hint, std::uint64_t generation);
    void applyCheckResult(const UINodePtr& row, UINode::VisibleCheckResult result, const NodeQuery* query);
    void tellReload(const UINodePtr& row) const;
    void cancelWaitingChecks();

    // Sizes (6.123).
    static std::uint64_t calculateFolderSize(const platform::URL& url, const std::atomic<bool>& cancelled);
    void startFolderSizeTask(std::vector<UINodePtr> folders);
    void cancelSizeTasks() const;

    // Content queue state. The set keeps the order rows arrived in, which is the
    // order a sort keeps for rows of equal values. It is keyed by each row's
    // stored path (its URL text when it is not a plain file URL) without keeping
    // the text: a slot holds the row's index, the row's hash is kept beside it,
    // and only a matching hash makes the row's key to compare. Looked up by
    // views of texts, so that a batch's folder lookups make no strings.
    class RowSet {
    public:
        std::size_t size() const { return rows_.size(); }
        bool empty() const { return rows_.empty(); }
        std::vector<UINodePtr>::const_iterator begin() const { return rows_.begin(); }
        std::vector<UINodePtr>::const_iterator end() const { return rows_.end(); }
        // The rows from `index` on, in their order.
        std::span<const UINodePtr> rowsFrom(std::size_t index) const {
            return std::span<const UINodePtr>(rows_).subspan(index);
        }
        void reserve(std::size_t count);
        void clear();
        // The row under `key`; null when none.
        const UINodePtr* find(std::string_view key) const;
        // Its index in the set's order.
        std::optional<std::size_t> indexOf(std::string_view key) const;
        // Adds `row` under `key` unless a row is there; answers the index of the
        // row under `key` and whether it is `row`, just added.
        std::pair<std::size_t, bool> emplace(std::string_view key, const UINodePtr& row);
        bool insert(std::string_view key, const UINodePtr& row) { return emplace(key, row).second; }
        // Puts `row` (of the same key) in the place of the row at `index`.
        void replace(std::size_t index, UINodePtr row) { rows_[index] = std::move(row); }
        // Puts `row` under `key`, in the place of the row there if any.
        void assign(std::string_view key, const UINodePtr& row);
        // Removes the row under `key`, if any.
        void erase(std::string_view key);
        // Keeps the rows `keep` answers true for, in their order.
        void keepIf(const std::function<bool(const UINodePtr&)>& keep);

    private:
        static std::uint32_t hashOf(std::string_view key);
        // The slot that holds the row under `key`, or the empty slot where it goes.
        std::size_t slotOf(std::string_view key, std::uint32_t hash) const;
        void rebuildSlots(std::size_t capacity);
        std::vector<UINodePtr> rows_;
        std::vector<std::uint32_t> hashes_;  // of each row's key
        std::vector<std::uint32_t> slots_;   // a row's index + 1; 0 when empty
    };
    RowSet content_;
    // The keys of the last order in the order they were made, and their places
    // in sorted order, cut into runs of at most 2 * kSortedRun places: a new key
    // finds its run and its place by binary searches and moves only the places
    // after it in its run, so a batch never moves the whole set.
    static constexpr std::size_t kSortedRun = 256;
    std::vector<NodeSortKey> sortedKeys_;
    std::vector<std::vector<SortedPlace>> sortedRuns_;
    // The first place of each run, side by side, for the search of a key's run.
    std::vector<SortedPlace> runFronts_;
    std::optional<NodeSortParameters> sortedWith_;
    std::uint64_t sortedAtEpoch_ = 0;  // UINode::detailsEpoch() when the keys were last known current
    // Whether displayItems lacks changes of the set: a merge followed by another
    // merge leaves the publishing to that one, unless the list was last
    // published kPublishInterval ago (so that a search whose batches queue up
    // still shows its rows growing).
    bool publishOwed_ = false;
    static constexpr std::chrono::milliseconds kPublishInterval{300};
    std::chrono::steady_clock::time_point lastPublished_{};
    // The generation the running content operation belongs to: what it hands
    // to the main queue is dropped there once clear() has begun another.
    std::uint64_t runningGeneration_ = 0;
    // Rows merged since the heaps last gave their free pages back.
    static constexpr std::size_t kRowsBetweenTrims = 100'000;
    std::size_t rowsSinceTrim_ = 0;
    // Whether what the main queue shows (or will show, once it has run what was
    // handed to it) is the kept order: a batch then publishes only its rows.
    bool shownIsKeptOrder_ = false;
    // While it is, the keys it holds: those below this index (a merge whose
    // publishing another batch took over leaves the keys it added above it).
    std::size_t shownKeys_ = 0;
    // The lists that own the set's rows (the rows each merge added, small
    // merges' rows gathered), shared with the snapshots made of them.
    DisplayRows::Owners owners_;
    // The rows last published from the set and whether each expands: a batch's
    // rows are let into them to make the next. Only rows of the set (a rename
    // puts its row in the old one's place here too).
    std::shared_ptr<const DisplayRows> published_ = std::make_shared<const DisplayRows>();
    std::vector<char> publishedExpandable_;

    // Main-thread state.
    // Shown rows from this many up are let go of off the main thread at a clear.
    static constexpr std::size_t kRowsFreedElsewhere = 10'000;
    std::vector<std::weak_ptr<UINodeModelDelegate>> delegates_;
    // Shared with the views that keep it (sharedDisplayItems()); never changed.
    std::shared_ptr<const DisplayRows> display_ = std::make_shared<const DisplayRows>();
    // Whether each shown row expands, as the rows' details last told.
    std::vector<char> displayExpandable_;
    // Counts the assignments of display_; at `contentShownVersion_` it was
    // last set from the set (a caller's own list is never merged into).
    std::uint64_t displayVersion_ = 0;
    std::uint64_t contentShownVersion_ = 0;
    std::weak_ptr<UINodeSelectionDelegate> selectionDelegate_;
    std::unique_ptr<RepeatingMainTimer> visibleItemsCheck_;
    VisualState visualHint_ = VisualState::icons;
    std::vector<UINodePtr> lastVisibleNodes_;
    bool ranksDirty_ = false;
    bool tagsDirty_ = false;
    bool sizeDirty_ = false;
    std::optional<SizeTask> selectionSizeTask_;
    std::optional<SizeTask> folderSizeTask_;

    // Shared state.
    std::atomic<Column> currentColumn_{Column::name};
    std::atomic<bool> currentColumnReversed_{false};
    std::atomic<std::uint64_t> generation_{0};
    // Batches submitted and not yet begun.
    std::atomic<int> pendingMerges_{0};
    Locked<WaitingList> newlyVisibleNode_;
    Locked<int> numberOfVisibleItemsQueued_{0};

    // Declared last, so destroyed first: their destructors wait for the work they
    // run, which may still use the fields above.
    std::unique_ptr<platform::OperationQueue> sizeQueue_;
    std::unique_ptr<platform::OperationQueue> visibleCheckQueue_;
    std::unique_ptr<SerialQueue> contentQueue_;
    // Makes the rows of addMoreResults() and hands them to the content queue
    // (so declared after it, to be destroyed before it).
    std::unique_ptr<SerialQueue> rowQueue_;
};

}  // namespace corvix
