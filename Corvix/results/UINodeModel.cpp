#include "Corvix/results/UINodeModel.h"

#include "Corvix/core/Logger.h"
#include "Corvix/results/RepeatingMainTimer.h"
#include "platform/foundation/Allocator.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/MainRunLoop.h"

#include <algorithm>
#include <latch>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace corvix {
namespace {

std::unordered_set<platform::UUID> idsOf(const std::vector<UINodePtr>& nodes) {
    std::unordered_set<platform::UUID> ids;
    ids.reserve(nodes.size());
    for (const auto& node : nodes) ids.insert(node->id());
    return ids;
}

// The set's key of a row: a file URL's decoded path as stored (a folder's with
// its trailing "/"), which names it as its URL text does without encoding it;
// other URLs by their text (never a path: it starts with a scheme).
std::string contentKey(const UINode& row) {
    const auto& url = row.fileURL();
    if (url.isFileURL() && url.host().empty() && url.query().empty()) return url.rawPath();
    return url.absoluteString();
}

// Appends the row's contentKey() to `to`, without making its URL where the row can tell.
void appendContentKey(const UINode& row, std::string& to) {
    if (!row.appendFileURLPath(to)) to += contentKey(row);
}

// Whether `key` is the row's contentKey(), without making it where the row can tell.
bool hasContentKey(const UINode& row, std::string_view key) {
    if (const auto same = row.hasFileURLPath(key)) return *same;
    return contentKey(row) == key;
}

bool sameRows(const std::vector<UINodePtr>& left, const std::vector<UINodePtr>& right) {
    return std::equal(left.begin(), left.end(), right.begin(), right.end(),
                      [](const UINodePtr& a, const UINodePtr& b) { return a->id() == b->id(); });
}

std::vector<UINodePtr> withoutIDs(const std::vector<UINodePtr>& rows, const std::unordered_set<platform::UUID>& ids) {
    std::vector<UINodePtr> kept;
    kept.reserve(rows.size());
    for (const auto& row : rows) {
        if (!ids.contains(row->id())) kept.push_back(row);
    }
    return kept;
}

}  // namespace

class UINodeModel::IncomingBatch {
public:
    IncomingBatch(std::vector<UINodePtr> rows, bool withNameKeys)
        : rows_(std::move(rows)), chunks_(withNameKeys ? (rows_.size() + kChunk - 1) / kChunk : 0) {}
    const std::vector<UINodePtr>& rows() const { return rows_; }
    // Any thread: makes the name keys of the chunks of rows no thread has
    // taken yet. It never waits for a chunk another thread took: a row whose
    // key is still under way there has it made again where it is needed (the
    // same key; a row keeps one).
    void makeNameKeys() {
        for (std::size_t chunk; (chunk = nextChunk_.fetch_add(1, std::memory_order_relaxed)) < chunks_;) {
            const std::size_t end = std::min(rows_.size(), (chunk + 1) * kChunk);
            for (std::size_t i = chunk * kChunk; i < end; ++i) (void)rows_[i]->nameSortKey();
        }
    }
    bool hasNameKeysToMake() const { return chunks_ > 0; }

private:
    static constexpr std::size_t kChunk = 128;
    const std::vector<UINodePtr> rows_;
    const std::size_t chunks_;
    std::atomic<std::size_t> nextChunk_{0};
};

std::shared_ptr<UINodeModel::IncomingBatch> UINodeModel::incoming(std::vector<UINodePtr> rows) const {
    auto batch = std::make_shared<IncomingBatch>(std::move(rows), currentColumn() != Column::image);
    if (!batch->hasNameKeysToMake()) return batch;
    // The helpers hold the batch only while its merge has not ended: a batch
    // a new search cancelled makes no more keys.
    const unsigned helpers = std::max(1u, std::thread::hardware_concurrency() / 4);
    for (unsigned i = 0; i < helpers; ++i) {
        platform::DispatchQueue::global(platform::QualityOfService::userInitiated)
            .async([weak = std::weak_ptr<IncomingBatch>(batch)] {
                if (auto held = weak.lock()) held->makeNameKeys();
            });
    }
    return batch;
}

std::shared_ptr<UINodeModel> UINodeModel::make() { return std::make_shared<UINodeModel>(Passkey{}); }

UINodeModel::UINodeModel(Passkey)
    : sizeQueue_(makeOperationQueue(platform::OperationQueue::kDefaultMaxConcurrentOperationCount, "")),
      visibleCheckQueue_(makeOperationQueue(kMaxConcurrentChecks, "")),
      contentQueue_(std::make_unique<SerialQueue>("")),
      rowQueue_(std::make_unique<SerialQueue>("")) {
    sizeQueue_->setQualityOfService(platform::QualityOfService::userInitiated);
}

UINodeModel::~UINodeModel() {
    visibleItemsCheck_.reset();
    cancelSizeTasks();
    cancelWaitingChecks();
    rowQueue_->cancelAllOperations();
    contentQueue_->cancelAllOperations();
    visibleCheckQueue_->cancelAllOperations();
    sizeQueue_->cancelAllOperations();
    // The queues' destructors (members declared last) wait for what still runs.
}

// ---- Views and owner

void UINodeModel::addDelegate(const std::shared_ptr<UINodeModelDelegate>& delegate) { delegates_.push_back(delegate); }

std::shared_ptr<const NodeQuery> UINodeModel::currentQuery() const {
    const auto delegate = selectionDelegate_.lock();
    return delegate ? delegate->currentQuery() : nullptr;
}

void UINodeModel::displayItemsChanged(bool shownFromContent) {
    ++displayVersion_;
    if (shownFromContent) contentShownVersion_ = displayVersion_;
    for (const auto& weak : delegates_) {
        if (auto delegate = weak.lock()) delegate->displayChanged();
    }
}

