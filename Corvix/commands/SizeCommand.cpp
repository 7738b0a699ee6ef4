/*
 * Reads sizes such as "10mb" or "two hundred kb" and compares files with them. The factory's
 * fileSize turns words into a number and a unit, and create joins these with a comparison chosen
 * by command name. The command keeps the number in its unit and converts it through toByteCount
 * whenever bytes are needed, both for the test on each item and for the range passed to the search
 * engines. Byte arithmetic clamps at the signed 64-bit limits instead of wrapping around. Two
 * tables hold the unit words and the command names, so reading and writing use the same rows.
 */
#include "Corvix/commands/SizeCommand.h"

#include "Corvix/Language/NumberReading.h"
#include "Corvix/Language/UnicodeText.h"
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

// One row per unit: shortName is what canonical text writes, words are what the reader takes. Each
// shortName must also stand among its row's words, or written text could not be read back. Empty
// strings fill unused places.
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

// Ties a factory name to its comparison and to the words that begin its canonical text.
// commandNames, create and prefixOf all read this table, so a new comparison needs a row here.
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
    // A sum overflows only when both numbers have the same sign, so the sign of b tells which
    // limit was passed: kLargest + 1 stays kLargest.
    if (__builtin_add_overflow(a, b, &sum)) return b > 0 ? kLargest : kSmallest;
    return sum;
}

std::int64_t saturatingSubtract(std::int64_t a, std::int64_t b) {
    std::int64_t difference = 0;
    // Taking away a positive b can only overflow downward, and a negative b only upward, hence the
    // limits are the reverse of those in saturatingAdd.
    if (__builtin_sub_overflow(a, b, &difference)) return b > 0 ? kSmallest : kLargest;
    return difference;
}

// More words than this make no spelled-out amount ("two billion three hundred
// million four hundred thousand five hundred" has ten); the reading stops there.
constexpr std::size_t kMostSpelledOutWords = 16;

// A number written in words at the front of `words` ("two hundred"), and how
// many words it took: the words are joined one at a time, and the reading
// stops at the first join that is no number.
std::optional<std::pair<double, std::size_t>> spelledOutPrefix(TokenSpan words) {
    std::optional<double> number;
    std::string text;
    std::size_t used = 0;
    for (; used < words.size() && used < kMostSpelledOutWords; ++used) {
        const std::string candidate = used == 0 ? words[used].textLowered : text + " " + words[used].textLowered;
        // For "two hundred kb", "two" gives 2 and "two hundred" gives 200, but adding "kb" gives
        // no number. The result is 200 with 2 words used, and words[2] is left for the caller to
        // read as the unit.
        const auto parsed = spelledOutNumber(candidate);
        if (!parsed) break;
        number = parsed;
        text = candidate;
    }
    if (!number) return std::nullopt;
    return std::make_pair(*number, used);
}

}  // namespace

std::optional<SizeUnits> sizeUnitsFromString(std::string_view text) {
    if (text.empty()) return std::nullopt;
    const std::string lowered = lowercased(text);
    for (const auto& row : kUnitWords) {
        for (std::string_view word : row.words) {
            // The filler places of the table are skipped, so they can never count as a unit word.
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

// The numeric value of the unit is the power of 1000, so the enumerators of SizeUnits must keep
// their order, starting from bytes at 0. For example, 1.5 in kilobytes gives 1500.
std::int64_t SizeCommand::toByteCount(double value) const {
    // This must come first: every ordered comparison with a NaN is false, so it would pass both
    // range checks and reach a cast that is undefined for it.
    if (std::isnan(value)) return 0;
    const double bytes = value * std::pow(1000.0, static_cast<int>(units()));
    // The literal is 2^63, one more than kLargest, which a double cannot hold exactly. Values from
    // there on must be caught before the cast, whose result is undefined outside the integer's
    // range.
    if (bytes >= 9223372036854775808.0) return kLargest;
    if (bytes <= -9223372036854775808.0) return kSmallest;
    return static_cast<std::int64_t>(std::trunc(bytes));
}

// A quarter of a kilobyte is 250 bytes. For plain bytes 0.25 truncates to 0, and the minimum of 1
// takes over.
std::int64_t SizeCommand::tolerance() const { return std::max<std::int64_t>(1, toByteCount(unitCompareRange)); }

std::string SizeCommand::valueString() const {
    const double number = value();
    // Whole numbers are written without a fraction, 10.0 as "10". The bounds keep the cast to a
    // 64-bit integer defined; larger whole numbers take the path below.
    if (std::isfinite(number) && std::trunc(number) == number && number >= -9223372036854775808.0 &&
        number < 9223372036854775808.0) {
        return std::to_string(static_cast<std::int64_t>(number));
    }
    // Fixed notation: an exponent ("1e-07") would not read back as a size.
    std::array<char, 400> buffer{};
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), number, std::chars_format::fixed);
    if (error != std::errc()) return "0";
    return std::string(buffer.data(), end);
}

std::string SizeCommand::commandToString() const {
    // No blank stands between number and unit, so fileSize reads them back from a single word.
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
    // The item's size is unsigned and bytes is signed. The std::cmp functions compare the true
    // values, where a plain operator would turn a negative byte count into a huge unsigned one.
    case SizeCommandType::smallerThan: accepted = std::cmp_less(size, bytes); break;
    case SizeCommandType::greaterThan: accepted = std::cmp_greater(size, bytes); break;
    case SizeCommandType::equalTo: {
        const std::int64_t t = tolerance();
        // Both ends count as equal: "size 3kb" accepts 2750 to 3250 bytes.
        accepted = std::cmp_less_equal(saturatingSubtract(bytes, t), size) &&
                   std::cmp_less_equal(size, saturatingAdd(bytes, t));
        break;
    }
    case SizeCommandType::exactlyEqualTo: accepted = std::cmp_equal(size, bytes); break;
    }
    return accepted ? CommandApplyResult::accept : CommandApplyResult::exclude;
}

