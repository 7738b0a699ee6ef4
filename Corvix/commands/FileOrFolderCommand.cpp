/*
 * Sorts found items into files and folders by the directory flag of the result and keeps the kind
 * the command holds. The factory picks that kind from the command name alone.
 */
#include "Corvix/commands/FileOrFolderCommand.h"

#include "Corvix/search/SearchResult.h"

namespace corvix {

CommandApplyResult FileOrFolderCommand::commandImpApply(SearchResult& result, SearchDataSourceDelegate* feedback,
                                                        const QueryContainer& query) {
    (void)feedback;
    (void)query;
    if (result.isDirectory) {
        // Must come before the kind is compared: "/Tools/Demo.app" as a directory then fails both
        // "is file" and "is folder".
        if (result.path().ends_with(".app")) return CommandApplyResult::exclude;  // a bundle is neither
        return type() == FileOrFolderType::folder ? CommandApplyResult::accept : CommandApplyResult::exclude;
    }
    // Only non-directories get here, so a plain file whose name ends in ".app" still counts as a
    // file.
    return type() == FileOrFolderType::file ? CommandApplyResult::accept : CommandApplyResult::exclude;
}

const std::vector<std::string>& FileOrFolderCommandFactry::commandNames() const {
    static const std::vector<std::string> names = {"isFile", "isFolder"};
    return names;
}

std::shared_ptr<Command> FileOrFolderCommandFactry::create(const std::string& commandName, const std::vector<std::any>& args,
                                                           const CommandFlags& flags) const {
    (void)args;
    (void)flags;
    if (commandName == "isFile") return std::make_shared<FileOrFolderCommand>(FileOrFolderType::file);
    if (commandName == "isFolder") return std::make_shared<FileOrFolderCommand>(FileOrFolderType::folder);
    return nullptr;
}

}  // namespace corvix