std::vector<char> UINodeModel::expandableOf(const std::vector<UINode*>& rows) {
    std::vector<char> expandable;
    expandable.reserve(rows.size());
    for (const UINode* row : rows) expandable.push_back(row->isLeaf() ? 0 : 1);
    return expandable;
}

void UINodeModel::showRows(std::shared_ptr<const DisplayRows> rows, std::vector<char> expandable, bool fromContent) {
    // The views let go of the old rows as they take the new ones; what is
    // left of them here is only pointers (the rows' own lists free them).
    display_ = std::move(rows);
    displayExpandable_ = std::move(expandable);
    displayItemsChanged(fromContent);
}

void UINodeModel::setDisplayItems(std::vector<UINodePtr> items) {
    auto rows = std::make_shared<const DisplayRows>(std::move(items));
    auto expandable = expandableOf(rows->order());
    showRows(std::move(rows), std::move(expandable), false);
}

void UINodeModel::replaceDisplayItem(std::size_t index, UINodePtr node) {
    if (index >= display_->size()) throw std::out_of_range("UINodeModel::replaceDisplayItem");
    auto order = display_->order();
    order[index] = node.get();
    auto owners = std::make_shared<DisplayRows::Owners>(*display_->owners());
    owners->push_back(std::make_shared<const std::vector<UINodePtr>>(1, node));
    auto expandable = displayExpandable_;
    expandable[index] = node->isLeaf() ? 0 : 1;
    showRows(std::make_shared<const DisplayRows>(std::move(order), std::move(owners)), std::move(expandable), false);
}

void UINodeModel::rowKindMayHaveChanged(const UINode& row) {
    const auto mark = [](const DisplayRows& rows, std::vector<char>& expandable, const UINode& changed) {
        if (const auto index = rows.indexOf(&changed); index && *index < expandable.size()) {
            expandable[*index] = changed.isLeaf() ? 0 : 1;
        }
    };
    mark(*display_, displayExpandable_, row);
    // The set's next rows are let into those it last published, whose flags
    // the content queue keeps: marked there too, and here again for rows it
    // published before it ran.
    submit([this, row = row.shared_from_this(), mark] {
        mark(*published_, publishedExpandable_, *row);
        onMain(runningGeneration_, [row, mark](UINodeModel& model) {
            mark(*model.display_, model.displayExpandable_, *row);
        });
    });
}

void UINodeModel::tellReload(const UINodePtr& row) const {
    for (const auto& weak : delegates_) {
        if (auto delegate = weak.lock()) delegate->reloadNode(row);
    }
}

void UINodeModel::setCurrentColumn(Column column) {
    currentColumn_.store(column);
    if (column == Column::rank) enqueueAllNodesForContentRanking();
    if (column == Column::tags) enqueueAllNodesForTags();
    if (column != Column::size && folderSizeTask_) folderSizeTask_->cancel();
    if (column == Column::size && !folderSizeTask_) startFolderSizeCalculation();
    resortResults();
}

std::vector<UINodePtr> UINodeModel::sortNodes(const std::vector<UINodePtr>& nodes, const NodeQuery* query) const {
    return UINode::sortNodes(nodes, currentColumn(), currentColumnReversed(), query);
}

// ---- Plumbing

void UINodeModel::submit(std::function<void()> work) {
    submit(generation_.load(), std::move(work));
}

void UINodeModel::submit(std::uint64_t generation, std::function<void()> work) {
    contentQueue_->addOperation([this, generation, work = std::move(work)] {
        // Submitted before clear() began another generation, from the row queue.
        if (generation != generation_.load()) return;
        runningGeneration_ = generation;
        work();
    });
}

void UINodeModel::onMain(std::weak_ptr<const UINodeModel> model, std::optional<std::uint64_t> generation,
                         std::function<void(UINodeModel&)> work) {
    platform::MainRunLoop::shared().post([model = std::move(model), generation, work = std::move(work)] {
        auto self = std::const_pointer_cast<UINodeModel>(model.lock());
        if (!self || (generation && self->generation_.load() != *generation)) return;
        work(*self);
    });
}

void UINodeModel::onMain(std::uint64_t generation, std::function<void(UINodeModel&)> work) const {
    onMain(weak_from_this(), generation, std::move(work));
}

void UINodeModel::onMain(std::function<void(UINodeModel&)> work) const {
    onMain(weak_from_this(), std::nullopt, std::move(work));
}

void UINodeModel::RowSet::reserve(std::size_t count) {
    rows_.reserve(count);
    hashes_.reserve(count);
    if (slots_.size() < 2 * count) rebuildSlots(count);
}

void UINodeModel::RowSet::clear() {
    rows_ = {};
    hashes_ = {};
    slots_ = {};
}

std::uint32_t UINodeModel::RowSet::hashOf(std::string_view key) {
    const auto hash = std::hash<std::string_view>()(key);
    return static_cast<std::uint32_t>(hash ^ (hash >> 32));
}

std::size_t UINodeModel::RowSet::slotOf(std::string_view key, std::uint32_t hash) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        const auto entry = slots_[slot];
        if (entry == 0) return slot;
        if (hashes_[entry - 1] == hash && hasContentKey(*rows_[entry - 1], key)) return slot;
    }
}

void UINodeModel::RowSet::rebuildSlots(std::size_t count) {
    // At most half full, so that a probe for a missing key ends soon.
    std::size_t capacity = 16;
    while (capacity < 2 * count) capacity *= 2;
    slots_.assign(capacity, 0);
    const std::size_t mask = capacity - 1;
    for (std::size_t index = 0; index < hashes_.size(); ++index) {
        std::size_t slot = hashes_[index] & mask;
        while (slots_[slot] != 0) slot = (slot + 1) & mask;
        slots_[slot] = static_cast<std::uint32_t>(index + 1);
    }
}

