// The listings of one index for the index viewer: every word, the documents of a
// word, every item name, and the paths of the items with one name. They read the
// store batch by batch and change nothing.

#include "Corvix/contentindex/ContentIndex.h"
#include "Corvix/core/Logger.h"

#include <algorithm>

namespace corvix {

namespace {

void logScanFailure(const char* function, const std::exception& error) {
    if (Logger::shouldLog.load(std::memory_order_relaxed)) logFunc(__FILE__, __LINE__, function, error.what());
}

}  // namespace

std::vector<std::string> ContentIndex::allWords() {
    Opened opened(*this);
    std::vector<std::string> words;
    if (auto db = store()) {
        try {
            db->keyValuesWith(kWordGroup, kScanBatchSize,
                              [&](const std::string& key, const platform::Data&) {
                if (!isMarkerKey(std::string_view(key).substr(1))) words.push_back(key.substr(1));
            });
        } catch (const std::exception& error) {
            logScanFailure("allWords()", error);
        }
    }
    return words;
}

std::vector<std::string> ContentIndex::findDocumentsForWord(const std::string& word) {
    std::vector<std::string> paths;
    auto container = findExact(word);
    if (!container) return paths;
    for (std::uint32_t id : container->documents()) {
        // A removed document has no record left and so no path: it is skipped.
        if (auto path = pathFor(id)) paths.push_back(std::move(*path));
    }
    return paths;
}

std::vector<std::string> ContentIndex::allFSItemNames() {
    Opened opened(*this);
    std::vector<std::string> names;
    if (auto db = store()) {
        try {
            db->keyValuesWith(kItemGroup, kScanBatchSize, [&](const std::string&, const platform::Data& value) {
                // The id counter shares the group and, like any damaged record, does not decode.
                if (auto item = FSItem::fromData(value)) names.push_back(std::move(item->name));
            });
        } catch (const std::exception& error) {
            logScanFailure("allFSItemNames()", error);
        }
    }
    return names;
}

std::vector<std::string> ContentIndex::pathsForFSItemName(const std::string& name) {
    Opened opened(*this);
    std::vector<std::string> paths;
    if (auto db = store()) {
        try {
            db->keyValuesWith(kItemGroup, kScanBatchSize, [&](const std::string&, const platform::Data& value) {
                auto item = FSItem::fromData(value);
                if (!item || item->name != name) return;
                if (auto path = pathFor(item->fsid)) paths.push_back(std::move(*path));
            });
        } catch (const std::exception& error) {
            logScanFailure("pathsForFSItemName(_:)", error);
        }
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

}  // namespace corvix
