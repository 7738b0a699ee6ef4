#include "Corvix/commands/SizeCommand.h"

#include "Corvix/Language/UnicodeText.h"
#include "Corvix/Language/VariableParsers.h"
#include "Corvix/search/SearchResult.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

namespace corvix {

namespace {

constexpr std::int64_t kLargest = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kSmallest = std::numeric_limits<std::int64_t>::min();

struct UnitWords {
    SizeUnits units;
    std::string_view shortName;
    std::array<std::string_view, 4> words;
};
// In the order tried; no word stands in two rows.
constexpr std::array<UnitWords, 9> kUnitWords = {{
    {SizeUnits::bytes, "b", {"bytes", "b", "", ""}},
    {SizeUnits::kilobytes, "kb", {"k", "kb", "kilobytes", "kilobyte"}},
    {SizeUnits::megabytes, "mb", {"m", "mb", "megabytes", "megabyte"}},
    {SizeUnits::gigabytes, "gb", {"g", "gb", "gigabytes", "gigabyte"}},
    {SizeUnits::terabytes, "tb", {"t", "tb", "terabytes", "terabyte"}},
    {SizeUnits::petabytes, "pb", {"p", "pb", "petabytes", "petabyte"}},
    {SizeUnits::exabyte, "eb", {"e", "eb", "exabytes", "exabyte"}},
    {SizeUnits::zettabyte, "zb", {"z", "zb", "zettabytes", "zettabyte"}},
    {SizeUnits::yottabyte, "yb", {"y", "yb", "yottabytes", "yottabyte"}},
}};

struct CommandName {
    std::string_view name;
    SizeCommandType command;
    std::string_view prefix;  // of canonical text
};
constexpr std::array<CommandName, 4> kCommandNames = {{
    {"filesBiggerThan", SizeCommandType::greaterThan, "larger than"},
    {"filesSmallerThan", SizeCommandType::smallerThan, "smaller than"},
    {"filesEqualTo", SizeCommandType::equalTo, "size"},
    {"filesExactlyEqualTo", SizeCommandType::exactlyEqualTo, "=="},
}};

std::string_view prefixOf(SizeCommandType command) {
    for (const auto& entry : kCommandNames) {
        if (entry.command == command) return entry.prefix;
    }
    return "size";
}

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) return b > 0 ? kLargest : kSmallest;
    return sum;
}

std::int64_t saturatingSubtract(std::int64_t a, std::int64_t b) {
    std::int64_t difference = 0;
    if (__builtin_sub_overflow(a, b, &difference)) return b > 0 ? kSmallest : kLargest;
    return difference;
}

// A number written in words at the front of `strings` ("two hundred"), and the
// strings it did not use. Words with digits are left to the digit readings.
std::optional<std::pair<double, std::vector<std::string>>> makeNumberFromStrings(std::vector<std::string> strings) {
    auto readNumber = [](const std::string& text) -> std::optional<double> {
        if (text.find_first_of("0123456789") != std::string::npos) return std::nullopt;
        const SentenceComponent word = SentenceComponent().copy(text);
        const auto result = integerVariable(std::span(&word, 1));
        if (!result) return std::nullopt;
        return static_cast<double>(std::any_cast<std::int64_t>(result->value));
    };
    if (strings.empty()) return std::nullopt;
    std::optional<double> number;
    std::string text;
    std::size_t used = 0;
    for (; used < strings.size(); ++used) {
        const std::string candidate = used == 0 ? strings[used] : text + " " + strings[used];
        const auto parsed = readNumber(candidate);
        if (!parsed) break;
        number = parsed;
        text = candidate;
    }
    if (!number) return std::nullopt;
    strings.erase(strings.begin(), strings.begin() + static_cast<std::ptrdiff_t>(used));
    return std::make_pair(*number, std::move(strings));
}

// The digits (and the first point) of a word apart from its other characters,
// wherever they stand: "10mb" gives 10 and "mb", "1,000" 1000 and ",".
std::optional<std::pair<double, std::string>> splitNumberAndWord(std::string_view text) {
    std::string number;
    std::string word;
    for (char c : text) {
        if ((c >= '0' && c <= '9') || (c == '.' && number.find('.') == std::string::npos)) {
            number += c;
        } else {
            word += c;
        }
    }
    if (number.empty() || number == ".") return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (error != std::errc() || end != number.data() + number.size() || !std::isfinite(value)) return std::nullopt;
    return std::make_pair(value, std::move(word));
}

}  // namespace

std::optional<SizeUnits> sizeUnitsFromString(std::string_view text) {
    if (text.empty()) return std::nullopt;
    const std::string lowered = lowercased(text);
    for (const auto& row : kUnitWords) {
        for (std::string_view word : row.words) {
            if (!word.empty() && word == lowered) return row.units;
        }
    }
    return std::nullopt;
}

std::string_view toString(SizeUnits units) {
    for (const auto& row : kUnitWords) {
        if (row.units == units) return row.shortName;
    }
    return "b";
}

// ---- SizeCommand

SizeCommand::SizeCommand(SizeCommandType command, SizeUnits units, double value)
    : command_(command), units_(units), value_(value) {}

std::int64_t SizeCommand::toByteCount(double value) const {
    if (std::isnan(value)) return 0;
    const double bytes = value * std::pow(1000.0, static_cast<int>(units()));
    if (bytes >= 9223372036854775808.0) return kLargest;
    if (bytes <= -9223372036854775808.0) return kSmallest;
    return static_cast<std::int64_t>(std::trunc(bytes));
}

