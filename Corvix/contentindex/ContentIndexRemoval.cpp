// Taking records out of an index, storing word postings, and the purge.
//
// A removed document leaves its id in the postings of its words: rewriting every
// word it held would cost far more than the removal. The id goes on the dead-id
// list instead; postings are cleaned of dead ids whenever the build writes them,
// and once more than 25000 ids are dead a purge sweeps every word's postings and
// starts the list afresh.

#include "Corvix/contentindex/ContentIndex.h"

#include "Corvix/contentindex/ContentIndexErrors.h"
#include "Corvix/core/Logger.h"
#include "Corvix/core/NumberBuffer.h"

#include <algorithm>

namespace corvix {

void ContentIndex::removeFSItem(std::uint32_t id) { removeFSItems({id}); }

void ContentIndex::removeFSItems(const std::vector<std::uint32_t>& ids) {
    if (ids.empty()) return;
    auto db = store();
    if (!db) return;

    // The subtrees, walked without recursion and with a guard against cycles: a
    // damaged or foreign file may list a folder inside itself.
    std::unordered_set<std::uint32_t> removed;
    std::vector<std::uint32_t> removedOrder;
    std::vector<std::uint32_t> removedFolders;
    std::unordered_map<std::uint32_t, std::unordered_set<std::uint32_t>> leavingParents;
    for (std::uint32_t id : ids) {
        if (id == 0 || removed.contains(id)) continue;
        const auto top = db->get<FSItem>(kItemGroup, std::to_string(id));
        if (!top) continue;  // already gone
        leavingParents[top->parentID].insert(id);
        std::vector<FSItem> stack{*top};
        while (!stack.empty()) {
            const FSItem item = std::move(stack.back());
            stack.pop_back();
            if (item.fsid == 0 || !removed.insert(item.fsid).second) continue;
            removedOrder.push_back(item.fsid);
            if (!item.isDirectory()) continue;
            removedFolders.push_back(item.fsid);
            for (std::uint32_t child : loadChildIds(item.fsid)) {
                if (removed.contains(child)) continue;
                if (auto record = db->get<FSItem>(kItemGroup, std::to_string(child))) stack.push_back(std::move(*record));
            }
        }
    }
    if (removedOrder.empty()) return;

    std::vector<std::string> deletions;
    deletions.reserve(removedOrder.size() + removedFolders.size());
    for (std::uint32_t id : removedOrder) deletions.push_back(SimpleLMDB::makeKey(kItemGroup, std::to_string(id)));
    // A removed folder's child list goes with it, so no list names a missing item.
    for (std::uint32_t id : removedFolders) deletions.push_back(SimpleLMDB::makeKey(kChildListGroup, std::to_string(id)));

    std::vector<lmdb::ValueGroupKey> items;
    std::vector<std::uint32_t> changedParents;
    for (const auto& [parentID, leaving] : leavingParents) {
        if (removed.contains(parentID)) continue;  // removed with its own folder
        std::vector<std::uint32_t> children = loadChildIds(parentID);
        std::erase_if(children, [&](std::uint32_t child) { return leaving.contains(child); });
        items.push_back({dataForSavingChildId(std::move(children)), kChildListGroup, std::to_string(parentID)});
        changedParents.push_back(parentID);
    }
    // An index without postings has no use for dead ids.
    if (documentInfo().lastIndexMode != ContentIndexMode::off) {
        std::vector<std::uint32_t> dead = loadDeadIds();
        dead.insert(dead.end(), removedOrder.begin(), removedOrder.end());
        const std::unordered_set<std::uint32_t> distinct(dead.begin(), dead.end());
        items.push_back({storePacked(std::vector<std::uint32_t>(distinct.begin(), distinct.end())), kDeadListGroup,
                         kDeadListKey});
    }
    db->update(deletions, items);

    for (std::uint32_t parentID : changedParents) forgetFolderContents(parentID);
    for (std::uint32_t folderID : removedFolders) forgetFolderContents(folderID);
    for (std::uint32_t id : removedOrder) run_.unsettled.erase(id);
}

void ContentIndex::purgeWordContainers() {
    try {
        const auto dead = loadDeadIds();
        if (dead.size() <= kPurgeThreshold) return;
        auto db = store();
        if (!db) return;
        LogFunc("Purging " + std::to_string(dead.size()) + " dead ids");
        const std::unordered_set<std::uint32_t> deadSet(dead.begin(), dead.end());

        std::vector<WordContainer> collected;
        collected.reserve(kPurgeFlushSize);
        platform::Data last;
        const std::string prefix(kWordGroup);
        while (auto batch = db->nextKeyValueBatch(last, prefix, kScanBatchSize)) {
            for (auto& [key, value] : *batch) {
                WordContainer container(key.substr(prefix.size()), std::move(value), false);
                container.remove(deadSet);
                collected.push_back(std::move(container));
                if (collected.size() == kPurgeFlushSize) {
                    write(collected, false);
                    collected.clear();  // keeps its storage for the next round
                }
            }
        }
        // The last batch and the emptied list go together: the ids are swept from
        // every posting once they leave the list, and a sweep cut short keeps them.
        auto items = postingItems(collected, false);
        items.push_back({platform::Data(), kDeadListGroup, kDeadListKey});
        db->put(items);
    } catch (const std::exception& failure) {
        showErrorAlertUnlessCancelled(errorFromException(failure));
    }
}

void ContentIndex::purge() {
    purgeWordContainers();
    auto db = store();
    if (!db) return;
    try {
        db->compact(localDBFile_);
    } catch (const std::exception& failure) {
        showErrorAlertUnlessCancelled(errorFromException(failure));
    }
}

}  // namespace corvix
