/*
 * Provides a stateless modifier that accepts each item it is handed, so a query is affected by the
 * modifier's presence and not by its verdict. The factory answers to "exact" and ignores arguments
 * and flags.
 */
#include "Corvix/commands/ExactNameCommand.h"

namespace corvix {

CommandApplyResult ExactNameCommand::commandImpApply(SearchResult& result, SearchDataSourceDelegate* feedback,
                                                     const QueryContainer& query) {
    (void)result;
    (void)feedback;
    (void)query;
    return CommandApplyResult::accept;
}

bool ExactNameCommand::isReplaceableWith(const Command& other) const {
    // The class is final, so the cast succeeds for this modifier alone; with no state held,
    // replacing one by another loses nothing.
    return dynamic_cast<const ExactNameCommand*>(&other) != nullptr;
}

std::shared_ptr<Command> ExactNameCommand::copy() const { return std::make_shared<ExactNameCommand>(); }

const std::vector<std::string>& ExactNameCommandFactory::commandNames() const {
    static const std::vector<std::string> names = {"exact"};
    return names;
}

std::shared_ptr<Command> ExactNameCommandFactory::create(const std::string& commandName, const std::vector<std::any>& args,
                                                         const CommandFlags& flags) const {
    (void)commandName;
    (void)args;
    (void)flags;
    return std::make_shared<ExactNameCommand>();
}

}  // namespace corvix
