#pragma once
// The kind command: keeps the found items of one kind ("is pdf", "is image").
// "file" and "folder" decide by the item's directory flag alone; a kind word
// of the table passes items whose MIME type (or a type it inherits from)
// matches that row; any item not yet passed still passes when its kind text
// or its extension's type information mentions the word.

#include "Corvix/Language/Command.h"
#include "Corvix/Language/SentenceTemplate.h"
#include "Corvix/commands/ObservableCommand.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvix {

class UTICommand final : public Command, public ObservableCommand {
public:
    // Kind word -> the MIME type patterns ("image/*") whose types are of that
    // kind. Built once on first use, read-only afterwards; any thread. No kind
    // word begins another.
    static const std::map<std::string, std::vector<std::string>>& specialCaseToUTI();
    // The kind words in the order of the user's locale (the editor's menu).
    static std::vector<std::string> sortedKindWords();

    explicit UTICommand(std::string wantedUTI);

    const std::string& wantedUTI() const { return wantedUTI_.get(); }
    void setWantedUTI(std::string word) { update(wantedUTI_, std::move(word)); }

    // "is pdf".
    std::string commandToString() const override;
    // "is **pdf**".
    std::string commandExample() const override;
    CommandApplyResult commandImpApply(SearchResult& result, SearchDataSourceDelegate* feedback,
                                       const QueryContainer& query) override;
    bool commandSupportsBooleanCombination() const override { return true; }
    // Another kind command with exactly the same word.
    bool isReplaceableWith(const Command& other) const override;
    std::shared_ptr<Command> copy() const override;
    std::optional<AvailableHelpFileNames> helpFileName() const override { return AvailableHelpFileNames::Kind; }
    std::string debugDescription() const override { return {}; }

    bool operator==(const UTICommand& other) const { return wantedUTI() == other.wantedUTI(); }

private:
    Published<std::string> wantedUTI_;
};

class UTICommandFactory final : public CommandFactory {
public:
    // uti.
    const std::vector<std::string>& commandNames() const override;
    // A kind command of the first argument (a String); none otherwise.
    std::shared_ptr<Command> create(const std::string& commandName, const std::vector<std::any>& args,
                                    const CommandFlags& flags) const override;

    // "~uti": the first token's lower-cased text, unless it is "folder" or
    // "content", or the beginning of a longer kind word that is no kind word itself.
    static std::optional<VariableParserResult> utiVariable(TokenSpan words);
    // "~utiCompletor": the first kind word, in sorted order, that completes the first token.
    static std::optional<std::string> autoCompletor(TokenSpan input);
};

}  // namespace corvix
