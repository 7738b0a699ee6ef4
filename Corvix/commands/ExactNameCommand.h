#pragma once
// The exact-name modifier ("exact"): tests nothing itself; its presence makes
// the parsed query match names exactly. It only changes how other engines'
// finds are matched, so by itself it starts no word-based search.

#include "Corvix/Language/Command.h"
#include "Corvix/commands/ObservableCommand.h"

#include <optional>
#include <string>
#include <vector>

namespace corvix {

class ExactNameCommand final : public Command, public ObservableCommand {
public:
    // What the editor row says of the modifier.
    static constexpr const char* kEditorText = "The name in the query will be matched exactly with the results.";

    ExactNameCommand() = default;

    // "exact".
    std::string commandToString() const override { return "exact"; }
    std::string commandExample() const override { return "exact"; }
    // Every item passes.
    CommandApplyResult commandImpApply(SearchResult& result, SearchDataSourceDelegate* feedback,
                                       const QueryContainer& query) override;
    bool commandIsOnlyAFilter() const override { return true; }
    // Any other exact-name modifier.
    bool isReplaceableWith(const Command& other) const override;
    std::shared_ptr<Command> copy() const override;
    std::optional<AvailableHelpFileNames> helpFileName() const override { return AvailableHelpFileNames::ExactNames; }
    std::string debugDescription() const override { return {}; }

    bool operator==(const ExactNameCommand&) const { return true; }
};

class ExactNameCommandFactory final : public CommandFactory {
public:
    // exact.
    const std::vector<std::string>& commandNames() const override;
    // Always a new modifier.
    std::shared_ptr<Command> create(const std::string& commandName, const std::vector<std::any>& args,
                                    const CommandFlags& flags) const override;
};

}  // namespace corvix