std::optional<std::size_t> UINodeModel::RowSet::indexOf(std::string_view key) const {
    if (rows_.empty()) return std::nullopt;
    const auto entry = slots_[slotOf(key, hashOf(key))];
    if (entry == 0) return std::nullopt;
    return entry - 1;
}

const UINodePtr* UINodeModel::RowSet::find(std::string_view key) const {
    const auto index = indexOf(key);
    return index ? &rows_[*index] : nullptr;
}

std::pair<std::size_t, bool> UINodeModel::RowSet::emplace(std::string_view key, const UINodePtr& row) {
    if (slots_.size() < 2 * (rows_.size() + 1)) rebuildSlots(std::max<std::size_t>(rows_.size() + 1, 2 * rows_.size()));
    const auto hash = hashOf(key);
    const auto slot = slotOf(key, hash);
    if (slots_[slot] != 0) return {slots_[slot] - 1, false};
    rows_.push_back(row);
    hashes_.push_back(hash);
    slots_[slot] = static_cast<std::uint32_t>(rows_.size());
    return {rows_.size() - 1, true};
}

void UINodeModel::RowSet::assign(std::string_view key, const UINodePtr& row) {
    if (!insert(key, row)) rows_[slots_[slotOf(key, hashOf(key))] - 1] = row;
}

void UINodeModel::RowSet::erase(std::string_view key) {
    const auto found = find(key);
    if (!found) return;
    const auto index = static_cast<std::size_t>(found - rows_.data());
    rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(index));
    hashes_.erase(hashes_.begin() + static_cast<std::ptrdiff_t>(index));
    rebuildSlots(rows_.size());
}

void UINodeModel::RowSet::keepIf(const std::function<bool(const UINodePtr&)>& keep) {
    std::size_t kept = 0;
    for (std::size_t index = 0; index < rows_.size(); ++index) {
        if (!keep(rows_[index])) continue;
        if (kept != index) {
            rows_[kept] = std::move(rows_[index]);
            hashes_[kept] = hashes_[index];
        }
        ++kept;
    }
    if (kept == rows_.size()) return;
    rows_.resize(kept);
    hashes_.resize(kept);
    rebuildSlots(kept);
}

std::vector<UINodePtr> UINodeModel::contentRows() const {
    return {content_.begin(), content_.end()};
}

void UINodeModel::forgetSortedContent() {
    sortedKeys_.clear();
    sortedRuns_.clear();
    runFronts_.clear();
    sortedWith_.reset();
    shownIsKeptOrder_ = false;
    shownKeys_ = 0;
}

UINodeModel::SortedPlace UINodeModel::placeOf(std::uint32_t index) const {
    return NodeSortHead::of(sortedKeys_[index], index);
}

void UINodeModel::keepSortedKeys(std::vector<NodeSortKey> sorted,
                                 const std::function<SortedPlace(std::uint32_t)>& placeAt) {
    sortedKeys_ = std::move(sorted);
    sortedRuns_.clear();
    runFronts_.clear();
    for (std::size_t start = 0; start < sortedKeys_.size(); start += kSortedRun) {
        auto& run = sortedRuns_.emplace_back();
        const std::size_t end = std::min(start + kSortedRun, sortedKeys_.size());
        run.reserve(end - start);
        for (std::size_t i = start; i < end; ++i) {
            const auto index = static_cast<std::uint32_t>(i);
            run.push_back(placeAt ? placeAt(index) : placeOf(index));
        }
        runFronts_.push_back(run.front());
    }
}

