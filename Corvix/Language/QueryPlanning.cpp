// The questions the search manager and its engines ask of a parsed query:
// which engines to run, which commands to apply to each found item, and which
// the expression judges instead. Nothing is cached; every answer is one pass
// over the commands or the expression.

#include "Corvix/Language/QueryContainer.h"

#include "Corvix/Language/WildcardWords.h"
#include "Corvix/commands/NotIncludingWords.h"

#include <algorithm>

namespace corvix {

// Gathers the sources in command order, and within a command in the order it lists them.
// Duplicates are kept, so two commands that supply the same source put it in the list twice.
std::vector<std::shared_ptr<SearchDataSource>> QueryContainer::suppliedDataSources() const {
    std::vector<std::shared_ptr<SearchDataSource>> sources;
    for (const auto& command : commandsFoundInQuery) {
        auto supplied = command->suppliedDataSources();
        sources.insert(sources.end(), std::make_move_iterator(supplied.begin()), std::make_move_iterator(supplied.end()));
    }
    return sources;
}

bool QueryContainer::commandIsDataSourceLeaf(const Command& command) { return !command.suppliedDataSources().empty(); }

// Two kinds of command may be leaves of the expression: those that say they can be combined, and
// those that supply a data source, even when they do not say so.
bool QueryContainer::commandIsTreeLeafEligible(const Command& command) {
    return command.commandSupportsBooleanCombination() || commandIsDataSourceLeaf(command);
}

std::set<int> QueryContainer::commandTreeLeafIndices() const { return booleanExpr.commandLeafIndices(); }

// The expression's leaf indices point into commandsFoundInQuery. An index that names no entry
// there is left out instead of being read past the end.
std::set<int> QueryContainer::dataSourceLeafIndices() const {
    std::set<int> indexes;
    for (int index : commandTreeLeafIndices()) {
        if (index >= 0 && static_cast<std::size_t>(index) < commandsFoundInQuery.size() &&
            commandIsDataSourceLeaf(*commandsFoundInQuery[static_cast<std::size_t>(index)])) {
            indexes.insert(index);
        }
    }
    return indexes;
}

// Without a source-supplying leaf the answer is false at once, and the expression is not walked
// for an OR.
bool QueryContainer::booleanExprUsesDataSourceOr() const {
    const std::set<int> leaves = dataSourceLeafIndices();
    return !leaves.empty() && booleanExpr.hasDataSourceUnderOr(leaves);
}

bool QueryContainer::booleanTreeNeedsOpenUniverse() const {
    return booleanExpr.needsOpenUniverse(dataSourceLeafIndices());
}

// Tells whether the expression judges this command, so that its own test need not be applied as
// well. WildcardWords and NotIncludingWords count at any index. Another command counts only when
// the expression joins commands by OR and index is one of its leaves, so index must be the
// command's place in commandsFoundInQuery.
bool QueryContainer::commandIsHandledByBooleanTree(const Command& command, int index) const {
    if (dynamic_cast<const WildcardWords*>(&command) || dynamic_cast<const NotIncludingWords*>(&command)) return true;
    return booleanExprUsesCommandOr() && commandTreeLeafIndices().count(index) != 0;
}

// The order of the tests decides. One command that stops word searches gives false, even beside
// search words; next, one command that is more than a filter gives true; with filters alone, or no
// commands, the search words decide.
bool QueryContainer::isWordBasedSearch() const {
    const auto any = [&](auto predicate) { return std::any_of(commandsFoundInQuery.begin(), commandsFoundInQuery.end(), predicate); };
    if (any([](const auto& command) { return command->commandStopsWordBasedSearches(); })) return false;
    if (any([](const auto& command) { return !command->commandIsOnlyAFilter(); })) return true;
    return !searchWords.empty();
}

// True only while the "or" is the last word part, as in "report or". Once another part follows it,
// back() is that part and the answer is false.
bool QueryContainer::isORCommandSearch() const {
    return includesORStatement_ && !searchWordParts_.empty() && searchWordParts_.back().isOR();
}

bool QueryContainer::wantsInvisibleItems() const {
    return std::any_of(commandsFoundInQuery.begin(), commandsFoundInQuery.end(), [&](const auto& command) {
        return classes().isOfClass(*command, CommandClass::showInvisibleItems);
    });
}

// The copies keep the order of commandsFoundInQuery, so a leaf index of the expression names the
// same command in both lists.
std::vector<std::shared_ptr<Command>> QueryContainer::copyCommandsFoundInQuery() const {
    std::vector<std::shared_ptr<Command>> copies;
    copies.reserve(commandsFoundInQuery.size());
    for (const auto& command : commandsFoundInQuery) copies.push_back(command->copy());
    return copies;
}

std::vector<std::string> QueryContainer::unavailableCommandReasons() const {
    std::vector<std::string> reasons;
    for (const auto& command : commandsFoundInQuery) {
        auto reason = command->commandUnavailableReason();
        // Each reason is listed once, where it first occurs. The move comes last because the
        // search still reads the text.
        if (reason && std::find(reasons.begin(), reasons.end(), *reason) == reasons.end()) reasons.push_back(std::move(*reason));
    }
    return reasons;
}

}  // namespace corvix
