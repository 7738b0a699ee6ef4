#pragma once
// The script command: ": resizephotos small" names a user script of the
// scripts folder by its command name, with optional argument words; ":
// shortcut Music Quiz" names a Shortcut (an executable of the scripts folder's
// "Shortcuts" folder). A query holding it is no search: the search window runs
// the script on its selected items instead (run(targetFiles:)).
//
// Only the search window runs it, and only after asking when the query came
// from a link or the command line; a peer's query never runs one (the parsed
// query carries its origin for that).

#include "Corvix/Language/Command.h"
#include "Corvix/Language/SentenceTemplate.h"
#include "Corvix/commands/ObservableCommand.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace corvix {

// What a script command runs.
struct TargetType {
    enum class Kind {
        appleScript,  // a file of the scripts folder, of whatever kind the runner knows
        shortcut,     // a Shortcut by its name as listed
    };
    Kind kind = Kind::appleScript;
    std::filesystem::path script;  // appleScript
    std::string shortcutName;      // shortcut

    static TargetType scriptFile(std::filesystem::path file) { return {Kind::appleScript, std::move(file), {}}; }
    static TargetType shortcut(std::string name) { return {Kind::shortcut, {}, std::move(name)}; }
    // The Shortcut's name, or the script's command name.
    std::string title() const;
    bool operator==(const TargetType&) const = default;
};

class ScriptCommand final : public Command, public ObservableCommand {
public:
    static constexpr std::string_view kRowLabel = "Run";
    static constexpr std::string_view kShortcutsSection = "Shortcuts";
    static constexpr std::string_view kScriptsSection = "Scripts";
    static constexpr std::string_view kArgumentsTitle = "Arguments";

    ScriptCommand(TargetType type, SentenceComponents varArg);

    const TargetType& type() const { return type_.get(); }
    void setType(TargetType type) { update(type_, std::move(type)); }
    Published<TargetType>& typePublisher() { return type_; }
    // The extra arguments as query tokens.
    const SentenceComponents& varArg() const { return varArg_; }
    void setVarArg(SentenceComponents varArg) { varArg_ = std::move(varArg); }

    // A script: its command name, a blank and the arguments as typed (quoted
    // tokens in quotes); a Shortcut: "shortcut " and its name.
    std::string commandToString() const override;
    std::string commandExample() const override { return "shortcut \"music quiz\""; }
    // Every item: the command filters nothing.
    CommandApplyResult commandImpApply(SearchResult& result, SearchDataSourceDelegate* feedback,
                                       const QueryContainer& query) override;
    bool commandStopsWordBasedSearches() const override { return true; }
    bool isReplaceableWith(const Command& other) const override;
    std::shared_ptr<Command> copy() const override { return std::make_shared<ScriptCommand>(type(), varArg()); }
    std::optional<AvailableHelpFileNames> helpFileName() const override { return AvailableHelpFileNames::Scripts; }
    std::string debugDescription() const override { return "ScriptCommand " + commandToString(); }

    // The arguments handed to a script: each argument token's text as typed.
    std::vector<std::string> arguments() const;
    // Runs the target on the files from the main queue and returns at once: a
    // script gets the files' paths and the arguments; a Shortcut runs with no
    // input. `shortcutNotFound` (main queue) when no Shortcut of the name exists.
    void run(const std::vector<platform::URL>& targetFiles,
             std::function<void(const std::string&)> shortcutNotFound = nullptr) const;

private:
    Published<TargetType> type_;
    SentenceComponents varArg_;
};

class ScriptCommandFactory final : public CommandFactory {
public:
    // scriptCommand.
    const std::vector<std::string>& commandNames() const override;
    // args[0] a TargetType, args[1] (optional) the argument tokens.
    std::shared_ptr<Command> create(const std::string& commandName, const std::vector<std::any>& args,
                                    const CommandFlags& flags) const override;

    // "~scriptName": a script whose command name is the first token (one token),
    // else the first Shortcut whose words the input begins with. Never after
    // the word "mail".
    static std::optional<VariableParserResult> scriptNameVariable(TokenSpan inputWords);
    // The first script command name or Shortcut name that continues the first token.
    static std::optional<std::string> scriptNameCompletor(TokenSpan inputWords);
};

}  // namespace corvix
