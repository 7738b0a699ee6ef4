/*
 * Reads the words of date phrases as typed values and finds dates written with digits. The simple
 * parsers compare the first token with a number range or a small table. Written dates are cut into
 * runs of letters and digits, and their numbers go one by one through a DateReader, which decides
 * which is day, month or year. A reader serves one text: numbers are fed in written order and
 * finish comes last. The phrase variable accepts a token only when every number was used and
 * exactly one date came out, while the detector skips other words and returns whatever dates it
 * finds.
 */
#include "Corvix/commands/DateVariables.h"

#include "Corvix/Language/VariableParsers.h"
#include "Corvix/commands/DateCommand.h"

#include <unicode/utf8.h>

#include <array>
#include <cstdint>
#include <string>

namespace corvix {

namespace {

// Both bounds are accepted: with 0 and 99, "99" gives a value and "100" none. The 1 in the result
// is the number of tokens consumed.
std::optional<VariableParserResult> integerBetween(TokenSpan words, std::int64_t lowest, std::int64_t highest) {
    if (words.empty()) return std::nullopt;
    const auto value = decimalInteger(words.front().textLowered);
    if (!value || *value < lowest || *value > highest) return std::nullopt;
    return VariableParserResult(*value, 1);
}

struct UnitWord {
    std::string_view word;
    CalendarUnit unit;
};
// Matched exactly against lower-cased text, so singular and plural need an entry each.
constexpr std::array<UnitWord, 12> kUnitWords = {{
    {"minute", CalendarUnit::minute},    {"minutes", CalendarUnit::minute},
    {"hour", CalendarUnit::hour},        {"hours", CalendarUnit::hour},
    {"day", CalendarUnit::day},          {"days", CalendarUnit::day},
    {"week", CalendarUnit::weekOfYear},  {"weeks", CalendarUnit::weekOfYear},
    {"month", CalendarUnit::month},      {"months", CalendarUnit::month},
    {"year", CalendarUnit::year},        {"years", CalendarUnit::year},
}};

struct NamedSpan {
    std::string_view word;
    WhenType when;
};
constexpr std::array<NamedSpan, 6> kNamedSpans = {{
    {"recent", WhenType::recent},
    {"today", WhenType::today},
    {"yesterday", WhenType::yesterday},
    {"tomorrow", WhenType::tomorrow},
    {"now", WhenType::now},
    {"ever", WhenType::ever},
}};

// Years past this are no dates the program keeps; checked before narrowing.
constexpr std::int64_t kLargestYear = 100000;

// The runs of ASCII letters and digits of a text: what a word tokeniser gives
// for written dates, whose separators are punctuation, blanks or other scripts.
std::vector<std::string_view> wordTokens(std::string_view text) {
    // The tokens are views into the text, which must outlive them.
    std::vector<std::string_view> tokens;
    std::size_t start = std::string_view::npos;
    auto isWordCharacter = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    // Runs one step past the end, where no character is read, so that a token reaching the end of
    // the text is closed too.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        const bool word = i < text.size() && isWordCharacter(text[i]);
        if (word && start == std::string_view::npos) start = i;
        if (!word && start != std::string_view::npos) {
            tokens.push_back(text.substr(start, i - start));
            start = std::string_view::npos;
        }
    }
    return tokens;
}

std::optional<platform::Date> dateOf(std::int64_t year, std::int64_t month, std::int64_t day) {
    // The month must be known to be valid before its length is asked for, and all three values are
    // bounded before they are narrowed to int.
    if (year < 1 || year > kLargestYear || month < 1 || month > 12 || day < 1) return std::nullopt;
    const int y = static_cast<int>(year);
    const int m = static_cast<int>(month);
    if (day > DateCalendar::daysInMonth(y, m)) return std::nullopt;
    return DateCalendar::startOfDay(CalendarDay{y, m, static_cast<int>(day)});
}

// Reads the numbers of a text one by one; 0 stands for a part not read yet.
class DateReader {
public:
    // Day order and current year are read once, so one text is judged by the same settings
    // throughout.
    DateReader() : dayFirst_(DateCalendar::isDayFirstPreferred()), currentYear_(DateCalendar::today().year) {}

    // Requires: n >= 0.
    void read(std::int64_t n) {
        // Zero is no day or month; it counts only where a year stands ("1/1/00").
        if (n == 0 && !((numbersSeen_ == 2 && year_ == 0) || (day_ != 0 && month_ != 0))) return;
        // A skipped zero has returned before this point, so the count covers only numbers that
        // took a place.
        ++numbersSeen_;
        if (numbersSeen_ == 3 && year_ == 0) {
            // Must come before the test for large days: in "5/3/24" the slots hold 5 and 3 when 24
            // arrives, and the next rules would make 24 a day.
            takeYear(n);
        } else if (n >= 32) {
            // Too large for a day or a month, wherever it stands.
            takeYear(n);
        } else if (n >= 13 && !settled_) {
            // Only a day can be this large.
            if (day_ != 0) month_ = day_;
            // A smaller number already held as the day was really the month. Day-first
            // "12/25/2023" puts 12 in the day slot, then 25 moves it to the month and takes its
            // place.
            day_ = n;
            settled_ = true;
        } else if (day_ != 0 && month_ != 0) {
            takeYear(n);
        } else if (dayFirst_ && !yearCameFirst_) {
            (day_ != 0 ? month_ : day_) = n;
        } else {
            (month_ != 0 ? day_ : month_) = n;
        }
        // The slots are cleared even when dateOf refuses the date, so the parts of an impossible
        // one do not mix with the numbers that follow.
        if (settled_ && day_ != 0 && month_ != 0 && year_ != 0) {
            if (const auto date = dateOf(year_, month_, day_)) dates_.push_back(*date);
            day_ = month_ = year_ = 0;
            settled_ = false;
            yearCameFirst_ = false;
        }
    }

