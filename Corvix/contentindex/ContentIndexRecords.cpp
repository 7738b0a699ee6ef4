// The writers and readers of an index's record groups, the folder-contents cache
// and the exact word lookup.

#include "Corvix/contentindex/ContentIndex.h"
#include "Corvix/contentindex/PackedIDList.h"
#include "Corvix/core/NumberBuffer.h"

#include <algorithm>
#include <unordered_set>

namespace corvix {

namespace {

std::shared_ptr<SimpleLMDB> requireOpen(std::shared_ptr<SimpleLMDB> db) {
    if (!db) throw lmdb::LMDBError::storeNotOpen();
    return db;
}

}  // namespace

platform::Data ContentIndex::dataForSavingChildId(std::vector<std::uint32_t> ids) {
    // Writers append fresh, larger ids, so the list is ascending already; sorting
    // keeps a list from elsewhere from turning into negative differences.
    std::sort(ids.begin(), ids.end());
    return packAscendingIDs(ids);
}

void ContentIndex::forgetFolderContents(std::uint32_t folderID) {
    folderContentsCache_.access([folderID](FolderContentsCache& cache) {
        std::erase_if(cache, [folderID](const auto& entry) { return entry.first == folderID; });
    });
}

void ContentIndex::write(const FSItem& item) {
    const platform::Data record = item.asData();  // refuses what the format cannot hold, before anything is stored
    std::vector<std::uint32_t> ids = loadChildIds(item.parentID);
    ids.push_back(item.fsid);
    auto db = requireOpen(store());
    db->put(std::vector<lmdb::ValueGroupKey>{
        {record, kItemGroup, std::to_string(item.fsid)},
        {dataForSavingChildId(std::move(ids)), kChildListGroup, std::to_string(item.parentID)},
    });
    // After the write, so that a reader cannot cache the folder as it was before.
    // Files too: the parent's cached contents would otherwise miss the new item.
    forgetFolderContents(item.parentID);
}

std::vector<std::uint32_t> ContentIndex::loadChildIds(std::uint32_t id) {
    auto db = store();
    if (!db) return {};
    const auto stored = db->get<platform::Data>(kChildListGroup, std::to_string(id));
    std::vector<std::uint32_t> ids;
    if (stored) unpackAscendingIDs(*stored, ids);
    return ids;
}

void ContentIndex::saveChildIds(std::uint32_t id, std::vector<std::uint32_t> ids) {
    auto db = requireOpen(store());
    db->put(dataForSavingChildId(std::move(ids)), kChildListGroup, std::to_string(id));
    forgetFolderContents(id);
}

void ContentIndex::saveDeadIds(const std::vector<std::uint32_t>& ids) {
    auto db = requireOpen(store());
    const std::unordered_set<std::uint32_t> distinct(ids.begin(), ids.end());
    const std::vector<std::uint32_t> list(distinct.begin(), distinct.end());
    db->put(storePacked(list), kDeadListGroup, kDeadListKey);
}

std::vector<std::uint32_t> ContentIndex::loadDeadIds() {
    auto db = store();
    if (!db) return {};
    const auto stored = db->get<platform::Data>(kDeadListGroup, kDeadListKey);
    return stored ? unpackStored(*stored) : std::vector<std::uint32_t>{};
}

std::shared_ptr<const ContentIndex::FolderContents> ContentIndex::loadFolderContents(std::uint32_t folderID) {
    return folderContentsCache_.access([&](FolderContentsCache& cache) -> std::shared_ptr<const FolderContents> {
        auto cached = std::find_if(cache.begin(), cache.end(), [folderID](const auto& entry) { return entry.first == folderID; });
        if (cached != cache.end()) {
            if (cached != cache.begin()) std::iter_swap(cached, cache.begin());
            return cache.front().second;
        }

        const std::vector<std::uint32_t> childIDs = loadChildIds(folderID);  // throws: nothing cached
        auto contents = std::make_shared<FolderContents>();
        if (auto db = store()) {
            for (std::uint32_t childID : childIDs) {
                std::optional<FSItem> child;
                try {
                    child = db->get<FSItem>(kItemGroup, std::to_string(childID));
                } catch (const lmdb::LMDBError&) {
                    continue;  // an unreadable child is left out, the others still count
                }
                if (child) contents->emplace(child->name, std::move(*child));  // keeps the first of a name
            }
        }
        if (cache.size() >= kFolderContentsCacheCapacity) cache.pop_back();
        cache.emplace_back(folderID, contents);
        return contents;
    });
}

std::vector<std::uint32_t> ContentIndex::cachedFolderIDs() const {
    return folderContentsCache_.access([](const FolderContentsCache& cache) {
        std::vector<std::uint32_t> ids;
        for (const auto& entry : cache) ids.push_back(entry.first);
        return ids;
    });
}

std::optional<WordContainer> ContentIndex::findExact(const std::string& word) {
    auto db = store();
    if (!db) return std::nullopt;
    try {
        auto stored = db->get<platform::Data>(kWordGroup, word);
        if (!stored) return std::nullopt;
        return WordContainer(word, std::move(*stored), true);
    } catch (const lmdb::LMDBError&) {
        return std::nullopt;
    }
}

}  // namespace corvix
