#pragma once
// The factory of the date phrases: 22 command names, each with a creator that
// turns the values of its phrase's variables into one DateCommand, and the
// range arithmetic they share. Every range is half-open, formed in the user's
// calendar from the present moment when the command is built, and fixed
// afterwards.
//
// The reading of ranges:
// - whole years and "to" years include the last year named: "2023" ends on
//   1 January 2024, "2019 to 2021" on 1 January 2022;
// - a phrase that names no year takes the current one, and when its range would
//   start in the future the whole range moves back one year ("december" said in
//   March is last December); a year the user typed never moves;
// - a month range whose end month comes before its start month ends in the
//   following year ("november to february");
// - "after" ranges are open to the future and "before" ranges to the past;
//   "after" a year or month starts after it, and with the phrase flag since=1
//   ("since 2023", "since march") with it; "after" and "before" a day take a
//   named day too ("since yesterday").
//
// Stateless; any thread. Arguments are tested for their kind when read: date
// types (DateCommandWhat), whole numbers (std::int64_t, as the integer, month,
// year and day variables give them), calendar units and spans (DateCommandWhen).

#include "Corvix/Language/Command.h"
#include "Corvix/commands/DateCommand.h"

#include <optional>
#include <string>
#include <vector>

namespace corvix {

class DateCommandCreator final : public CommandFactory {
public:
    const std::vector<std::string>& commandNames() const override;
    // The command of the named creator; none for another name or for arguments
    // that do not fit. Only afterYear and afterMonth read a flag (since=1).
    std::shared_ptr<Command> create(const std::string& commandName, const std::vector<std::any>& args,
                                    const CommandFlags& flags) const override;

    // The calendar year, month or week that holds now; none for other units.
    static std::optional<DateRange> thisUnitRange(CalendarUnit unit);
    // The calendar week before the current one.
    static DateRange lastWeekRange();
    // [1 January y, 1 January y+1).
    static std::optional<DateRange> wholeYearRange(int year);
    // [1 m y, 1 m+1 y); without a year, of the current year, moved back a
    // year when it would start in the future.
    static std::optional<DateRange> wholeMonthRange(int month, std::optional<int> year);
    // From 00:00 of `from` to 00:00 of `to`. With `yearFromToday` (the phrase
    // named no year), a start after now moves both days back one year. An end
    // before the start gives the empty range at the start.
    static std::optional<DateRange> dateRange(const CalendarDay& from, const CalendarDay& to, bool yearFromToday);

    // The words that complete date phrases: the fixed words, then the user's
    // full and short month names, lower case.
    static std::vector<std::string> commandAutoCompletionWords();
    // The "~month" completor: the completion of the first token as typed.
    static std::optional<std::string> dateCommandAutoCompletor(TokenSpan input);
};

}  // namespace corvix