void UINodeModel::insertSortedKeys(std::vector<NodeSortKey> keys, const NodeSortParameters& parameters,
                                   std::vector<PlacedRow>* placed) {
    const std::size_t first = sortedKeys_.size();
    const std::size_t count = keys.size();
    for (auto& key : keys) sortedKeys_.push_back(std::move(key));
    keys = std::vector<NodeSortKey>();
    if (placed) placed->reserve(count);
    const auto rowAt = [&](std::size_t j) { return sortedKeys_[first + j].node; };
    if (sortedRuns_.empty()) {
        for (std::size_t start = 0; start < count; start += kSortedRun) {
            auto& run = sortedRuns_.emplace_back();
            const std::size_t end = std::min(start + kSortedRun, count);
            run.reserve(end - start);
            for (std::size_t j = start; j < end; ++j) run.push_back(placeOf(static_cast<std::uint32_t>(first + j)));
            runFronts_.push_back(run.front());
        }
        if (placed) {
            for (std::size_t j = 0; j < count; ++j) placed->emplace_back(j, rowAt(j));
        }
        return;
    }
    // Where each key goes among the kept places as they are: the run (the
    // last whose first place does not sort after it) and the place in it
    // (after every place that does not sort after it). The keys come in order,
    // so each search starts where the one before ended.
    struct Spot {
        std::size_t run;
        std::size_t offset;
        SortedPlace head;
    };
    std::vector<Spot> spots;
    spots.reserve(count);
    Spot at{0, 0, {}};
    std::size_t before = 0;  // places in the runs before at.run
    for (std::size_t j = 0; j < count; ++j) {
        const NodeSortKey& added = sortedKeys_[first + j];
        const SortedPlace head = placeOf(static_cast<std::uint32_t>(first + j));
        const auto sortsBefore = [&](const SortedPlace& newHead, const SortedPlace& kept) {
            return corvix::sortsBefore(newHead, added, kept, sortedKeys_[kept.key], parameters);
        };
        const auto next = runFronts_.begin() + static_cast<std::ptrdiff_t>(at.run) + 1;
        if (next != runFronts_.end() && !sortsBefore(head, *next)) {
            auto front = std::upper_bound(next, runFronts_.end(), head, sortsBefore);
            const auto run = static_cast<std::size_t>(front - runFronts_.begin()) - 1;
            for (; at.run < run; ++at.run) before += sortedRuns_[at.run].size();
            at.offset = 0;
        }
        const auto& run = sortedRuns_[at.run];
        at.offset = static_cast<std::size_t>(
            std::upper_bound(run.begin() + static_cast<std::ptrdiff_t>(at.offset), run.end(), head, sortsBefore) -
            run.begin());
        at.head = head;
        spots.push_back(at);
        // Its place in the whole order: the kept places before it and the keys before it.
        if (placed) placed->emplace_back(before + at.offset + j, rowAt(j));
    }
    // Each run that takes keys is merged with them in place, from the back, so
    // each of its places moves once; from the last run back, so that a run
    // cut in pieces leaves the indexes of the runs before it as they are.
    for (std::size_t end = count; end > 0;) {
        const std::size_t runIndex = spots[end - 1].run;
        std::size_t begin = end;
        while (begin > 0 && spots[begin - 1].run == runIndex) --begin;
        auto& run = sortedRuns_[runIndex];
        const std::size_t size = run.size() + (end - begin);
        // Grown by a quarter, not doubled: the runs hold a place per row.
        if (size > run.capacity()) run.reserve(size + size / 4);
        std::size_t read = run.size();
        run.resize(size);
        std::size_t write = size;
        for (std::size_t j = end; j-- > begin;) {
            const std::size_t offset = spots[j].offset;
            while (read > offset) run[--write] = run[--read];
            run[--write] = spots[j].head;
        }
        runFronts_[runIndex] = run.front();
        if (size >= 2 * kSortedRun) {
            // Cut into runs of kSortedRun, the last taking the rest (fewer than 2 * kSortedRun).
            std::vector<std::vector<SortedPlace>> pieces;
            for (std::size_t start = kSortedRun; start + kSortedRun <= size; start += kSortedRun) {
                const std::size_t stop = start + 2 * kSortedRun > size ? size : start + kSortedRun;
                pieces.emplace_back(run.begin() + static_cast<std::ptrdiff_t>(start),
                                    run.begin() + static_cast<std::ptrdiff_t>(stop));
            }
            run.resize(kSortedRun);
            run.shrink_to_fit();
            std::vector<SortedPlace> fronts;
            for (const auto& piece : pieces) fronts.push_back(piece.front());
            const auto after = static_cast<std::ptrdiff_t>(runIndex) + 1;
            runFronts_.insert(runFronts_.begin() + after, fronts.begin(), fronts.end());
            sortedRuns_.insert(sortedRuns_.begin() + after, std::make_move_iterator(pieces.begin()),
                               std::make_move_iterator(pieces.end()));
        }
        end = begin;
    }
}

std::vector<UINodeModel::PlacedRow> UINodeModel::placedSince(std::size_t firstKey) const {
    std::vector<PlacedRow> placed;
    placed.reserve(sortedKeys_.size() - firstKey);
    std::size_t position = 0;
    for (const auto& run : sortedRuns_) {
        for (const auto& place : run) {
            if (place.key >= firstKey) placed.emplace_back(position, sortedKeys_[place.key].node);
            ++position;
        }
    }
    return placed;
}

std::vector<UINode*> UINodeModel::keptOrder() const {
    std::vector<UINode*> sorted;
    if (!sortedWith_) {
        sorted.reserve(content_.size());
        for (const auto& row : content_) sorted.push_back(row.get());
        return sorted;
    }
    sorted.reserve(sortedKeys_.size());
    for (const auto& run : sortedRuns_) {
        for (const auto& place : run) sorted.push_back(sortedKeys_[place.key].node);
    }
    return sorted;
}

bool UINodeModel::refreshSortedKeys(const NodeSortParameters& parameters) {
    // While no row anywhere changed, no key can be stale; else each is asked. A
    // row whose details changed but not the values it sorts by (a detail check
    // loaded its tags, say) keeps its place with a fresh key.
    if (sortedAtEpoch_ == UINode::detailsEpoch()) return true;
    for (auto& key : sortedKeys_) {
        if (key.isCurrent()) continue;
        auto fresh = NodeSortKey::make(key.node->shared_from_this(), parameters);
        if (!sameSortValues(key, fresh)) return false;
        key = std::move(fresh);
    }
    return true;
}

bool UINodeModel::sortContent(const NodeQuery* query, std::optional<std::span<const UINodePtr>> added,
                              std::vector<PlacedRow>* placed) {
    const auto parameters = NodeSortParameters::make(currentColumn(), currentColumnReversed(), query);
    if (parameters.column == Column::image) {
        forgetSortedContent();
        return false;
    }
    // Read before any key is made: a change while they are made moves it on.
    const auto epoch = UINode::detailsEpoch();
    const std::size_t adding = added ? added->size() : 0;
    const bool current = sortedWith_ && *sortedWith_ == parameters && sortedKeys_.size() + adding == content_.size() &&
                         refreshSortedKeys(parameters);
    if (current && added) {
        std::vector<NodeSortKey> fresh;
        fresh.reserve(adding);
        for (const auto& row : *added) fresh.push_back(NodeSortKey::make(row, parameters));
        // Sorted first, so that of equal new keys the earlier goes first; each
        // then goes after the kept keys equal to it, which came first.
        sortKeys(fresh, parameters);
        insertSortedKeys(std::move(fresh), parameters, placed);
    } else if (!current) {
        // The kept keys go before new ones are made: a million take 70 MB.
        sortedKeys_ = std::vector<NodeSortKey>();
        sortedRuns_ = std::vector<std::vector<SortedPlace>>();
        runFronts_ = std::vector<SortedPlace>();
        std::vector<NodeSortKey> keys;
        keys.reserve(content_.size());
        for (const auto& row : content_) keys.push_back(NodeSortKey::make(row, parameters));
        // Moved into sorted order, so that the list made from them reads them
        // in order (at the peak no more than the sort's own heads and buffer).
        sortKeys(keys, parameters);
        keepSortedKeys(std::move(keys));
    }
    // (Kept keys that are current are the order a full sort would give.)
    sortedWith_ = parameters;
    sortedAtEpoch_ = epoch;
    return current && added;
}

