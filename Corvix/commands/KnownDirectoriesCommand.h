#pragma once
// The remembered-folders command: "remembered work" (or just "work", when work
// is one of the user's favourite folder keys) searches that folder by walking
// it instead of running the usual engines; "remembered shallow work" lists only
// the folder's own items. The query's words and other commands then filter
// what the walk lists.
//
// The "~remembered" variable turns a typed key into the folder (keys compare
// without regard to case); the command holds the folder, the key it was named
// by, and the shallow flag, and supplies its own KnownDirectoriesSearch while
// switching the word-based engines off.

#include "Corvix/Language/Command.h"
#include "Corvix/Language/SentenceTemplate.h"
#include "Corvix/commands/ObservableCommand.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvix {

class KnownDirectoriesSearch;

// The value of the "~remembered" variable: a favourite folder and its key as stored.
struct RememberedFolder {
    std::string key;
    std::string path;
};

class KnownDirectoriesCommand final : public Command, public ObservableCommand {
public:
    static constexpr std::string_view kRowLabel = "Known Directory";
    static constexpr std::string_view kRowPlaceholder = "Name";
    static constexpr std::string_view kDeepChoice = "Sub Folders";
    static constexpr std::string_view kShallowChoice = "Top Level Only";

    // `key`: the favourite-folder key the folder was named by, which the
    // canonical text writes; none for a command made from a bare path. A
    // command without a directory lists nothing.
    KnownDirectoriesCommand(std::optional<std::string> directory, bool shallow,
                            std::optional<std::string> key = std::nullopt);
    ~KnownDirectoriesCommand() override;

    // The folder's path; none once the editor's field was emptied.
    const std::optional<std::string>& directory() const { return directory_.get(); }
    // An edit (main thread). The key follows: the favourite key of the new
    // folder (read afresh), else none.
    void setDirectory(std::optional<std::string> directory);
    Published<std::optional<std::string>>& directoryPublisher() { return directory_; }
    bool shallow() const { return shallow_.get(); }
    void setShallow(bool shallow) { update(shallow_, shallow); }
    Published<bool>& shallowPublisher() { return shallow_; }
    const std::optional<std::string>& key() const { return key_; }

    // "remembered work", "remembered shallow work"; empty without a key (no
    // phrase names a folder by its path).
    std::string commandToString() const override;
    std::string commandExample() const override { return {}; }
    // accept: the walk lists only what belongs to the folder.
    CommandApplyResult commandImpApply(SearchResult& result, SearchDataSourceDelegate* feedback,
                                       const QueryContainer& query) override;
    // Items listed from the folder need not lie in the search location.
    void commandImpQuerySearchArguments(QuerySearchArguments& arguments) const override;
    bool commandStopsWordBasedSearches() const override { return true; }
    // The command's own walk, the same object at every call.
    std::vector<std::shared_ptr<SearchDataSource>> suppliedDataSources() const override;
    // Any other remembered-folders command, whatever its folder or flag.
    bool isReplaceableWith(const Command& other) const override;
    // Same folder, flag and key; a search object of its own.
    std::shared_ptr<Command> copy() const override;
    std::optional<AvailableHelpFileNames> helpFileName() const override { return std::nullopt; }
    std::string debugDescription() const override { return {}; }

    bool operator==(const KnownDirectoriesCommand& other) const {
        return directory() == other.directory() && shallow() == other.shallow() && key() == other.key();
    }

private:
    Published<std::optional<std::string>> directory_;
    Published<bool> shallow_;
    std::optional<std::string> key_;
    std::shared_ptr<KnownDirectoriesSearch> knownDirectoriesSearch_;
};

class KnownDirectoriesFactory final : public CommandFactory {
public:
    // remembered, rememberedShallow.
    const std::vector<std::string>& commandNames() const override;
    // A command of the first argument, a RememberedFolder or a folder path
    // (String); shallow for rememberedShallow. None for another name or argument.
    std::shared_ptr<Command> create(const std::string& commandName, const std::vector<std::any>& args,
                                    const CommandFlags& flags) const override;

    // "~remembered": the favourite folder (RememberedFolder) whose key equals
    // the first token without regard to case, the first in key order; the
    // folders are read afresh on every call. Any thread.
    static std::optional<VariableParserResult> rememberedVariable(TokenSpan words);
    // Its completor: "shallow", then the favourite keys in the table's order,
    // the first that completes the first token.
    static std::optional<std::string> autoCompletor(TokenSpan input);
};

}  // namespace corvix
