/*
 * Accepts or excludes found items by the number of characters in a text that the traits class
 * takes from the path. Strict bounds are settled once, in the factory, by moving the count by one,
 * so a command holds an inclusive limit and the test needs only <= and >=. The template bodies
 * stand here and not in the header, which is why the instantiations at the end are needed.
 */
#include "Corvix/commands/LengthCommands.h"

#include "Corvix/Language/UnicodeText.h"
#include "Corvix/commands/FactoryArguments.h"
#include "Corvix/core/FSUtilities.h"
#include "Corvix/search/SearchResult.h"

#include <limits>

namespace corvix {

std::string NameLengthTraits::measuredText(const std::string& path) { return lastPathComponent(path); }

template <class Traits>
LengthCommand<Traits>::LengthCommand(std::int64_t count, Choice choice) : count_(count), choice_(choice) {}

template <class Traits>
std::string LengthCommand<Traits>::commandToString() const {
    // kMiddle carries the blank on each side of its words, so none is added here; a traits class
    // without them would run the phrase together.
    return std::string(choice() == Choice::max ? "max" : "min") + std::string(Traits::kMiddle) + std::to_string(count());
}

template <class Traits>
std::string LengthCommand<Traits>::commandExample() const {
    return std::string(choice() == Choice::max ? "max" : "min") + std::string(Traits::kMiddle) + "**" +
           std::to_string(count()) + "**";
}

template <class Traits>
CommandApplyResult LengthCommand<Traits>::commandImpApply(SearchResult& result, SearchDataSourceDelegate* feedback,
                                                          const QueryContainer& query) {
    (void)feedback;
    (void)query;
    // Signed like the count, which may be negative: a limit of -1 excludes every item as a max and
    // accepts every item as a min.
    const auto length = static_cast<std::int64_t>(characterCount(Traits::measuredText(result.path())));
    const bool accepted = choice() == Choice::max ? length <= count() : length >= count();
    return accepted ? CommandApplyResult::accept : CommandApplyResult::exclude;
}

template <class Traits>
bool LengthCommand<Traits>::isReplaceableWith(const Command& other) const {
    // The two families are separate instantiations, so the cast gives null for a path-length
    // command tested against a name-length one.
    const auto* same = dynamic_cast<const LengthCommand*>(&other);
    return same != nullptr && same->choice() == choice();
}

template <class Traits>
std::shared_ptr<Command> LengthCommand<Traits>::copy() const {
    return std::make_shared<LengthCommand>(count(), choice());
}

template <class Traits>
const std::vector<std::string>& LengthCommandFactory<Traits>::commandNames() const {
    static const std::vector<std::string> names = {std::string(Traits::kMaxName), std::string(Traits::kMinName)};
    return names;
}

template <class Traits>
std::shared_ptr<Command> LengthCommandFactory<Traits>::create(const std::string& commandName,
                                                              const std::vector<std::any>& args,
                                                              const CommandFlags& flags) const {
    if (args.empty()) return nullptr;
    const std::optional<std::int64_t> count = integerValue(args.front());
    if (!count) return nullptr;
    // The limits hold their count; "longer than 20" (exclusive=1) is at least 21.
    const auto flag = flags.find("exclusive");
    // Only the exact value "1" makes the limit strict; a missing flag or another value leaves it
    // inclusive.
    const bool exclusive = flag != flags.end() && flag->second == "1";
    using Choice = typename LengthCommand<Traits>::Choice;
    constexpr std::int64_t kHighest = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kLowest = std::numeric_limits<std::int64_t>::min();
    if (commandName == Traits::kMaxName) {
        // "Shorter than 20" becomes at most 19. The lowest value is left as it is, because taking
        // one from it would overflow, which is undefined for signed integers.
        const std::int64_t limit = exclusive && *count != kLowest ? *count - 1 : *count;
        return std::make_shared<LengthCommand<Traits>>(limit, Choice::max);
    }
    if (commandName == Traits::kMinName) {
        // The same guard at the other end: one is added except to the highest value, where the sum
        // would overflow.
        const std::int64_t limit = exclusive && *count != kHighest ? *count + 1 : *count;
        return std::make_shared<LengthCommand<Traits>>(limit, Choice::min);
    }
    return nullptr;
}

// The header declares these four as extern, so other files link to the code made here. A further
// traits class needs its pair of lines in both places.
template class LengthCommand<NameLengthTraits>;
template class LengthCommand<PathLengthTraits>;
template class LengthCommandFactory<NameLengthTraits>;
template class LengthCommandFactory<PathLengthTraits>;

}  // namespace corvix