std::vector<UINodePtr> UINodeModel::parentRowsOf(std::span<const UINodePtr> rows) const {
    std::unordered_set<const UINode*> seen;
    std::vector<UINodePtr> parents;
    auto consider = [&](std::string_view key) {
        const auto* found = content_.find(key);
        if (found && (*found)->hasChildren() && seen.insert(found->get()).second) parents.push_back(*found);
    };
    auto considerFolderOf = [&](std::string_view url) {
        std::string_view path = url;
        if (path.ends_with('/')) path.remove_suffix(1);
        const auto slash = path.rfind('/');
        if (slash == std::string_view::npos) return;
        consider(path.substr(0, slash + 1));  // a folder's URL ends in a slash or not
        consider(path.substr(0, slash));
    };
    // Rows of one folder share its prefix: each folder is looked up once.
    std::unordered_set<const char*> folders;
    for (const auto& row : rows) {
        const std::string_view prefix = row->fileURLFolderPrefix();
        if (prefix.empty()) {
            considerFolderOf(contentKey(*row));
        } else if (folders.insert(prefix.data()).second) {
            // What considerFolderOf() finds of the row's path, its prefix ending in "/".
            consider(prefix);
            consider(prefix.substr(0, prefix.size() - 1));
        }
    }
    return parents;
}

void UINodeModel::applyChildren(std::vector<ChildrenChange> changes) {
    for (auto& change : changes) {
        UINode::Changable details = *change.row->dynamic();
        details.children = std::move(change.children);
        change.row->changed(std::move(details));
    }
}

void UINodeModel::publishChildren(std::vector<ChildrenChange> changes) {
    onMain(runningGeneration_,
           [changes = std::move(changes)](UINodeModel&) mutable { applyChildren(std::move(changes)); });
}

std::shared_ptr<const DisplayRows> UINodeModel::snapshotOf(std::vector<UINode*> order) const {
    return std::make_shared<const DisplayRows>(std::move(order), std::make_shared<const DisplayRows::Owners>(owners_));
}

void UINodeModel::ownRows(std::span<const UINodePtr> rows) {
    if (rows.empty()) return;
    // A folder's window adds a row or a few at a time: small merges' rows are
    // gathered into the list before, so that the lists stay few (each
    // snapshot holds them all) and each row is copied a few times at most.
    constexpr std::size_t kGathered = 4096;
    if (rows.size() < kGathered / 4 && !owners_.empty() && owners_.back()->size() < kGathered) {
        auto gathered = std::make_shared<std::vector<UINodePtr>>();
        gathered->reserve(owners_.back()->size() + rows.size());
        gathered->insert(gathered->end(), owners_.back()->begin(), owners_.back()->end());
        gathered->insert(gathered->end(), rows.begin(), rows.end());
        owners_.back() = std::move(gathered);
        return;
    }
    owners_.push_back(std::make_shared<const std::vector<UINodePtr>>(rows.begin(), rows.end()));
}

void UINodeModel::ownContentRows() {
    owners_.clear();
    if (!content_.empty()) owners_.push_back(std::make_shared<const std::vector<UINodePtr>>(content_.begin(), content_.end()));
}

void UINodeModel::publishRows(std::shared_ptr<const DisplayRows> rows, std::vector<char> expandable,
                              std::vector<ChildrenChange> changes, std::function<void()> onCompletion) {
    publishOwed_ = false;
    lastPublished_ = std::chrono::steady_clock::now();
    published_ = rows;
    publishedExpandable_ = expandable;
    // The main thread only swaps the rows in: whatever their count, its share
    // is the same.
    onMain(runningGeneration_, [rows = std::move(rows), expandable = std::move(expandable), changes = std::move(changes),
                                onCompletion = std::move(onCompletion)](UINodeModel& model) mutable {
        applyChildren(std::move(changes));
        model.showRows(std::move(rows), std::move(expandable), true);
        if (onCompletion) onCompletion();
    });
}

void UINodeModel::publish(std::vector<UINode*> sorted, std::vector<ChildrenChange> changes,
                          std::function<void()> onCompletion) {
    shownIsKeptOrder_ = true;  // every caller publishes keptOrder()
    shownKeys_ = sortedKeys_.size();
    auto expandable = expandableOf(sorted);
    publishRows(snapshotOf(std::move(sorted)), std::move(expandable), std::move(changes), std::move(onCompletion));
}

