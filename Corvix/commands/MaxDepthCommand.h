#pragma once
// The maximum-depth command: "max depth 2" keeps the found items that lie at
// most two folders below "/". Depth counts from "/" (also for items of other
// mounted disks), not from the search location; a limit of 0 or less means no
// limit. The file-system engine reads
// the same rule (calcPathDepth) to stop descending below the limit, and walks
// folders itself whenever the query holds this command.

#include "Corvix/Language/Command.h"
#include "Corvix/commands/ObservableCommand.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvix {

class MaxDepth final : public Command, public ObservableCommand {
public:
    // The editor's stepper and number field keep the limit within these.
    static constexpr std::int64_t kEditorMinimum = 0;
    static constexpr std::int64_t kEditorMaximum = 256;
    static constexpr std::string_view kRowLabel = "Maximum folder depth is";

    explicit MaxDepth(std::int64_t maxDepth);

    // The deepest allowed depth; 0 or less: no limit. Editable (main thread).
    std::int64_t maxDepth() const { return maxDepth_.get(); }
    void setMaxDepth(std::int64_t maxDepth) { update(maxDepth_, maxDepth); }
    Published<std::int64_t>& maxDepthPublisher() { return maxDepth_; }

    // The number of folders between "/" and the item at `target` (dropLast
    // true: the last component is the item's own name and no level), or the
    // depth a folder's own items have (dropLast false). Path text only; any thread.
    static std::int64_t calcPathDepth(std::string_view target, bool dropLast);

    // "max depth 3".
    std::string commandToString() const override;
    // "max depth **3**".
    std::string commandExample() const override;
    // accept without a limit or when the item's depth is within it, else exclude.
    CommandApplyResult commandImpApply(SearchResult& result, SearchDataSourceDelegate* feedback,
                                       const QueryContainer& query) override;
    bool commandIsOnlyAFilter() const override { return true; }
    bool commandSupportsBooleanCombination() const override { return true; }
    // Any other maximum-depth command, whatever its limit.
    bool isReplaceableWith(const Command& other) const override;
    std::shared_ptr<Command> copy() const override { return std::make_shared<MaxDepth>(maxDepth()); }
    std::optional<AvailableHelpFileNames> helpFileName() const override { return AvailableHelpFileNames::MaxFolderDepth; }
    std::string debugDescription() const override { return {}; }

    bool operator==(const MaxDepth& other) const { return maxDepth() == other.maxDepth(); }

private:
    Published<std::int64_t> maxDepth_;
};

class MaxDepthFactory final : public CommandFactory {
public:
    // maxDepth.
    const std::vector<std::string>& commandNames() const override;
    // A command of the first argument (a whole number); without one, a command
    // with no limit. Never none.
    std::shared_ptr<Command> create(const std::string& commandName, const std::vector<std::any>& args,
                                    const CommandFlags& flags) const override;
};

}  // namespace corvix
