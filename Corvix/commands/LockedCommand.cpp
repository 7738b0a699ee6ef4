/*
 * Accepts or excludes a found item by its immutable flag, which is read when the item is tested
 * and not remembered. The factory turns the command name into the inverted flag, and the test, the
 * phrase and the replacement rule all follow from that flag.
 */
#include "Corvix/commands/LockedCommand.h"

#include "Corvix/search/SearchResult.h"
#include "platform/foundation/FileFlags.h"

namespace corvix {

LockedCommand::LockedCommand(bool inverted) : inverted_(inverted) {}

std::string LockedCommand::commandToString() const { return inverted() ? "not locked" : "locked"; }

std::string LockedCommand::commandExample() const { return "**" + commandToString() + "**"; }

CommandApplyResult LockedCommand::commandImpApply(SearchResult& result, SearchDataSourceDelegate* feedback,
                                                  const QueryContainer& query) {
    (void)feedback;
    (void)query;
    const bool locked = platform::isImmutable(result.path()).value_or(false);
    // Differing values accept: a locked item under "not locked" compares true with true and is
    // excluded, while an item with an unreadable flag compares false with true and is accepted.
    return locked != inverted() ? CommandApplyResult::accept : CommandApplyResult::exclude;
}

bool LockedCommand::isReplaceableWith(const Command& other) const {
    const auto* locked = dynamic_cast<const LockedCommand*>(&other);
    return locked != nullptr && locked->inverted() == inverted();
}

std::shared_ptr<Command> LockedCommand::copy() const { return std::make_shared<LockedCommand>(inverted()); }

const std::vector<std::string>& LockedCommandFactory::commandNames() const {
    static const std::vector<std::string> names = {"locked", "lockedExcluding"};
    return names;
}

std::shared_ptr<Command> LockedCommandFactory::create(const std::string& commandName, const std::vector<std::any>& args,
                                                      const CommandFlags& flags) const {
    (void)args;
    (void)flags;
    // No name is refused: whatever is not lockedExcluding gives the plain form.
    return std::make_shared<LockedCommand>(commandName == "lockedExcluding");
}

}  // namespace corvix
