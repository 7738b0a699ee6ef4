/*
 * Filters found items by how deep their path text lies below "/". MaxDepthFactory turns the first
 * argument into a MaxDepth, whose commandImpApply compares the limit with the folder count from
 * calcPathDepth; the file system is not consulted.
 */
#include "Corvix/commands/MaxDepthCommand.h"

#include "Corvix/commands/FactoryArguments.h"
#include "Corvix/search/SearchResult.h"

#include <algorithm>

namespace corvix {

MaxDepth::MaxDepth(std::int64_t maxDepth) : maxDepth_(maxDepth) {}

std::int64_t MaxDepth::calcPathDepth(std::string_view target, bool dropLast) {
    // Depth counts from "/": a folder that another disk is mounted on is no root
    // of its own here.
    if (target.starts_with("/")) target.remove_prefix(1);
    // Every "/" starts one more piece; empty pieces count.
    auto depth = static_cast<std::int64_t>(std::count(target.begin(), target.end(), '/')) + 1;
    // The item's own name is no level: "/a/b/c.txt" loses its first slash, has two more and so
    // three pieces; minus one gives 2, which passes "max depth 2" but not "max depth 1".
    if (dropLast) --depth;
    return depth;
}

std::string MaxDepth::commandToString() const { return "max depth " + std::to_string(maxDepth()); }

std::string MaxDepth::commandExample() const { return "max depth **" + std::to_string(maxDepth()) + "**"; }

CommandApplyResult MaxDepth::commandImpApply(SearchResult& result, SearchDataSourceDelegate* feedback,
                                             const QueryContainer& query) {
    (void)feedback;
    (void)query;
    const std::int64_t limit = maxDepth();
    if (limit <= 0) return CommandApplyResult::accept;
    return calcPathDepth(result.path(), true) <= limit ? CommandApplyResult::accept : CommandApplyResult::exclude;
}

bool MaxDepth::isReplaceableWith(const Command& other) const { return dynamic_cast<const MaxDepth*>(&other) != nullptr; }

const std::vector<std::string>& MaxDepthFactory::commandNames() const {
    static const std::vector<std::string> names = {"maxDepth"};
    return names;
}

std::shared_ptr<Command> MaxDepthFactory::create(const std::string& commandName, const std::vector<std::any>& args,
                                                 const CommandFlags& flags) const {
    (void)commandName;
    (void)flags;
    // A missing argument, or one that gives no integer, becomes 0, which commandImpApply treats as
    // unlimited, so the command then excludes nothing.
    return std::make_shared<MaxDepth>(args.empty() ? 0 : integerValue(args.front()).value_or(0));
}

}  // namespace corvix
