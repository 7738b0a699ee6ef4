/*
 * Turns a script or Shortcut named in a query into a command that holds the target and its
 * argument tokens, and starts that target on request. scriptNameVariable finds the target and the
 * number of words it took, and create builds the command from such a target. Applying the command
 * to found items filters nothing; the work happens in run, which queues it on the main queue.
 */
#include "Corvix/commands/ScriptCommand.h"

#include "Corvix/Language/LanguageParse.h"
#include "Corvix/Language/QueryWord.h"
#include "Corvix/commands/FactoryArguments.h"
#include "Corvix/scripts/Scripter.h"
#include "platform/foundation/OperationQueue.h"

namespace corvix {

std::string TargetType::title() const { return kind == Kind::shortcut ? shortcutName : scriptCommandName(script); }

ScriptCommand::ScriptCommand(TargetType type, SentenceComponents varArg)
    : type_(std::move(type)), varArg_(std::move(varArg)) {}

std::string ScriptCommand::commandToString() const {
    if (type().kind == TargetType::Kind::shortcut) return "shortcut " + type().shortcutName;
    // The arguments as typed: quoted tokens in quotes again.
    std::string text = scriptCommandName(type().script) + " ";
    // The quotes are not part of a token's text, so wasInQuotes decides which helper writes it.
    for (std::size_t index = 0; index < varArg_.size(); ++index) {
        const auto& token = varArg_[index];
        if (index > 0) text += " ";
        text += token.wasInQuotes ? quotedQueryWord(token.textOriginalCase) : queryWord(token.textOriginalCase);
    }
    return text;
}

CommandApplyResult ScriptCommand::commandImpApply(SearchResult& result, SearchDataSourceDelegate* feedback,
                                                  const QueryContainer& query) {
    (void)result;
    (void)feedback;
    (void)query;
    return CommandApplyResult::accept;
}

// The targets are not compared: a command for one script can replace a command for another script
// or for a Shortcut.
bool ScriptCommand::isReplaceableWith(const Command& other) const {
    return dynamic_cast<const ScriptCommand*>(&other) != nullptr;
}

std::vector<std::string> ScriptCommand::arguments() const {
    std::vector<std::string> texts;
    texts.reserve(varArg_.size());
    // Whether a token was quoted is lost here; a quoted token of several words stays one argument.
    for (const auto& token : varArg_) texts.push_back(token.textOriginalCase);
    return texts;
}

void ScriptCommand::run(const std::vector<platform::URL>& targetFiles,
                        std::function<void(const std::string&)> shortcutNotFound) const {
    std::vector<std::string> files;
    files.reserve(targetFiles.size());
    for (const auto& url : targetFiles) files.push_back(url.path());
    // The closure owns copies of the target, paths and arguments, because it may run after this
    // command has been changed or destroyed.
    platform::OperationQueue::main().addOperation(
        [target = type(), files = std::move(files), args = arguments(), shortcutNotFound = std::move(shortcutNotFound)] {
            if (target.kind == TargetType::Kind::shortcut) {
                ShortcutsEventsHelper::shared().run(target.shortcutName, shortcutNotFound);
            } else {
                Scripter::shared().runScript(target.script, files, args);
            }
        });
}

const std::vector<std::string>& ScriptCommandFactory::commandNames() const {
    static const std::vector<std::string> names = {"scriptCommand"};
    return names;
}

std::shared_ptr<Command> ScriptCommandFactory::create(const std::string& commandName, const std::vector<std::any>& args,
                                                      const CommandFlags& flags) const {
    (void)commandName;
    (void)flags;
    const auto* target = argumentAt<TargetType>(args);
    if (target == nullptr) return nullptr;
    const auto* tokens = argumentAt<SentenceComponents>(args, 1);
    // Missing argument tokens are no failure: the command then has an empty list. Only a missing
    // target gives no command.
    return std::make_shared<ScriptCommand>(*target, tokens ? *tokens : SentenceComponents{});
}

std::optional<VariableParserResult> ScriptCommandFactory::scriptNameVariable(TokenSpan inputWords) {
    if (inputWords.empty()) return std::nullopt;
    const std::string& first = inputWords.front().textLowered;
    // This test comes before both lookups, so neither a script nor a Shortcut can claim the word.
    if (first == "mail") return std::nullopt;
    for (const auto& script : Scripter::shared().scripts()) {
        if (scriptCommandName(script) == first) return VariableParserResult(TargetType::scriptFile(script), 1);
    }
    for (const auto& name : ShortcutsEventsHelper::shared().shortcutNames()) {
        const auto words = SentenceComponent::parseWords(name, std::nullopt, false);
        // A name that yields no words has nothing to match against the input.
        if (words.empty()) continue;
        const auto compared = compare(inputWords, words);
        if (compared.kind == SentenceCompareResult::Kind::startsWith && compared.count >= 1) {
            // The list's order decides between several matches. For "music quiz now" and a
            // Shortcut "Music Quiz" the count is 2, which leaves "now" unread.
            return VariableParserResult(TargetType::shortcut(name), compared.count);
        }
    }
    return std::nullopt;
}

std::optional<std::string> ScriptCommandFactory::scriptNameCompletor(TokenSpan inputWords) {
    if (inputWords.empty()) return std::nullopt;
    std::vector<std::string> candidates;
    // Scripts go in first, so they come before Shortcuts here as they do in scriptNameVariable.
    for (const auto& script : Scripter::shared().scripts()) candidates.push_back(scriptCommandName(script));
    for (auto& name : ShortcutsEventsHelper::shared().shortcutNames()) candidates.push_back(std::move(name));
    return LanguageParse::possibleCompletion(inputWords.front().textLowered, candidates);
}

}  // namespace corvix
