/*
 * Adds up sizes on sizeQueue_, both for the selected rows and for the folders shown under the size
 * column. Each task polls its own cancel flag and posts its results to the main thread, where rows
 * and model state are updated. Folder totals are stored on the rows, so later runs can reuse them
 * instead of walking the disk again.
 */
#include "Corvix/results/UINodeModel.h"

#include <filesystem>
#include <system_error>
#include <unordered_set>

namespace corvix {

// Adds the sizes of regular files at any depth. A folder holding a 100-byte file, a link and a
// hidden folder of 5000 bytes gives 100. Cancelling returns the partial sum, so callers must test
// the flag before using the result.
std::uint64_t UINodeModel::calculateFolderSize(const platform::URL& url, const std::atomic<bool>& cancelled) {
    namespace fs = std::filesystem;
    std::error_code error;
    // Symbolic links are not followed; unreadable folders are passed over.
    fs::recursive_directory_iterator iterator(url.path(), fs::directory_options::skip_permission_denied, error);
    if (error) return 0;
    std::uint64_t sum = 0;
    for (const fs::recursive_directory_iterator end; iterator != end; iterator.increment(error)) {
        if (error || cancelled.load()) break;
        const fs::directory_entry& entry = *iterator;
        if (entry.path().filename().string().starts_with('.')) {
            // Hidden items and everything inside hidden folders do not count.
            iterator.disable_recursion_pending();
            continue;
        }
        std::error_code entryError;
        // is_regular_file follows links, so a link to a file would pass without the second test.
        if (!entry.is_regular_file(entryError) || entry.is_symlink(entryError)) continue;
        // The separate error code lets one unreadable file be left out without ending the walk.
        const auto size = entry.file_size(entryError);
        if (!entryError) sum += size;
    }
    return sum;
}

void UINodeModel::cancelSizeTasks() const {
    if (selectionSizeTask_) selectionSizeTask_->cancel();
    if (folderSizeTask_) folderSizeTask_->cancel();
}

void UINodeModel::updateSelectionSize(std::vector<UINodePtr> nodes) {
    // A new selection replaces the old one, whose task would otherwise go on and report an
    // outdated total.
    if (selectionSizeTask_) selectionSizeTask_->cancel();
    if (nodes.empty()) {
        if (auto delegate = selectionDelegate_.lock()) delegate->selectionSizeCalculated(0, 0);
        return;
    }
    SizeTask task;
    selectionSizeTask_ = task;
    // The task never keeps the model alive: the model's destructor waits for it.
    sizeQueue_->addOperation([weak = std::weak_ptr<const UINodeModel>(weak_from_this()), nodes = std::move(nodes), cancelled = task.cancelled] {
        if (weak.expired()) return;
        auto post = [&weak](std::function<void(UINodeModel&)> work) { onMain(weak, std::nullopt, std::move(work)); };
        std::uint64_t total = 0;
        int count = 0;
        for (const auto& row : nodes) {
            if (cancelled->load()) return;
            const auto details = row->dynamic();
            // Summary lines belong to a file and add neither count nor size. A 300-byte file, one
            // of its lines and a folder already calculated at 700 give a count of 2 and a total of
            // 1000.
            if (details->kind != UINode::Kind::contentSummary) ++count;
            if (details->kind == UINode::Kind::contentSummary) continue;
            if (details->kind != UINode::Kind::folder || details->hasCalculatedFolderSize) {
                total += details->totalSize;
                continue;
            }
            const std::uint64_t folderTotal = calculateFolderSize(row->fileURL(), *cancelled);
            // Stops a partial sum from being stored on the row as its final size.
            if (cancelled->load()) return;
            post([row, folderTotal](UINodeModel& model) {
                row->setCalculatedFolderSize(folderTotal);
                model.tellReload(row);
            });
            total += folderTotal;
        }
        if (cancelled->load()) return;
        post([count, total, cancelled](UINodeModel& model) {
            // Tested again because the selection may change between posting and running on the
            // main thread.
            if (cancelled->load()) return;
            if (auto delegate = model.selectionDelegate_.lock()) delegate->selectionSizeCalculated(count, total);
        });
    });
}

void UINodeModel::startFolderSizeCalculation() {
    submit([this] {
        std::vector<UINodePtr> folders;
        for (const auto& row : content_) {
            if (row->kind() == UINode::Kind::folder && !row->hasCalculatedFolderSize()) folders.push_back(row);
        }
        if (folders.empty()) return;
        onMain(generation_.load(),
               [folders = std::move(folders)](UINodeModel& model) mutable { model.startFolderSizeTask(std::move(folders)); });
    });
}

void UINodeModel::startFolderSizeTask(std::vector<UINodePtr> folders) {
    // One folder task runs at a time. Folders found meanwhile are picked up by the restart when
    // that task ends.
    if (currentColumn() != Column::size || folderSizeTask_) return;
    // Two collections can be on their way at once (the column set twice, a
    // batch arriving); the later one may come after the first one's task has
    // ended, and must not enumerate the same folders again.
    std::erase_if(folders, [](const UINodePtr& row) { return row->hasCalculatedFolderSize(); });
    if (folders.empty()) return;
    std::unordered_set<platform::UUID> visible;
    for (const auto& row : lastVisibleNodes_) visible.insert(row->id());
    // Visible folders go first, and both groups keep their order: A, B, C, D with C visible
    // becomes C, A, B, D.
    std::vector<UINodePtr> ordered;
    ordered.reserve(folders.size());
    for (const auto& row : folders) {
        if (visible.contains(row->id())) ordered.push_back(row);
    }
    for (const auto& row : folders) {
        if (!visible.contains(row->id())) ordered.push_back(row);
    }
    for (const auto& row : ordered) row->markSizeCalculating();
    SizeTask task;
    folderSizeTask_ = task;
    sizeQueue_->addOperation([weak = std::weak_ptr<const UINodeModel>(weak_from_this()), ordered = std::move(ordered), cancelled = task.cancelled] {
        if (weak.expired()) return;
        auto post = [&weak](std::function<void(UINodeModel&)> work) { onMain(weak, std::nullopt, std::move(work)); };
        for (const auto& row : ordered) {
            // Leaves the loop rather than the task, because the closing post below must still run
            // to clear the pending marks and folderSizeTask_.
            if (cancelled->load()) break;
            const std::uint64_t total = calculateFolderSize(row->fileURL(), *cancelled);
            if (cancelled->load()) break;
            post([row, total](UINodeModel& model) {
                row->setCalculatedFolderSize(total);
                // Leaves the sorting to checkTimerTick, so that many finished folders do not each
                // cause a sort.
                model.sizeDirty_ = true;
            });
        }
        post([ordered, cancelled](UINodeModel& model) {
            for (const auto& row : ordered) row->clearSizeCalculatingIfPending();
            // Comparing the flags makes sure a task clears just its own entry. This has to come
            // before the restart, which startFolderSizeTask refuses while an entry is set.
            if (model.folderSizeTask_ && model.folderSizeTask_->cancelled == cancelled) model.folderSizeTask_.reset();
            // Looks for folders still without a size; the chain ends once
            // startFolderSizeCalculation finds none.
            if (model.currentColumn() == Column::size && !model.folderSizeTask_) model.startFolderSizeCalculation();
        });
    });
}

}  // namespace corvix
