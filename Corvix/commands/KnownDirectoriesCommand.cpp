/*
 * Makes a remembered folder usable in a query: the command filters no items itself but supplies a
 * KnownDirectoriesSearch as a data source. The factory looks a typed word up among the keys of
 * FavoriteFolders and hands the pair it finds to create(), which keeps both folder and key. The
 * key is what commandToString() writes, so a command without one has an empty text. setDirectory()
 * therefore looks the key up again whenever the folder changes.
 */
#include "Corvix/commands/KnownDirectoriesCommand.h"

#include "Corvix/Language/LanguageParse.h"
#include "Corvix/Language/QueryWord.h"
#include "Corvix/Language/UnicodeText.h"
#include "Corvix/commands/FactoryArguments.h"
#include "Corvix/commands/KnownDirectoriesSearch.h"
#include "Corvix/stores/FavoriteFolders.h"

namespace corvix {

KnownDirectoriesCommand::KnownDirectoriesCommand(std::optional<std::string> directory, bool shallow,
                                                 std::optional<std::string> key)
    : directory_(std::move(directory)),
      shallow_(shallow),
      key_(std::move(key)),
      knownDirectoriesSearch_(std::make_shared<KnownDirectoriesSearch>()) {}

KnownDirectoriesCommand::~KnownDirectoriesCommand() = default;

void KnownDirectoriesCommand::setDirectory(std::optional<std::string> directory) {
    // The key is looked up before `directory` is moved into the field below. When several keys
    // hold the same path the first one wins; a path under no key, or no folder at all, clears the
    // key.
    std::optional<std::string> key;
    if (directory) {
        for (const auto& [storedKey, path] : FavoriteFolders().keyFolderPairs) {
            if (path == *directory) {
                key = storedKey;
                break;
            }
        }
    }
    update(directory_, std::move(directory));
    key_ = std::move(key);
}

std::string KnownDirectoriesCommand::commandToString() const {
    if (!key_) return {};
    // A shallow command with the key "work" gives "remembered shallow work".
    return std::string(shallow() ? "remembered shallow " : "remembered ") + queryWord(*key_);
}

CommandApplyResult KnownDirectoriesCommand::commandImpApply(SearchResult& result, SearchDataSourceDelegate* feedback,
                                                            const QueryContainer& query) {
    (void)result;
    (void)feedback;
    (void)query;
    return CommandApplyResult::accept;
}

void KnownDirectoriesCommand::commandImpQuerySearchArguments(QuerySearchArguments& arguments) const {
    arguments.checkPathForResults = false;
}

std::vector<std::shared_ptr<SearchDataSource>> KnownDirectoriesCommand::suppliedDataSources() const {
    // Each call hands out the same search object, shared with this command; a copy() gets its own
    // from the constructor.
    return {knownDirectoriesSearch_};
}

// Unlike the inside command, the folder and depth do not count: one command of this type can
// replace another.
bool KnownDirectoriesCommand::isReplaceableWith(const Command& other) const {
    return dynamic_cast<const KnownDirectoriesCommand*>(&other) != nullptr;
}

std::shared_ptr<Command> KnownDirectoriesCommand::copy() const {
    // A folder emptied in the editor stays empty: the copy's walk lists nothing.
    return std::make_shared<KnownDirectoriesCommand>(directory(), shallow(), key_);
}

const std::vector<std::string>& KnownDirectoriesFactory::commandNames() const {
    static const std::vector<std::string> names = {"remembered", "rememberedShallow"};
    return names;
}

std::shared_ptr<Command> KnownDirectoriesFactory::create(const std::string& commandName, const std::vector<std::any>& args,
                                                         const CommandFlags& flags) const {
    (void)flags;
    if (args.empty() || (commandName != "remembered" && commandName != "rememberedShallow")) return nullptr;
    const bool shallow = commandName == "rememberedShallow";
    // A RememberedFolder brings its key along; the plain path accepted below has none, so that
    // command's text stays empty until setDirectory() finds one.
    if (const auto* folder = argumentAt<RememberedFolder>(args)) {
        return std::make_shared<KnownDirectoriesCommand>(folder->path, shallow, folder->key);
    }
    if (const auto* path = argumentAt<std::string>(args)) {
        return std::make_shared<KnownDirectoriesCommand>(*path, shallow);
    }
    return nullptr;
}

std::optional<VariableParserResult> KnownDirectoriesFactory::rememberedVariable(TokenSpan words) {
    if (words.empty()) return std::nullopt;
    const std::string& typed = words.front().textLowered;
    for (const auto& [key, path] : FavoriteFolders().keyFolderPairs) {
        // Only the key is lowercased here, as the typed word already is: "work" finds the key
        // "Work", and the result keeps the stored spelling. The 1 is the single word used, so a
        // key is matched against the first word alone.
        if (lowercased(key) == typed) return VariableParserResult(RememberedFolder{key, path}, 1);
    }
    return std::nullopt;
}

std::optional<std::string> KnownDirectoriesFactory::autoCompletor(TokenSpan input) {
    if (input.empty()) return std::nullopt;
    // "shallow" is offered beside the keys, since it may follow "remembered" in the command's
    // text.
    std::vector<std::string> candidates = {"shallow"};
    for (auto& key : FavoriteFolders().folderNames()) candidates.push_back(std::move(key));
    // Keys are found without regard to case, so they are completed so too.
    return LanguageParse::possibleCompletion(input.front().textLowered, candidates);
}

}  // namespace corvix
