#include "Corvix/commands/KnownDirectoriesSearch.h"

#include "Corvix/Language/QueryContainer.h"
#include "Corvix/commands/KnownDirectoriesCommand.h"
#include "Corvix/search/DirectoryIterator.h"

#include <deque>
#include <optional>

namespace corvix {

namespace {

// The folder the query's remembered-folders command walks, if the query may reach it.
std::optional<std::string> walkedFolder(const QueryContainer& query, bool& shallow) {
    const auto command = query.findCommand<KnownDirectoriesCommand>();
    if (!command || !command->directory() || command->directory()->empty()) return std::nullopt;
    shallow = command->shallow();
    std::string folder = *command->directory();
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (!query.isInsideAllowedRoots(folder)) return std::nullopt;
    return folder;
}

}  // namespace

std::vector<platform::URL> KnownDirectoriesSearch::dataSourceLocations(const QueryContainer& query) {
    bool shallow = false;
    const auto folder = walkedFolder(query, shallow);
    if (!folder) return {};
    return {platform::URL::fileURL(*folder, true)};
}

void KnownDirectoriesSearch::search(const QueryContainer& query, SearchDataSourceDelegate& handler) {
    bool shallow = false;
    const auto folder = walkedFolder(query, shallow);
    if (!folder) return;
    // Only the command itself: a look into the folder, like opening it; a word
    // or a second command searches the whole tree.
    bool descend = true;
    if (query.commandsFoundInQueryForDisplay().size() < 2) descend = !query.searchWords.empty();
    if (shallow) descend = false;

    const DirectoryIterator::EntryTest visible = [](std::string_view name, bool) {
        return name.starts_with('.') ? DirectoryIterator::Need::skip : DirectoryIterator::Need::attributes;
    };
    DirectoryIterator iterator;
    std::deque<std::string> pending = {*folder};
    bool first = true;
    while (!pending.empty()) {
        if (handler.shouldStop()) return;
        const std::string path = std::move(pending.front());
        pending.pop_front();
        // The remembered folder may itself be a link to a folder; nothing below it is followed.
        const auto listing = iterator.filteredContentsOfDirectoryAtPath(path, visible, first);
        first = false;
        std::vector<SearchResult> batch;
        batch.reserve(listing.items.size());
        for (const auto& item : listing.items) {
            if (descend && item.isDirectory) pending.push_back(item.fullPath);
            batch.push_back(SearchResult::item(SearchResultSupplier::fileSystem, item, std::nullopt, true));
        }
        handler.supplySearchResults(std::move(batch), *this);
    }
}

}  // namespace corvix
