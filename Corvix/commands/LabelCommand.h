#pragma once
// The tag command: keeps the found items that carry a tag ("tag red"), or in
// its excluding form those that do not ("not tag red"). The item's tags are
// read from the file system when it is tested (the "user.xdg.tags" attribute
// other Linux file managers keep); each tag is compared whole, without regard
// to case, so "red" is not found in "Reddish". Colour labels are tags of the
// colour names.

#include "Corvix/Language/Command.h"
#include "Corvix/Language/SentenceTemplate.h"
#include "Corvix/commands/ObservableCommand.h"

#include <optional>
#include <string>
#include <vector>

namespace corvix {

class LabelCommand final : public Command, public ObservableCommand {
public:
    LabelCommand(std::string labelName, bool notTag);

    const std::string& labelName() const { return labelName_.get(); }
    bool notTag() const { return notTag_.get(); }
    void setLabelName(std::string name) { update(labelName_, std::move(name)); }
    void setNotTag(bool notTag) { update(notTag_, notTag); }

    // "tag red", or "not tag red" for the excluding form (a name with blanks in quotes).
    std::string commandToString() const override;
    // "tag **red**", "not tag **red**".
    std::string commandExample() const override;
    // Whether one of the item's tags equals the name without regard to case; an
    // item whose tags cannot be read has none. An empty name is on no item.
    CommandApplyResult commandImpApply(SearchResult& result, SearchDataSourceDelegate* feedback,
                                       const QueryContainer& query) override;
    bool commandSupportsBooleanCombination() const override { return true; }
    // Another tag command with exactly the same name and form.
    bool isReplaceableWith(const Command& other) const override;
    std::shared_ptr<Command> copy() const override;
    std::optional<AvailableHelpFileNames> helpFileName() const override { return AvailableHelpFileNames::FileTags; }
    std::string debugDescription() const override { return {}; }

    bool operator==(const LabelCommand& other) const {
        return labelName() == other.labelName() && notTag() == other.notTag();
    }

private:
    Published<std::string> labelName_;
    Published<bool> notTag_;
};

class LabelCommandFactory final : public CommandFactory {
public:
    // label, labelExcluding.
    const std::vector<std::string>& commandNames() const override;
    // A tag command named by the first argument's lower-cased text (a
    // SentenceComponent); excluding for labelExcluding. None otherwise.
    std::shared_ptr<Command> create(const std::string& commandName, const std::vector<std::any>& args,
                                    const CommandFlags& flags) const override;

    // "~tagCompletor": the known tag (lower-cased) that completes the first token.
    static std::optional<std::string> autoCompletor(TokenSpan inputWords);
};

}  // namespace corvix