std::int64_t SizeCommand::tolerance() const { return std::max<std::int64_t>(1, toByteCount(unitCompareRange)); }

std::string SizeCommand::valueString() const {
    const double number = value();
    if (std::isfinite(number) && std::trunc(number) == number && number >= -9223372036854775808.0 &&
        number < 9223372036854775808.0) {
        return std::to_string(static_cast<std::int64_t>(number));
    }
    std::array<char, 64> buffer{};
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), number);
    if (error != std::errc()) return "0";
    return std::string(buffer.data(), end);
}

std::string SizeCommand::commandToString() const {
    return std::string(prefixOf(command())) + " " + valueString() + std::string(toString(units()));
}

std::string SizeCommand::commandExample() const {
    return std::string(prefixOf(command())) + " **" + valueString() + std::string(toString(units())) + "**";
}

CommandApplyResult SizeCommand::commandImpApply(SearchResult& result, SearchDataSourceDelegate* feedback,
                                                const QueryContainer& query) {
    (void)feedback;
    (void)query;
    if (result.isDirectory) return CommandApplyResult::exclude;
    const std::uint64_t size = result.size;
    const std::int64_t bytes = toByteCount(value());
    bool accepted = false;
    switch (command()) {
    case SizeCommandType::smallerThan: accepted = std::cmp_less(size, bytes); break;
    case SizeCommandType::greaterThan: accepted = std::cmp_greater(size, bytes); break;
    case SizeCommandType::equalTo: {
        const std::int64_t t = tolerance();
        accepted = std::cmp_less_equal(saturatingSubtract(bytes, t), size) &&
                   std::cmp_less_equal(size, saturatingAdd(bytes, t));
        break;
    }
    case SizeCommandType::exactlyEqualTo: accepted = std::cmp_equal(size, bytes); break;
    }
    return accepted ? CommandApplyResult::accept : CommandApplyResult::exclude;
}

void SizeCommand::commandImpQuerySearchArguments(QuerySearchArguments& arguments) const {
    const std::int64_t bytes = toByteCount(value());
    const std::int64_t lower = arguments.fileSize ? arguments.fileSize->lowerBound : 0;
    const std::int64_t upper = arguments.fileSize ? arguments.fileSize->upperBound : kLargest;
    switch (command()) {
    case SizeCommandType::smallerThan:
        if (bytes >= lower) arguments.fileSize = HalfOpenRange<std::int64_t>{lower, bytes};
        break;
    case SizeCommandType::greaterThan:
        if (upper >= bytes) arguments.fileSize = HalfOpenRange<std::int64_t>{bytes, upper};
        break;
    case SizeCommandType::equalTo: {
        const std::int64_t t = tolerance();
        const std::int64_t from = std::max<std::int64_t>(0, saturatingSubtract(bytes, t));
        const std::int64_t to = saturatingAdd(saturatingAdd(bytes, t), 1);
        if (to >= from) arguments.fileSize = HalfOpenRange<std::int64_t>{from, to};
        break;
    }
    case SizeCommandType::exactlyEqualTo:
        arguments.fileSize = HalfOpenRange<std::int64_t>{bytes, saturatingAdd(bytes, 1)};
        break;
    }
}

bool SizeCommand::isReplaceableWith(const Command& other) const {
    const auto* size = dynamic_cast<const SizeCommand*>(&other);
    return size != nullptr && size->command() == command();
}

std::shared_ptr<Command> SizeCommand::copy() const { return std::make_shared<SizeCommand>(command(), units(), value()); }

// ---- SizeCommandFactory

const std::vector<std::string>& SizeCommandFactory::commandNames() const {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> made;
        for (const auto& entry : kCommandNames) made.emplace_back(entry.name);
        return made;
    }();
    return names;
}

std::shared_ptr<Command> SizeCommandFactory::create(const std::string& commandName, const std::vector<std::any>& args,
                                                    const CommandFlags& flags) const {
    (void)flags;
    if (args.empty()) return nullptr;
    const auto* size = std::any_cast<FileSizeArgs>(&args.front());
    if (size == nullptr) return nullptr;
    for (const auto& entry : kCommandNames) {
        if (entry.name == commandName) return std::make_shared<SizeCommand>(entry.command, size->units, size->value);
    }
    return nullptr;
}

std::optional<VariableParserResult> SizeCommandFactory::fileSize(TokenSpan words) {
    if (words.empty()) return std::nullopt;
    std::vector<std::string> strings;
    strings.reserve(words.size());
    for (const auto& word : words) strings.push_back(word.textLowered);

    if (auto spelled = makeNumberFromStrings(strings)) {
        const auto& [number, remaining] = *spelled;
        if (remaining.empty()) return std::nullopt;
        const auto units = sizeUnitsFromString(remaining.front());
        if (!units) return std::nullopt;
        const int consumed = static_cast<int>(words.size() - remaining.size()) + 1;
        return VariableParserResult(FileSizeArgs{number, *units}, consumed);
    }

    const auto split = splitNumberAndWord(strings.front());
    if (!split) return std::nullopt;
    if (const auto units = sizeUnitsFromString(split->second)) {
        return VariableParserResult(FileSizeArgs{split->first, *units}, 1);
    }
    if (words.size() >= 2) {
        if (const auto units = sizeUnitsFromString(strings[1])) return VariableParserResult(FileSizeArgs{split->first, *units}, 2);
    }
    return std::nullopt;
}

}  // namespace corvix