    // How many numbers were taken as parts of dates.
    int numbersRead() const { return numbersSeen_; }

    // Adds a day and month still waiting for a year, as in "5/3", under the current year. A lone
    // day, or a month with a year, gives nothing. The list is moved out, so call this once, after
    // the last read.
    std::vector<platform::Date> finish() {
        if (day_ != 0 && month_ != 0) {
            if (const auto date = dateOf(currentYear_, month_, day_)) dates_.push_back(*date);
        }
        return std::move(dates_);
    }

private:
    void takeYear(std::int64_t n) {
        // Remembered because year-first dates go on with month and day even for day-first users:
        // "2024-03-05" is 5 March.
        if (day_ == 0 && month_ == 0) yearCameFirst_ = true;
        year_ = n <= 99 ? DateCalendar::yearFromTwoDigits(static_cast<int>(n), currentYear_) : n;
        settled_ = true;
    }

    const bool dayFirst_;
    const int currentYear_;
    int numbersSeen_ = 0;
    std::int64_t day_ = 0;
    std::int64_t month_ = 0;
    std::int64_t year_ = 0;
    // Set once a year or a day above 12 is known. A further number from 13 to 31 is then not taken
    // as the day: in "25/13" the 13 lands in the month, and dateOf refuses it.
    bool settled_ = false;
    bool yearCameFirst_ = false;
    std::vector<platform::Date> dates_;
};

// The one date a word writes, when the word is nothing else.
std::optional<platform::Date> wholeWrittenDate(std::string_view text) {
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    if (text.empty() || !isDigit(text.front())) return std::nullopt;
    if (!isDigit(text.back()) && !(text.back() == '.' && text.size() >= 2 && isDigit(text[text.size() - 2]))) {
        return std::nullopt;
    }
    // Walks code points, not bytes, because a separator may lie outside ASCII. Malformed UTF-8
    // decodes to a negative value and is refused.
    for (std::int32_t index = 0; index < static_cast<std::int32_t>(text.size());) {
        UChar32 c = 0;
        U8_NEXT(text.data(), index, static_cast<std::int32_t>(text.size()), c);
        if (c < 0 || (!(c >= '0' && c <= '9') && !DateCalendar::isDateSeparator(static_cast<char32_t>(c)))) return std::nullopt;
    }
    const std::vector<std::string_view> tokens = wordTokens(text);
    if (tokens.size() < 2 || tokens.size() > 3) return std::nullopt;
    DateReader reader;
    for (const auto token : tokens) {
        const auto number = decimalInteger(token);
        if (!number) return std::nullopt;  // letters among the digits
        reader.read(*number);
    }
    // A number the reader passed over (a zero where no year stands) is not part of the date.
    if (reader.numbersRead() != static_cast<int>(tokens.size())) return std::nullopt;
    std::vector<platform::Date> dates = reader.finish();
    // Numbers that were all used may still form no date: "30/2/2023" is refused by dateOf, and
    // "5/2024" has no complete day and month.
    if (dates.size() != 1) return std::nullopt;
    return dates.front();
}

}  // namespace

namespace DateVariables {

std::optional<VariableParserResult> yearVariable(TokenSpan words) { return integerBetween(words, 1970, 2999); }

std::optional<VariableParserResult> dayVariable(TokenSpan words) { return integerBetween(words, 0, 99); }

std::optional<VariableParserResult> timeUnitVariable(TokenSpan words) {
    if (words.empty()) return std::nullopt;
    for (const auto& entry : kUnitWords) {
        if (words.front().textLowered == entry.word) return VariableParserResult(entry.unit, 1);
    }
    return std::nullopt;
}

std::optional<VariableParserResult> fixedNamedTimeRangeVariable(TokenSpan words) {
    if (words.empty()) return std::nullopt;
    for (const auto& entry : kNamedSpans) {
        if (words.front().textLowered == entry.word) return VariableParserResult(DateCommandWhen(entry.when), 1);
    }
    return std::nullopt;
}

std::optional<VariableParserResult> formattedDateVariable(TokenSpan words) {
    if (words.empty()) return std::nullopt;
    const std::optional<platform::Date> date = wholeWrittenDate(words.front().textLowered);
    if (!date) return std::nullopt;
    return VariableParserResult(DateCommandWhen(*date), 1);
}

}  // namespace DateVariables

namespace DateDetector {

std::vector<platform::Date> simpleDatesInString(std::string_view text) {
    const std::vector<std::string_view> tokens = wordTokens(text);
    // Most words offered here are no dates; the calendar is not consulted for them.
    bool anyNumber = false;
    // The reader's constructor asks for the locale order and today's date, so this cheap test runs
    // before one is made.
    for (const auto token : tokens) anyNumber = anyNumber || decimalInteger(token).has_value();
    if (!anyNumber) return {};
    DateReader reader;
    for (const auto token : tokens) {
        const auto number = decimalInteger(token);
        if (!number || *number < 0) continue;
        reader.read(*number);
    }
    return reader.finish();
}

}  // namespace DateDetector

}  // namespace corvix