void UINodeModel::publishInserted(std::vector<PlacedRow> placed, std::vector<ChildrenChange> changes,
                                  std::function<void()> onCompletion) {
    shownKeys_ = sortedKeys_.size();
    // One pass over the rows published last, each new row going in at its place.
    const auto& shown = published_->order();
    std::vector<UINode*> merged;
    std::vector<char> expandable;
    merged.reserve(shown.size() + placed.size());
    expandable.reserve(shown.size() + placed.size());
    std::size_t read = 0;
    for (const auto& [place, row] : placed) {
        const std::size_t keep = place - merged.size();
        merged.insert(merged.end(), shown.begin() + static_cast<std::ptrdiff_t>(read),
                      shown.begin() + static_cast<std::ptrdiff_t>(read + keep));
        expandable.insert(expandable.end(), publishedExpandable_.begin() + static_cast<std::ptrdiff_t>(read),
                          publishedExpandable_.begin() + static_cast<std::ptrdiff_t>(read + keep));
        read += keep;
        merged.push_back(row);
        expandable.push_back(row->isLeaf() ? 0 : 1);
    }
    merged.insert(merged.end(), shown.begin() + static_cast<std::ptrdiff_t>(read), shown.end());
    expandable.insert(expandable.end(), publishedExpandable_.begin() + static_cast<std::ptrdiff_t>(read),
                      publishedExpandable_.end());
    publishRows(snapshotOf(std::move(merged)), std::move(expandable), std::move(changes), std::move(onCompletion));
}

// ---- Changes of the set

void UINodeModel::addMoreNodes(std::vector<UINodePtr> nodes) {
    pendingMerges_.fetch_add(1);
    submit([this, batch = incoming(std::move(nodes)), query = currentQuery(), afterMerge = afterMergeCheck()]() mutable {
        pendingMerges_.fetch_sub(1);
        mergeNode(std::move(batch), std::move(query), std::move(afterMerge), true);
    });
}

void UINodeModel::addMoreResults(std::vector<std::vector<SearchResult>> results,
                                 std::shared_ptr<const NodeQuery> rowQuery) {
    // The rows are made on a queue of their own, beside the merges: the
    // results wait there (results take more memory than rows), not behind
    // the merges of the batches before them.
    pendingMerges_.fetch_add(1);
    rowQueue_->addOperation([this, generation = generation_.load(), results = std::move(results),
                             rowQuery = std::move(rowQuery), query = currentQuery()]() mutable {
        if (generation != generation_.load()) return;
        // The results' texts go as their rows are made, on this thread.
        auto rows = makeRows(results, rowQuery, currentColumn() != Column::image);
        submit(generation, [this, rows = std::move(rows), query = std::move(query)]() mutable {
            pendingMerges_.fetch_sub(1);
            // Their name keys were made with them.
            mergeNode(std::make_shared<IncomingBatch>(std::move(rows), false), std::move(query), afterMergeCheck(), true);
        });
    });
}

std::vector<UINodePtr> UINodeModel::makeRows(std::vector<std::vector<SearchResult>>& groups,
                                             const std::shared_ptr<const NodeQuery>& rowQuery, bool withNameKeys) {
    // A row takes microseconds (its URL, kind text, icon key, and its name
    // key, most of what its merge would cost): a large hand-over is made in
    // parallel slices, each row at its result's place.
    std::vector<SearchResult*> results;
    for (auto& group : groups) {
        for (auto& result : group) results.push_back(&result);
    }
    std::vector<UINodePtr> nodes(results.size());
    constexpr std::size_t kRowsPerSlice = 16'384;
    const std::size_t slices = std::clamp<std::size_t>(results.size() / kRowsPerSlice, 1,
                                                       std::max(1u, std::thread::hardware_concurrency() / 4));
    auto make = [&](std::size_t slice) {
        const std::size_t last = results.size() * (slice + 1) / slices;
        for (std::size_t i = results.size() * slice / slices; i < last; ++i) {
            nodes[i] = UINode::make(std::move(*results[i]), rowQuery);
            *results[i] = SearchResult();  // its texts go on the thread that made the row
            if (withNameKeys) (void)nodes[i]->nameSortKey();
        }
    };
    std::latch done(static_cast<std::ptrdiff_t>(slices - 1));
    for (std::size_t slice = 1; slice < slices; ++slice) {
        platform::DispatchQueue::global(platform::QualityOfService::userInitiated).async([&, slice] {
            make(slice);
            done.count_down();
        });
    }
    make(0);
    done.wait();
    groups.clear();
    return nodes;
}

std::function<void()> UINodeModel::afterMergeCheck() {
    return [weak = weak_from_this()] {
        auto self = weak.lock();
        if (self && self->currentColumn() == Column::size && !self->folderSizeTask_) self->startFolderSizeCalculation();
    };
}

void UINodeModel::showResults(std::vector<UINodePtr> items, std::function<void()> onCompletion) {
    submit([this, batch = incoming(std::move(items)), query = currentQuery(),
            onCompletion = std::move(onCompletion)]() mutable {
        // What earlier operations still have on their way to the screen is out of date.
        runningGeneration_ = generation_.fetch_add(1) + 1;
        forgetSortedContent();  // before the rows its keys point at
        content_.clear();
        owners_.clear();
        published_ = std::make_shared<const DisplayRows>();
        publishedExpandable_.clear();
        mergeNode(std::move(batch), std::move(query), std::move(onCompletion), false);
    });
}

