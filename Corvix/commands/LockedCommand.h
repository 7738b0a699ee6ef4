#pragma once
// The locked command: "locked" keeps the found items whose immutable flag is
// set, "not locked" those whose flag is not. An item whose flag cannot be read
// (gone, no permission, a file system that does not report it) is not locked.

#include "Corvix/Language/Command.h"
#include "Corvix/commands/ObservableCommand.h"

#include <optional>
#include <string>
#include <vector>

namespace corvix {

class LockedCommand final : public Command, public ObservableCommand {
public:
    explicit LockedCommand(bool inverted);

    bool inverted() const { return inverted_.get(); }
    void setInverted(bool inverted) { update(inverted_, inverted); }

    // "locked", or "not locked".
    std::string commandToString() const override;
    // "**locked**", "**not locked**".
    std::string commandExample() const override;
    CommandApplyResult commandImpApply(SearchResult& result, SearchDataSourceDelegate* feedback,
                                       const QueryContainer& query) override;
    bool commandSupportsBooleanCombination() const override { return true; }
    // Another locked command of the same form.
    bool isReplaceableWith(const Command& other) const override;
    std::shared_ptr<Command> copy() const override;
    std::optional<AvailableHelpFileNames> helpFileName() const override { return AvailableHelpFileNames::Locked; }
    std::string debugDescription() const override { return {}; }

    bool operator==(const LockedCommand& other) const { return inverted() == other.inverted(); }

private:
    Published<bool> inverted_;
};

class LockedCommandFactory final : public CommandFactory {
public:
    // locked, lockedExcluding.
    const std::vector<std::string>& commandNames() const override;
    // Always a command; inverted for lockedExcluding.
    std::shared_ptr<Command> create(const std::string& commandName, const std::vector<std::any>& args,
                                    const CommandFlags& flags) const override;
};

}  // namespace corvix
