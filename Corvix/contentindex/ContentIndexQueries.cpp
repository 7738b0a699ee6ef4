// The read side of one index for searches: the word lookup and the word search,
// the name search over every stored item, search results from stored records,
// and the children of a stored folder. Scans read batch by batch, holding the
// store's lock only while a batch is read.

#include "Corvix/Language/QueryContainer.h"
#include "Corvix/Language/UnicodeText.h"
#include "Corvix/contentindex/ContentIndex.h"
#include "Corvix/core/Logger.h"
#include "Corvix/search/SearchResult.h"
#include "Corvix/search/SearchResultsBucket.h"
#include "platform/foundation/Date.h"

#include <unordered_set>

namespace corvix {
namespace {

void logFailure(const char* function, const std::exception& error) {
    if (Logger::shouldLog.load(std::memory_order_relaxed)) logFunc(__FILE__, __LINE__, function, error.what());
}

// Seconds since 1970 of a stored date (seconds since 2001); an unsettled date is unknown.
std::int64_t unixSeconds(std::int32_t stored) {
    if (stored == ContentIndex::FSItem::kUnsettledDate) return 0;
    return static_cast<std::int64_t>(stored) + static_cast<std::int64_t>(platform::Date::kReferenceDateUnixSeconds);
}

// The name stage of the name search: whether every item passes (the query's or
// lets its commands stand without the name words), else none.
bool everyNamePasses(const QueryContainer& query) {
    if (query.commandsFoundInQuery.empty()) return false;
    if (query.includesORStatement()) {
        const auto& parts = query.searchWordParts();
        if (!parts.empty()) {
            const auto& last = parts.back();
            if (last.textLowered == "or" && !last.wasInQuotes && !last.isAfterAColon) return true;
        }
    }
    return query.booleanExpr.hasCommandUnderOr();
}

}  // namespace

std::vector<WordContainer> ContentIndex::findWordInWordContainers(const std::string& word, bool wholeWords) {
    std::vector<WordContainer> containers;
    auto db = store();
    if (!db) return containers;
    platform::Data last;
    try {
        while (auto batch = db->nextKeyValueBatch(last, kWordGroup, kScanBatchSize)) {
            for (auto& [key, value] : *batch) {
                const std::string_view stored = std::string_view(key).substr(1);
                if (stored == kWholeTextWordsKey) continue;
                const bool keep = wholeWords ? stored == word : stored.find(word) != std::string_view::npos;
                if (keep) containers.emplace_back(std::string(stored), std::move(value), false);
            }
        }
    } catch (const std::exception& error) {
        logFailure("findWordInWordContainers(_:wholeWords:)", error);
    }
    return containers;
}

std::unordered_set<std::string> ContentIndex::documentIDsToPaths(const std::vector<std::uint32_t>& ids) {
    std::unordered_set<std::string> paths;
    for (std::uint32_t id : ids) {
        if (auto path = pathFor(id)) paths.insert(std::move(*path));
    }
    return paths;
}

std::unordered_map<std::uint32_t, std::int64_t> ContentIndex::searchContentIDs(const std::vector<std::string>& forWords,
                                                                               const std::vector<std::string>& excluding,
                                                                               bool wholeWords, bool allWords) {
    std::unordered_map<std::uint32_t, SearchProgress> progress;
    // Each word's postings merged over the stored words that hold it; a document
    // listed under several keeps the count of the last.
    auto merge = [&](const std::string& word, bool isExcluded) {
        // The index keeps lower-cased words: a capitalised query word finds them too.
        const std::string folded = lowercased(word);
        if (folded.empty()) return;  // an empty word would hold every stored word
        std::unordered_map<std::uint32_t, std::uint16_t> merged;
        for (auto& container : findWordInWordContainers(folded, wholeWords)) {
            for (const auto& [id, count] : container.documentsAndUsage()) merged[id] = count;
        }
        for (const auto& [id, count] : merged) {
            auto& entry = progress[id];
            entry.documentID = id;
            entry.wordStatistics[word] = count;
            ++(isExcluded ? entry.excludingWords : entry.matchedWords);
        }
    };
    for (const auto& word : forWords) merge(word, false);
    for (const auto& word : excluding) merge(word, true);

    std::unordered_set<std::uint32_t> dead;
    try {
        for (std::uint32_t id : loadDeadIds()) dead.insert(id);
    } catch (const std::exception& error) {
        logFailure("searchContent(forWords:excluding:wholeWords:allWords:)", error);
    }
    const int wanted = static_cast<int>(forWords.size());
    std::unordered_map<std::uint32_t, std::int64_t> found;
    for (const auto& [id, entry] : progress) {
        const bool matches = allWords ? entry.matchedWords == wanted : entry.matchedWords > 0;
        if (!matches || entry.excludingWords != 0 || dead.contains(id)) continue;
        std::int64_t score = 0;
        for (const auto& [word, count] : entry.wordStatistics) score += count;
        found[id] = score;
    }
    return found;
}

std::unordered_map<std::string, std::int64_t> ContentIndex::searchContent(const std::vector<std::string>& forWords,
                                                                          const std::vector<std::string>& excluding,
                                                                          bool wholeWords, bool allWords) {
    std::unordered_map<std::string, std::int64_t> found;
    for (const auto& [id, score] : searchContentIDs(forWords, excluding, wholeWords, allWords)) {
        auto path = pathFor(id);
        if (!path) continue;  // a removed document
        found[std::move(*path)] = score;
    }
    return found;
}

std::unordered_set<std::uint32_t> ContentIndex::documentsWithWholeTextWords() {
    std::unordered_set<std::uint32_t> ids;
    if (auto container = findExact(kWholeTextWordsKey)) {
        for (std::uint32_t id : container->documents()) ids.insert(id);
    }
    return ids;
}

SearchResult ContentIndex::fsItemToSearchResult(const FSItem& item, const std::string& path) const {
    const bool directory = item.isDirectory();
    const std::uint64_t size = directory || item.size < 0 ? 0 : static_cast<std::uint64_t>(item.size);
    const std::int64_t created = directory ? 0 : unixSeconds(item.creationDate);
    const std::int64_t modified = directory ? 0 : unixSeconds(item.modificationDate);
    return SearchResult(SearchResultSupplier::CompactContentIndex, std::nullopt, path, directory, size, modified, created,
                        0, false, isTargetMounted());
}

void ContentIndex::searchForFSItemNames(const QueryContainer& query,
                                        const std::function<void(std::vector<SearchResult>)>& results) {
    LogFunc("name search of " + displayName() + " (" + localDBFile_.string() + ")");
    SearchResultsBucket bucket;
    const bool everyItem = everyNamePasses(query);
    auto passes = [&](const std::string& name) {
        if (everyItem) return true;
        if (query.commandsFoundInQuery.empty() && query.searchWords.empty()) return false;
        return query.fsItemNameStringIncludesWordsFromQuery(name, false);
    };
    if (auto db = store()) {
        platform::Data last;
        while (auto batch = db->nextKeyValueBatch(last, kItemGroup, kScanBatchSize)) {
            for (const auto& [key, value] : *batch) {
                // The id counter shares the group and, like a damaged record, does not decode.
                auto item = FSItem::fromData(value);
                if (!item || !passes(item->name)) continue;
                auto path = pathFor(item->fsid);
                if (!path) continue;
                bucket.add(fsItemToSearchResult(*item, *path));
                if (bucket.isTimeToEmpty()) results(bucket.empty());
            }
        }
    }
    results(bucket.empty());
    LogFunc("name search of " + displayName() + " done");
}

std::vector<platform::URL> ContentIndex::loadChildren(const platform::URL& directory) {
    Opened opened(*this);
    std::vector<platform::URL> children;
    const auto folder = findItem(directory);
    if (!folder) return children;
    for (std::uint32_t id : loadChildIds(folder->fsid)) {
        if (auto path = pathFor(id)) children.push_back(platform::URL::fileURL(*path));
    }
    return children;
}

std::string ContentIndex::displayTargetLocationDescription() const {
    const auto target = targetURL();
    if (!target) return "-";
    return target->path();
}

}  // namespace corvix