void UINodeModel::mergeNode(std::shared_ptr<IncomingBatch> batch, std::shared_ptr<const NodeQuery> query,
                            std::function<void()> onCompletion, bool mayLeavePublishing) {
    // The helpers may not have begun (or ended): what they left is made here.
    batch->makeNameKeys();
    // A row whose key is present is dropped; of two rows of the batch with one
    // key the later takes the earlier's place. The kept rows are the set's
    // from `before` on.
    const auto& rows = batch->rows();
    const std::size_t before = content_.size();
    if (rows.size() > before / 4) content_.reserve(before + rows.size());
    std::string key;
    for (const auto& row : rows) {
        key.clear();
        appendContentKey(*row, key);
        const auto [index, added] = content_.emplace(key, row);
        if (!added && index >= before) content_.replace(index, row);
    }
    batch.reset();
    const std::span<const UINodePtr> kept = content_.rowsFrom(before);
    ownRows(kept);

    if (currentColumn() == Column::rank) {
        std::vector<UINodePtr> wanting;
        for (const auto& row : kept) {
            if (row->tryCollectSummaryLines()) wanting.push_back(row);
        }
        if (!wanting.empty()) {
            onMain(runningGeneration_, [wanting = std::move(wanting)](UINodeModel& model) {
                model.appendToWaitingList(wanting);
            });
        }
    }

    std::vector<PlacedRow> placed;
    const bool shownWasKept = shownIsKeptOrder_ && sortedWith_.has_value();
    const bool merged = sortContent(query.get(), kept, &placed);
    std::vector<ChildrenChange> changes;
    for (const auto& row : parentRowsOf(kept)) {
        const auto details = row->dynamic();
        const auto& children = details->children;
        // A child is among the kept rows when the set holds its key from `before` on.
        const bool touched = std::any_of(children.begin(), children.end(), [&](const UINodePtr& child) {
            const auto index = content_.indexOf(contentKey(*child));
            return index && *index >= before;
        });
        if (!touched) continue;
        auto reordered = sortNodes(children, query.get());
        if (!sameRows(reordered, children)) changes.push_back({row, std::move(reordered)});
    }
    // A batch with another behind it leaves the list to that one: the row list
    // it would publish is the whole set, and the next replaces it at once.
    if (mayLeavePublishing && pendingMerges_.load() > 0 &&
        std::chrono::steady_clock::now() - lastPublished_ < kPublishInterval) {
        publishOwed_ = true;
        // Merged into the shown order, the shown rows lack only the keys from shownKeys_ on.
        if (!(merged && shownWasKept)) shownIsKeptOrder_ = false;
        if (!changes.empty()) publishChildren(std::move(changes));
        return;
    }
    if (merged && shownWasKept && published_->size() == shownKeys_) {
        // With the rows of batches that left their publishing to this one.
        if (sortedKeys_.size() - placed.size() > shownKeys_) placed = placedSince(shownKeys_);
        publishInserted(std::move(placed), std::move(changes), std::move(onCompletion));
    } else {
        publish(keptOrder(), std::move(changes), std::move(onCompletion));
    }
    // The results of a large search were made on other threads and freed here
    // and on the row queue: the heaps keep what they freed, scattered among
    // the rows. Given back once the batches that came together are in.
    rowsSinceTrim_ += kept.size();
    if (rowsSinceTrim_ >= kRowsBetweenTrims && pendingMerges_.load() <= 0) {
        rowsSinceTrim_ = 0;
        platform::returnFreedMemory();
    }
}

void UINodeModel::removeNodes(std::vector<UINodePtr> items) {
    submit([this, items = std::move(items)] {
        LogFunc("");
        const auto ids = idsOf(items);
        const auto generation = runningGeneration_;
        for (const auto& row : content_) {
            if (!row->hasChildren()) continue;
            const auto children = row->children();
            if (children.empty()) continue;
            if (withoutIDs(children, ids).size() == children.size()) continue;
            onMain(generation, [row = row, ids](UINodeModel&) {
                UINode::Changable details = *row->dynamic();
                details.children = withoutIDs(details.children, ids);
                row->changed(std::move(details));
            });
        }
        // The keys first: they read their rows, which the set may hold last.
        if (sortedWith_) {
            // Rows merged and not yet shown lose their places in the shown rows
            // with the keys renumbered: the next publish sends the whole list.
            if (shownKeys_ < sortedKeys_.size()) shownIsKeptOrder_ = false;
            std::vector<NodeSortKey> kept;
            std::vector<SortedPlace> places;
            kept.reserve(sortedKeys_.size());
            places.reserve(sortedKeys_.size());
            for (const auto& run : sortedRuns_) {
                for (const auto& place : run) {
                    auto& key = sortedKeys_[place.key];
                    if (ids.contains(key.node->id())) continue;
                    places.push_back(place);
                    places.back().key = static_cast<std::uint32_t>(kept.size());
                    kept.push_back(std::move(key));
                }
            }
            keepSortedKeys(std::move(kept), [&places](std::uint32_t index) { return places[index]; });
            shownKeys_ = sortedKeys_.size();
        }
        content_.keepIf([&ids](const UINodePtr& row) { return !ids.contains(row->id()); });
        // The rows published last lose them too (the kept order loses the same
        // rows: a list of the set stays one), and the removed rows go with the
        // snapshots that show them.
        std::vector<UINode*> order;
        std::vector<char> expandable;
        const auto& shown = published_->order();
        for (std::size_t i = 0; i < shown.size(); ++i) {
            if (ids.contains(shown[i]->id())) continue;
            order.push_back(shown[i]);
            expandable.push_back(publishedExpandable_[i]);
        }
        ownContentRows();
        if (order.size() != shown.size()) {
            published_ = snapshotOf(std::move(order));
            publishedExpandable_ = std::move(expandable);
        }
        onMain(generation, [ids, rows = published_, expandable = publishedExpandable_](UINodeModel& model) mutable {
            if (model.displayVersion_ == model.contentShownVersion_) {
                if (rows != model.display_) model.showRows(std::move(rows), std::move(expandable), true);
                return;
            }
            auto filtered = withoutIDs(model.display_->toVector(), ids);
            if (filtered.size() != model.display_->size()) model.setDisplayItems(std::move(filtered));
        });
    });
}

