/*
 * Drops items by a substring test on the path of their containing folder. The factory hands the
 * typed token to the constructor, which resolves a "-key" text once; the per-item test, the
 * canonical text and the replacement check then all work on the stored result.
 */
#include "Corvix/commands/ExcludeFolderCommand.h"

#include "Corvix/Language/QueryWord.h"
#include "Corvix/Language/UnicodeText.h"
#include "Corvix/commands/FactoryArguments.h"
#include "Corvix/core/FSUtilities.h"
#include "Corvix/search/SearchResult.h"
#include "Corvix/stores/FavoriteFolders.h"

namespace corvix {

namespace {

std::string replacingFavoriteKey(std::string text) {
    if (!text.starts_with('-')) return text;
    const FavoriteFolders favorites;
    // The key is the text after the dash. When no favourite has it, the whole text is kept, dash
    // included, and is searched for literally.
    const auto found = favorites.keyFolderPairs.find(text.substr(1));
    if (found == favorites.keyFolderPairs.end()) return text;
    // The key names one folder: with the final "/" a sibling whose name merely
    // begins the same way ("Workshop" beside "Work") keeps its items.
    std::string path = found->second;
    if (!path.ends_with('/')) path += '/';
    return path;
}

}  // namespace

ExcludeFolderCommand::ExcludeFolderCommand(std::string text) : insidePath_(replacingFavoriteKey(std::move(text))) {}

// Writes the resolved path, so the canonical text of a "-key" command names the folder itself.
std::string ExcludeFolderCommand::commandToString() const { return "excluding folder " + quotedQueryWord(insidePath()); }

CommandApplyResult ExcludeFolderCommand::commandImpApply(SearchResult& result, SearchDataSourceDelegate* feedback,
                                                         const QueryContainer& query) {
    (void)feedback;
    (void)query;
    // An empty text would be found in every path.
    if (insidePath().empty()) return CommandApplyResult::accept;
    // The item's own name is cut off first, so with the text "test" the item "/a/test" stays,
    // while "/a/Test/x.txt" is tested as "/a/test/" and goes.
    std::string folder = lowercased(deletingLastPathComponent(result.path()));
    // Closes the last component, so that "/test/" also matches items lying directly in that
    // folder; a path already ending in "/" gets no second one.
    if (!folder.ends_with('/')) folder += '/';
    return folder.find(lowercased(insidePath())) != std::string::npos ? CommandApplyResult::exclude
                                                                      : CommandApplyResult::accept;
}

bool ExcludeFolderCommand::isReplaceableWith(const Command& other) const {
    const auto* exclude = dynamic_cast<const ExcludeFolderCommand*>(&other);
    return exclude != nullptr && exclude->insidePath() == insidePath();
}

const std::vector<std::string>& ExcludeFolderFactory::commandNames() const {
    static const std::vector<std::string> names = {"excludingFolder"};
    return names;
}

std::shared_ptr<Command> ExcludeFolderFactory::create(const std::string& commandName, const std::vector<std::any>& args,
                                                      const CommandFlags& flags) const {
    (void)commandName;
    (void)flags;
    const auto* token = argumentAt<SentenceComponent>(args);
    // An empty argument list or a first argument of another type yields null, and so no command.
    if (token == nullptr) return nullptr;
    return std::make_shared<ExcludeFolderCommand>(token->textOriginalCase);
}

}  // namespace corvix
