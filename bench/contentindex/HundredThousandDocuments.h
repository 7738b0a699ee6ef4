#pragma once
// The content index of 100,000 documents that the index benchmarks read: 1,000
// folders of 100 files, each file holding 50 distinct words drawn from a
// vocabulary of 100,000 with Zipf frequencies, so a few words are in almost
// every document and most are in a handful.

#include "Corvix/contentindex/ContentIndex.h"
#include "Corvix/contentindex/PackedIDList.h"

#include <lmdb.h>

#include <algorithm>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace benchindex {

inline constexpr int kFolders = 1000;
inline constexpr int kFilesPerFolder = 100;
inline constexpr int kVocabulary = 100000;
inline constexpr int kWordsPerDocument = 50;


inline std::string wordForRank(int rank) {
    std::string word;
    for (int value = rank + 26 * 26; value > 0; value /= 26) word.push_back(static_cast<char>('a' + value % 26));
    return word;
}

inline void check(int result, const char* what) {
    if (result != 0) throw std::runtime_error(std::string(what) + ": " + mdb_strerror(result));
}

// Fills the open-able index with the documents; `randomWords` gets 100,000 stored words drawn uniformly.
inline void buildIndex(corvix::ContentIndex& index, const std::vector<std::string>& vocabulary,
                       std::vector<std::string>& randomWords) {
    using corvix::ContentIndex;
    using corvix::SimpleLMDB;
    using corvix::WordContainer;
    index.open();
    auto store = index.store();
    std::mt19937_64 random(20240601);

    // Zipf(1) over the vocabulary by inverse transform on the cumulative weights.
    std::vector<double> cumulative(kVocabulary);
    double sum = 0;
    for (int rank = 0; rank < kVocabulary; ++rank) cumulative[rank] = (sum += 1.0 / (rank + 1));
    std::uniform_real_distribution<double> uniform(0, sum);

    // Ids as the counter would hand them out, stored once at the end: a write
    // transaction per id would make the set-up a matter of minutes.
    std::uint32_t lastID = 0;
    std::unordered_map<int, std::unique_ptr<WordContainer>> postings;
    for (int folderIndex = 0; folderIndex < kFolders; ++folderIndex) {
        ContentIndex::FSItem folderItem;
        folderItem.fsid = ++lastID;
        folderItem.type = ContentIndex::FSItem::types::directory;
        folderItem.name = "Folder " + std::to_string(folderIndex);
        std::vector<corvix::lmdb::ValueGroupKey> records{{folderItem.asData(), "F", std::to_string(folderItem.fsid)}};
        std::vector<std::uint32_t> children;
        for (int fileIndex = 0; fileIndex < kFilesPerFolder; ++fileIndex) {
            ContentIndex::FSItem item;
            item.fsid = ++lastID;
            item.parentID = folderItem.fsid;
            item.name = "Document " + std::to_string(fileIndex) + ".txt";
            item.size = 4096 + fileIndex;
            records.push_back({item.asData(), "F", std::to_string(item.fsid)});
            children.push_back(item.fsid);
            std::vector<int> ranks;
            while (ranks.size() < kWordsPerDocument) {
                const int rank = static_cast<int>(std::lower_bound(cumulative.begin(), cumulative.end(), uniform(random)) -
                                                  cumulative.begin());
                if (std::find(ranks.begin(), ranks.end(), std::min(rank, kVocabulary - 1)) == ranks.end()) {
                    ranks.push_back(std::min(rank, kVocabulary - 1));
                }
            }
            for (int rank : ranks) {
                auto& container = postings[rank];
                if (container) {
                    container->add(item.fsid, 1);
                } else {
                    container = std::make_unique<WordContainer>(vocabulary[rank], item.fsid, 2);
                }
            }
        }
        std::sort(children.begin(), children.end());
        records.push_back({corvix::packAscendingIDs(children), "C", std::to_string(folderItem.fsid)});
        store->put(records);
    }
    std::vector<corvix::lmdb::ValueGroupKey> words;
    for (auto& [rank, container] : postings) {
        words.push_back({container->dataToStore(), "W", container->word()});
        if (words.size() == 10000) {
            store->put(words);
            words.clear();
        }
    }
    store->put(words);
    store->put(lastID, "F", SimpleLMDB::kAutoIncrementKey);

    // Words drawn uniformly from those stored.
    std::vector<int> storedRanks;
    for (const auto& entry : postings) storedRanks.push_back(entry.first);
    std::uniform_int_distribution<std::size_t> pick(0, storedRanks.size() - 1);
    for (int i = 0; i < 100000; ++i) randomWords.push_back(vocabulary[storedRanks[pick(random)]]);
}

}  // namespace benchindex
