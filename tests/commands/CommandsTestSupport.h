#pragma once
// Helpers of the attribute-command tests: a fixed present moment in a chosen
// locale, time zone and first weekday; local dates; commands read from query
// text; found items for paths.

#include "Corvix/Language/Command.h"
#include "Corvix/search/SearchManagerDelegate.h"
#include "Corvix/search/SearchResult.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Date.h"
#include "tests/support/PathsOwner.h"

#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace corvix::testing {

// Installs a locale, a time zone, optionally a first weekday (1 = Sunday), and
// a manual clock standing at `localNow` ("2024-03-15 10:30:00" in that zone)
// for its lifetime. Month names stay those of the locale the program first
// used (English in these tests), as they do in the program.
class ScopedDateEnvironment {
public:
    ScopedDateEnvironment(const char* locale, const char* zone, std::string_view localNow,
                          std::optional<int> firstWeekday = std::nullopt);
    ~ScopedDateEnvironment();
    ScopedDateEnvironment(const ScopedDateEnvironment&) = delete;
    ScopedDateEnvironment& operator=(const ScopedDateEnvironment&) = delete;

    platform::ManualClock& clock() { return clock_->clock(); }

private:
    icu::Locale savedLocale_;
    std::unique_ptr<icu::TimeZone> savedZone_;
    std::unique_ptr<platform::ScopedManualClock> clock_;
};

// A local time in the current default zone: "2024-03-05" (midnight) or
// "2024-03-05 10:30" or "2024-03-05 10:30:15"; "past" and "future" are the
// distant dates.
platform::Date localTime(std::string_view text);
// The reverse, for messages.
std::string describe(platform::Date date);

// The commands recognised in a command part ("modified today"), as the query
// would build them.
std::vector<std::shared_ptr<Command>> commandsFor(std::string_view commandPart);
// The one command of a command part, of the expected class; null otherwise.
template <class T>
std::shared_ptr<T> onlyCommand(std::string_view commandPart) {
    auto commands = commandsFor(commandPart);
    if (commands.size() != 1) return nullptr;
    return std::dynamic_pointer_cast<T>(commands.front());
}

// A found item for a path, with the directory flag, size and dates read from
// the disk when it exists.
SearchResult resultFor(const std::filesystem::path& path);
// A found item with only the given facts (nothing is read).
SearchResult resultWith(std::string_view path, bool isDirectory = false, std::uint64_t size = 0);

// The query a command is applied for; the commands here read nothing of it.
const QueryContainer& anyQuery();

using quorvel::testing::PathsOwner;

// The verdict of a command on an item.
CommandApplyResult apply(Command& command, SearchResult item);
inline CommandApplyResult apply(Command&& command, SearchResult item) { return apply(command, std::move(item)); }

}  // namespace corvix::testing
