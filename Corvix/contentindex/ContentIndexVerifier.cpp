/*
 * Decides whether an index file can be relied on, in stages that build on each other. A child
 * process reads the pages, then the item records are decoded into a map from id to parent, and
 * that map serves to follow every parent chain and to look up the ids in the child lists. The
 * first broken rule is thrown as a Problem out of the scan callbacks and comes back as a sentence.
 */
#include "Corvix/contentindex/ContentIndexVerifier.h"

#include "Corvix/contentindex/ContentIndex.h"
#include "Corvix/contentindex/IndexFileCheck.h"
#include "Corvix/contentindex/PackedIDList.h"

#include <charconv>
#include <unordered_map>

namespace corvix {

namespace {

// The whole key must be one decimal number that fits 32 bits: "12" gives 12, while "12a" (digits
// stop early) and "4294967296" (out of range) give none.
std::optional<std::uint32_t> idOfKey(std::string_view key) {
    std::uint32_t id = 0;
    const auto* end = key.data() + key.size();
    const auto [last, error] = std::from_chars(key.data(), end, id);
    if (error != std::errc() || last != end || key.empty()) return std::nullopt;
    return id;
}

template <class Handler>
void scanGroup(const lmdb::Database& database, std::string_view group, Handler&& handler) {
    // Carries the position from one batch to the next, so it must live outside the loop.
    platform::Data last;
    lmdb::KeyValueBatch batch;
    while (database.nextKeyValueBatch(last, lmdb::bytesOf(group), ContentIndex::kScanBatchSize, batch)) {
        // The handler gets the key without its group prefix, as a view into the batch: it must not
        // keep it after it returns.
        for (const auto& [key, value] : batch) handler(std::string_view(key).substr(group.size()), value);
    }
}

struct Problem {
    std::string text;
};

}  // namespace

std::optional<std::string> problemInIndexFile(const std::filesystem::path& file) {
    // Its records are read here, in this process: its pages are read through in
    // a child first.
    const auto pages = checkIndexFileInChild(file);
    if (pages.verdict == IndexFileCheck::Verdict::damaged) return "The index file is damaged: " + pages.description + ".";
    // A timeout lands here too: the file is refused, but not called damaged, since nothing was
    // proved.
    if (pages.verdict != IndexFileCheck::Verdict::sound) return "The index file could not be checked: " + pages.description + ".";
    try {
        auto environment = lmdb::Environment::open(
            file.string(),
            lmdb::Environment::Flags::readOnly | lmdb::Environment::Flags::noLock | lmdb::Environment::Flags::noSubDir,
            SimpleLMDB::kMaxDBs, std::nullopt, SimpleLMDB::kMapSize);
        auto database = environment->openDatabase(std::string(SimpleLMDB::kDatabaseName), {});

        std::unordered_map<std::uint32_t, std::uint32_t> parents;  // id -> parent id
        scanGroup(*database, ContentIndex::kItemGroup, [&](std::string_view key, const platform::Data& value) {
            // This key shares the group but is no item record, so the rules below must not be
            // applied to it.
            if (key == SimpleLMDB::kAutoIncrementKey) return;
            const auto id = idOfKey(key);
            const auto item = ContentIndexFSItem::fromData(value);
            if (!id || !item) throw Problem{"an item record does not read"};
            if (item->fsid != *id) throw Problem{"an item record is stored under another id"};
            if (!ContentIndexFSItem::isSafeName(item->name)) throw Problem{"an item name leaves its folder"};
            parents.emplace(*id, item->parentID);
        });

        // Every chain of parents must reach the top; a chain seen to do so is
        // remembered, so each record is walked once.
        std::unordered_map<std::uint32_t, bool> reachesTop;
        for (const auto& [first, unused] : parents) {
            std::vector<std::uint32_t> chain;
            std::uint32_t current = first;
            // With records 5 -> 3, 3 -> 1 and 1 -> 0, starting at 5 collects 5, 3, 1 and stops at
            // 0; a later start at 3 stops at once. Id 0 is the top and needs no record.
            while (current != 0 && !reachesTop.contains(current)) {
                const auto parent = parents.find(current);
                if (parent == parents.end()) throw Problem{"an item's folder is missing"};
                // A chain without a repeat cannot hold more ids than there are records. With only
                // 4 -> 6 and 6 -> 4 it grows to 4, 6, 4, and three ids against two records end the
                // walk.
                if (chain.size() > parents.size()) throw Problem{"the folders of an item form a cycle"};
                chain.push_back(current);
                current = parent->second;
            }
            for (std::uint32_t id : chain) reachesTop[id] = true;
        }

        std::vector<std::uint32_t> children;
        scanGroup(*database, ContentIndex::kChildListGroup, [&](std::string_view key, const platform::Data& value) {
            if (!idOfKey(key)) throw Problem{"a child list is stored under a bad key"};
            // An empty value passes as a folder without children and is not decoded.
            if (value.empty()) return;
            if (!unpackAscendingIDs(value, children)) throw Problem{"a child list does not read"};
            for (std::uint32_t child : children) {
                // Needs the complete map, so the item scan has to come first.
                if (!parents.contains(child)) throw Problem{"a child list names a missing item"};
            }
        });
        return std::nullopt;
    } catch (const Problem& problem) {
        return "The index file is damaged: " + problem.text + ".";
    } catch (const lmdb::LMDBError& error) {
        return std::string("The file is no readable index file: ") + error.what();
    }
}

}  // namespace corvix