// Works on a half-open range, whose upper bound is not part of it. Without an earlier range the
// bounds start at 0 and kLargest.
void SizeCommand::commandImpQuerySearchArguments(QuerySearchArguments& arguments) const {
    const std::int64_t bytes = toByteCount(value());
    const std::int64_t lower = arguments.fileSize ? arguments.fileSize->lowerBound : 0;
    const std::int64_t upper = arguments.fileSize ? arguments.fileSize->upperBound : kLargest;
    switch (command()) {
    case SizeCommandType::smallerThan:
        // A limit below the lower bound would turn the range around, so the earlier range then
        // stays as it is.
        if (bytes >= lower) arguments.fileSize = HalfOpenRange<std::int64_t>{lower, bytes};
        break;
    case SizeCommandType::greaterThan:
        // The range starts at bytes itself, one byte more than "larger than" allows;
        // commandImpApply still excludes a file of exactly that size.
        if (upper >= bytes) arguments.fileSize = HalfOpenRange<std::int64_t>{bytes, upper};
        break;
    case SizeCommandType::equalTo: {
        const std::int64_t t = tolerance();
        const std::int64_t from = std::max<std::int64_t>(0, saturatingSubtract(bytes, t));
        // The extra 1 brings the last accepted size into the half-open range: "size 3kb" gives
        // 2750 up to, but not including, 3251.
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
    // The amounts play no part: "larger than 5mb" can replace "larger than 10mb", while "smaller
    // than 20mb" cannot, so a lower and an upper limit can stand together.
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
    // The pointer form of any_cast gives null for another type instead of throwing.
    const auto* size = std::any_cast<FileSizeArgs>(&args.front());
    if (size == nullptr) return nullptr;
    for (const auto& entry : kCommandNames) {
        if (entry.name == commandName) return std::make_shared<SizeCommand>(entry.command, size->units, size->value);
    }
    return nullptr;
}

// Tries a number in words first, then digits. The count in the result covers the number and its
// unit.
std::optional<VariableParserResult> SizeCommandFactory::fileSize(TokenSpan words) {
    if (words.empty()) return std::nullopt;
    // A size is never below zero: "minus five mb" is no size, as "-5mb" is none.
    auto size = [](double number, SizeUnits units, std::size_t consumed) -> std::optional<VariableParserResult> {
        if (number < 0) return std::nullopt;
        return VariableParserResult(FileSizeArgs{number, units}, static_cast<int>(consumed));
    };

    if (const auto spelled = spelledOutPrefix(words)) {
        const auto [number, used] = *spelled;
        // The number used up all the words, so no unit can follow. Once a spelled-out number is
        // found, a missing or unknown unit ends the reading; digits are not tried.
        if (used >= words.size()) return std::nullopt;
        const auto units = sizeUnitsFromString(words[used].textLowered);
        if (!units) return std::nullopt;
        return size(number, *units, used + 1);
    }

    // Digits, then a unit in the same word ("10mb") or in the next ("10 mb").
    // The number and the unit are each read whole: "1e5", "10m5b", "5mb7" and
    // "0x10" are no sizes, whatever digits they hold.
    const std::string_view first = words.front().textLowered;
    const std::size_t numberLength = decimalNumberLength(first);
    const auto number = decimalNumber(first.substr(0, numberLength));
    if (!number) return std::nullopt;
    // In "10mb" the number takes 2 characters and "mb" is left, so one word is consumed. In "10
    // mb" nothing is left of the first word, and the unit must be the second.
    if (numberLength < first.size()) {
        const auto units = sizeUnitsFromString(first.substr(numberLength));
        if (!units) return std::nullopt;
        return size(*number, *units, 1);
    }
    if (words.size() < 2) return std::nullopt;
    const auto units = sizeUnitsFromString(words[1].textLowered);
    if (!units) return std::nullopt;
    return size(*number, *units, 2);
}

}  // namespace corvix