void UINodeModel::substituteItems(UINodePtr old, UINodePtr replacement) {
    submit([this, old = std::move(old), replacement = std::move(replacement)] {
        // The renamed item is kept under its new URL, so that a later batch that
        // finds it again is recognised as already present.
        const std::string oldKey = contentKey(*old);
        if (const auto* found = content_.find(oldKey); found && (*found)->id() == old->id()) content_.erase(oldKey);
        const std::string newKey = contentKey(*replacement);
        const UINodePtr* present = content_.find(newKey);
        // A row of the set under the new URL leaves it.
        const UINode* displaced = present && *present != replacement ? present->get() : nullptr;
        content_.assign(newKey, replacement);
        ownRows(std::span<const UINodePtr>(&replacement, 1));
        forgetSortedContent();
        // The rows published last take the replacement too (in the old row's
        // place, else in the displaced one's) and lose the displaced row: a
        // removal lets only the set's rows own what it publishes, and a row
        // that left the set goes once the views no longer show it.
        const auto& shown = published_->order();
        auto place = std::find(shown.begin(), shown.end(), old.get());
        if (place == shown.end()) {
            place = std::find_if(shown.begin(), shown.end(), [&](const UINode* row) { return row->id() == old->id(); });
        }
        if (place == shown.end() && displaced) place = std::find(shown.begin(), shown.end(), displaced);
        if (place != shown.end()) {
            const auto index = static_cast<std::size_t>(place - shown.begin());
            std::vector<UINode*> order;
            std::vector<char> expandable;
            order.reserve(shown.size());
            expandable.reserve(shown.size());
            for (std::size_t i = 0; i < shown.size(); ++i) {
                if (i == index) {
                    order.push_back(replacement.get());
                    expandable.push_back(replacement->isLeaf() ? 0 : 1);
                } else if (shown[i] != displaced) {
                    order.push_back(shown[i]);
                    expandable.push_back(publishedExpandable_[i]);
                }
            }
            published_ = snapshotOf(std::move(order));
            publishedExpandable_ = std::move(expandable);
        }
        onMain(runningGeneration_, [old, replacement](UINodeModel& model) {
            const auto& items = model.display_->order();
            const auto at = std::find_if(items.begin(), items.end(),
                                         [&](const UINode* row) { return row->id() == old->id(); });
            if (at == items.end()) return;
            model.replaceDisplayItem(static_cast<std::size_t>(at - items.begin()), replacement);
        });
    });
}

void UINodeModel::resortResults() {
    submit([this, query = currentQuery()] {
        sortContent(query.get(), std::nullopt);
        auto sorted = keptOrder();
        std::vector<ChildrenChange> changes;
        for (UINode* row : sorted) {
            if (!row->hasChildren()) continue;
            const auto children = row->children();
            if (children.empty()) continue;
            auto reordered = sortNodes(children, query.get());
            if (!sameRows(reordered, children)) changes.push_back({row->shared_from_this(), std::move(reordered)});
        }
        publish(std::move(sorted), std::move(changes), nullptr);
    });
}

void UINodeModel::removeOldestItemsOver(std::size_t maxItems) {
    submit([this, maxItems] {
        if (content_.size() <= maxItems) return;
        auto rows = contentRows();
        std::stable_sort(rows.begin(), rows.end(), [](const UINodePtr& a, const UINodePtr& b) {
            if (a->nodeCreated() != b->nodeCreated()) return a->nodeCreated() > b->nodeCreated();
            return a->creationSequence() > b->creationSequence();
        });
        rows.resize(maxItems);
        // Submitted like any other change, so it takes effect in a later operation.
        onMain(runningGeneration_,
               [rows = std::move(rows)](UINodeModel& model) mutable { model.showResults(std::move(rows), nullptr); });
    });
}

void UINodeModel::clear() {
    cancelSizeTasks();
    // The running operation is not waited for: it belongs to the generation
    // that ends here, so what it hands over is dropped.
    generation_.fetch_add(1);
    rowQueue_->cancelAllOperations();
    contentQueue_->cancelAllOperations();
    pendingMerges_.store(0);  // the cancelled batches never begin
    cancelWaitingChecks();
    // The views let go of the rows they keep off the main thread; the model's
    // own snapshot may be the last to hold them.
    if (display_->size() >= kRowsFreedElsewhere) {
        platform::DispatchQueue::global(platform::QualityOfService::utility).async([old = std::move(display_)]() mutable {
            old.reset();
            platform::returnFreedMemory();
        });
    }
    setDisplayItems({});
    submit([this] {
        // Freeing the rows of a large search takes a while: it is done on a
        // queue of its own, so that the next search's first batch does not wait
        // behind it. (The rows hold nothing that must be freed on the main thread.)
        // Not at background priority: on a busy machine that queue gets almost
        // no processor, and the old rows' memory would stay taken for minutes.
        struct Old {
            RowSet content;
            std::vector<NodeSortKey> keys;
            DisplayRows::Owners owners;
            std::shared_ptr<const DisplayRows> published;
        };
        auto old = std::make_shared<Old>(Old{std::move(content_), std::move(sortedKeys_), std::move(owners_),
                                             std::exchange(published_, std::make_shared<const DisplayRows>())});
        content_.clear();
        owners_.clear();
        publishedExpandable_ = {};
        forgetSortedContent();
        publishOwed_ = false;
        platform::DispatchQueue::global(platform::QualityOfService::utility).async([old = std::move(old)]() mutable {
            old.reset();
            platform::returnFreedMemory();
        });
    });
}

void UINodeModel::stop() {
    cancelSizeTasks();
    rowQueue_->cancelAllOperations();
    rowQueue_->waitUntilAllOperationsAreFinished();
    contentQueue_->cancelAllOperations();
    contentQueue_->waitUntilAllOperationsAreFinished();
    pendingMerges_.store(0);
    cancelWaitingChecks();
    // A batch that left its publishing to a cancelled one is shown now.
    submit([this] {
        if (publishOwed_) publish(keptOrder(), {}, nullptr);
    });
}

}  // namespace corvix
