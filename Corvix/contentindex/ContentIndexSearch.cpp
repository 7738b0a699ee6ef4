#include "Corvix/contentindex/ContentIndexSearch.h"

#include "Corvix/Language/QueryContainer.h"
#include "Corvix/commands/ContentSearchCommand.h"
#include "Corvix/contentindex/ContentIndex.h"
#include "Corvix/core/ActivityController.h"
#include "Corvix/core/ActivityItem.h"
#include "Corvix/core/Logger.h"
#include "Corvix/core/PreferenceKeys.h"
#include "Corvix/search/SearchLocation.h"
#include "Corvix/search/SearchManager.h"
#include "platform/foundation/MountTable.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>
#include <unordered_map>
#include <vector>

namespace corvix {
namespace {

std::vector<std::shared_ptr<CacheVC_IndexInterface>> servingIndexes(const QueryContainer& query) {
    if (!query.whereLocation()) return {};
    return query.whereLocation()->cachesForLocations();
}

std::string describe(const std::vector<std::shared_ptr<CacheVC_IndexInterface>>& indexes) {
    std::string text = "[";
    for (const auto& index : indexes) {
        if (text.size() > 1) text += ", ";
        text += index->displayName();
    }
    return text + "]";
}

// The word search of one open index for the command, by full path, with the
// name rule applied.
std::unordered_map<std::string, std::int64_t> wordHitsOf(ContentIndex& index, const QueryContainer& query,
                                                         const ContentSearchCommand& command) {
    auto found = index.searchContent(command.wordsToSearchFor(), command.wordsToExclude(), command.wholeWord(),
                                     command.allWords());
    std::erase_if(found, [&](const auto& hit) { return !ContentIndexSearch::contentHitPassesNameRule(query, hit.first); });
    return found;
}

// Whether the index's target lies inside one of the location's folders or holds one.
bool coversTheLocation(const ContentIndex& index, const QueryContainer& query) {
    const auto target = index.targetURL();
    if (!target || !query.whereLocation()) return false;
    for (const auto& folder : query.whereLocation()->disksForLocations()) {
        if (platform::pathIsInside(target->path(), folder.path()) || platform::pathIsInside(folder.path(), target->path())) {
            return true;
        }
    }
    return false;
}

// Whether the walk of the location lists the index's target: it holds a
// searched folder, or lies inside one with no mount point between them (the
// walk does not enter another file system mounted below its folder, so only
// the index finds what such a target holds).
bool walkReachesTheTarget(const ContentIndex& index, const QueryContainer& query) {
    const auto target = index.targetURL();
    if (!target || !query.whereLocation()) return false;
    char resolved[PATH_MAX];
    if (::realpath(target->path().c_str(), resolved) == nullptr) return false;
    const std::string top(resolved);
    const auto table = platform::MountTable::shared();
    for (const auto& folder : query.whereLocation()->disksForLocations()) {
        if (::realpath(folder.path().c_str(), resolved) == nullptr) continue;
        const std::string searched(resolved);
        if (platform::pathIsInside(searched, top)) return true;
        if (!platform::pathIsInside(top, searched)) continue;
        const bool mountBetween = table && std::any_of(table->entries().begin(), table->entries().end(), [&](const auto& entry) {
            return entry.mountPoint != searched && platform::pathIsInside(entry.mountPoint, searched) &&
                   platform::pathIsInside(top, entry.mountPoint);
        });
        if (!mountBetween) return true;
    }
    return false;
}

}  // namespace

void ContentIndexSearch::search(const QueryContainer& query, SearchDataSourceDelegate& handler) {
    if (!Preferences::boolean(Preferences::Keys::diskCatalogCaching)) return;
    // The content command's verdicts keep the indexes of the location open for
    // the search: opened here first, an index is opened once, and its
    // description (read at its first use) is read in the same opening.
    std::vector<std::unique_ptr<ContentIndex::Opened>> keptOpen;
    if (query.findCommand<ContentSearchCommand>()) {
        for (const auto& entry : servingIndexes(query)) {
            const auto index = std::dynamic_pointer_cast<ContentIndex>(entry);
            if (!index || !index->isTargetMounted() || !coversTheLocation(*index, query)) continue;
            try {
                keptOpen.push_back(std::make_unique<ContentIndex::Opened>(*index));
            } catch (const std::exception& error) {
                LogFunc(std::string("error: ") + error.what());
            }
        }
    }
    if (!query.searchWords.empty()) {
        std::vector<std::shared_ptr<ContentIndex>> indexes;
        std::vector<std::shared_ptr<CacheVC_IndexInterface>> listed;
        for (const auto& entry : servingIndexes(query)) {
            if (auto index = std::dynamic_pointer_cast<ContentIndex>(entry)) {
                indexes.push_back(std::move(index));
                listed.push_back(entry);
            }
        }
        LogFunc("cachesForLocations: " + describe(listed));
        // Where the content command decides the files itself, a name hit is only a name hit.
        const auto command = commandDecidesTheFiles(query, listed) ? nullptr : query.findCommand<ContentSearchCommand>();
        const bool walkedElsewhere = walkedElsewhere_ && walkedElsewhere_(query);
        for (const auto& index : indexes) {
            index->mirrorIfNeeded(false);
            // There is no sandbox here: resolving the bookmark is a look at the
            // disk that needs nothing of the main thread, so the search thread
            // does it itself rather than wait for the main queue.
            const bool mounted = index->isTargetMounted();
            if (mounted) index->resolveTargetBookmarkForSandbox(true);
            if (mounted && walkedElsewhere && walkReachesTheTarget(*index, query)) {
                index->scheduleRefreshIfNeeded();
                continue;
            }
            try {
                ContentIndex::Opened opened(*index);
                index->scheduleRefreshIfNeeded();
                // A name hit is a content match only when the index holds the
                // words for it too; the others are left for the content command to read.
                const auto wordHits = command && index->hasTextContent() ? wordHitsOf(*index, query, *command)
                                                                         : std::unordered_map<std::string, std::int64_t>{};
                index->searchForFSItemNames(query, [&](std::vector<SearchResult> batch) {
                    for (auto& result : batch) {
                        const auto hit = wordHits.find(result.path());
                        if (hit == wordHits.end() || result.isDirectory) continue;
                        result.matchedByIndexedWords = true;
                        result.contentSearchResultsRank = hit->second;
                        result.tryCollectSummaryLines = true;
                    }
                    handler.supplySearchResults(std::move(batch), *this);
                });
            } catch (const std::exception& error) {
                // One unreadable index leaves the others to be searched.
                LogFunc(std::string("error: ") + error.what());
            }
        }
    }
    searchContentIfNeeded(query, handler);
}

bool ContentIndexSearch::commandDecidesTheFiles(const QueryContainer& query,
                                                const std::vector<std::shared_ptr<CacheVC_IndexInterface>>& indexes) const {
    if (!decidedByTheCommand_ || !decidedByTheCommand_(query)) return false;
    // An index of a disk that is not there is the only source of its files.
    return std::all_of(indexes.begin(), indexes.end(), [](const auto& entry) {
        const auto index = std::dynamic_pointer_cast<ContentIndex>(entry);
        return !index || !index->hasTextContent() || index->isTargetMounted();
    });
}

bool ContentIndexSearch::contentHitPassesNameRule(const QueryContainer& query, const std::string& path) {
    if (!query.commandsFoundInQuery.empty()) {
        if (query.isORCommandSearch() || query.booleanExpr.hasCommandUnderOr()) return true;
        return query.fsItemNameStringIncludesWordsFromQuery(path, false);
    }
    if (query.searchWords.empty()) return false;
    return query.fsItemNameStringIncludesWordsFromQuery(path, false);
}

void ContentIndexSearch::searchContentIfNeeded(const QueryContainer& query, SearchDataSourceDelegate& handler) {
    const auto command = query.findCommand<ContentSearchCommand>();
    if (!command) return;
    const auto entries = servingIndexes(query);
    LogFunc("cachesForLocations: " + describe(entries));
    if (commandDecidesTheFiles(query, entries)) {
        // With nothing else to do here, this thread reads the postings the
        // command's first file would otherwise wait for.
        command->prepareIndexedVerdicts(query);
        return;
    }
    std::shared_ptr<ActivityItemCancelProtocol> cancelTarget;
    if (auto* manager = dynamic_cast<SearchManager*>(&handler)) cancelTarget = manager->weak_from_this().lock();
    const auto activity = ActivityItem::make(std::nullopt, "Searching Caches", "Searched", "",
                                             ActivityItem::Image::search, false, cancelTarget);
    const bool walkedElsewhere = walkedElsewhere_ && walkedElsewhere_(query);
    for (const auto& entry : entries) {
        if (handler.shouldStop()) break;
        auto index = std::dynamic_pointer_cast<ContentIndex>(entry);
        if (!index || !index->hasTextContent()) continue;
        // The command judges every file the walk hands over, from the index
        // where a file's record is current: postings of a file changed or
        // removed since would only bring back what it held then.
        if (walkedElsewhere && index->isTargetMounted() && walkReachesTheTarget(*index, query)) continue;
        try {
            ContentIndex::Opened opened(*index);
            std::vector<SearchResult> results;
            for (const auto& [path, score] : wordHitsOf(*index, query, *command)) {
                auto result = SearchResult::file(SearchResultSupplier::CompactContentIndex, path, true);
                result.contentSearchResultsRank = score;
                result.tryCollectSummaryLines = true;
                result.matchedByIndexedWords = true;
                results.push_back(std::move(result));
            }
            if (!results.empty()) handler.supplySearchResults(std::move(results), *this);
        } catch (const std::exception& error) {
            // An index that cannot be opened is passed over; the others still count.
            LogFunc(std::string("error: ") + error.what());
        }
    }
    ActivityController::shared().remove(activity);
}

}  // namespace corvix
