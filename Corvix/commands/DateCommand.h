#pragma once
// The date command: keeps the found items whose modification, creation or
// access date falls in a time span ("modified today", "created this week",
// "modified 2023"), narrows the engines' date pre-filters, and writes itself
// back as query text that reads back as the same command.
//
// Spans are half-open ranges of whole seconds since 1970. The named relative
// spans (now, recent, today, yesterday, tomorrow) follow the clock at every
// use; every other span is fixed when the command is built (DateCommandCreator).

#include "Corvix/Language/Command.h"
#include "Corvix/Language/SentenceTemplate.h"
#include "Corvix/commands/DateCalendar.h"
#include "Corvix/commands/ObservableCommand.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvix {

// Which date of a found item a command tests.
enum class DateCommandWhat { modificationDate, creationDate, accessDate };

// The word of canonical text: "modified", "created", "accessed".
std::string_view toString(DateCommandWhat what);
// The case name ("modificationDate" ...).
std::string_view debugName(DateCommandWhat what);
// The date type a query word names by its lower-cased text: "modified",
// "changed", "edited"; "created", "made"; "accessed" (so that an access-date
// command's text reads back), "opened". None for any other word.
std::optional<DateCommandWhat> dateCommandWhatFrom(const SentenceComponent& component);
// "~dateType": the date type of the first token, consuming it; any other token
// (or none) stands for the modification date and consumes nothing.
std::optional<VariableParserResult> dateTypeVariable(TokenSpan words);
// The "~dateType" completor: the first of "modified", "changed", "edited",
// "created", "made" that begins with the typed word and differs from it.
std::optional<std::string> dateTypeCompletor(TokenSpan words);

// The kinds of time span.
enum class WhenType { ever, now, recent, today, yesterday, tomorrow, specificDay, dateRange };
std::string_view debugName(WhenType when);

// The last `count` units up to the moment a range was made: kept with that
// range so that its text says "last 3 hours" rather than two days.
struct LastUnits {
    std::int64_t count = 0;
    CalendarUnit unit = CalendarUnit::day;
    bool operator==(const LastUnits&) const = default;
};

// The time span of a date command; an immutable value.
class DateCommandWhen {
public:
    // A named span. Requires: neither specificDay nor dateRange (such a value
    // needs its day or range and is made below; given here it reads as ever).
    explicit DateCommandWhen(WhenType when);
    // The day that holds `specificDay`, from its 00:00 on for 24 hours.
    explicit DateCommandWhen(platform::Date specificDay);
    // A fixed range; `lastUnits` when it was made as the last N units.
    explicit DateCommandWhen(DateRange dateRange, std::optional<LastUnits> lastUnits = std::nullopt);

    WhenType when() const { return when_; }
    const std::optional<platform::Date>& specificDay() const { return specificDay_; }
    const std::optional<DateRange>& dateRange() const { return dateRange_; }
    const std::optional<LastUnits>& lastUnits() const { return lastUnits_; }

    // The canonical text of the span ("today", "3/5/24", "this week", "2023",
    // "march 2022", "last 3 hours", "since 3/5/24", "3/5/24 3/12/24").
    std::string toString() const;
    // The name of a fixed range that equals a named one, else none.
    std::optional<std::string> canonicalRangeText() const;
    // The span in whole seconds since 1970, [lower, upper), worked out afresh
    // from the clock at every call. "now" and "recent" include the current second.
    HalfOpenRange<std::int64_t> timeIntervalDateRange() const;
    std::string debugDescription() const;

    // Whether the user's short date format begins with the day.
    static bool isDayFirstPrefered() { return DateCalendar::isDayFirstPreferred(); }

    bool operator==(const DateCommandWhen&) const = default;

private:
    WhenType when_;
    std::optional<platform::Date> specificDay_;
    std::optional<DateRange> dateRange_;
    std::optional<LastUnits> lastUnits_;
};

class DateCommand final : public Command, public ObservableCommand {
public:
    DateCommand(DateCommandWhen when, DateCommandWhat what);

    const DateCommandWhen& when() const { return when_.get(); }
    DateCommandWhat what() const { return what_.get(); }
    void setWhen(DateCommandWhen when) { update(when_, std::move(when)); }
    void setWhat(DateCommandWhat what) { update(what_, what); }
    Publisher<DateCommandWhen>& whenPublisher() { return when_.publisher(); }
    Publisher<DateCommandWhat>& whatPublisher() { return what_.publisher(); }

    // The date word, a blank and the span's text: "modified today".
    std::string commandToString() const override;
    // The date word and today's short date: "modified 12/16/24".
    std::string commandExample() const override;
    // accept when the tested date lies in the span (computed afresh), else exclude.
    CommandApplyResult commandImpApply(SearchResult& result, SearchDataSourceDelegate* feedback,
                                       const QueryContainer& query) override;
    // Sets the modification- or creation-date pre-filter to the span (replacing
    // an earlier one); a relative span is left open to the future, since its
    // own range moves forward while a search runs. Access dates set nothing.
    void commandImpQuerySearchArguments(QuerySearchArguments& arguments) const override;
    bool commandSupportsBooleanCombination() const override { return true; }
    // Another date command of the same date type and the same kind of span.
    bool isReplaceableWith(const Command& other) const override;
    std::shared_ptr<Command> copy() const override;
    std::optional<AvailableHelpFileNames> helpFileName() const override { return AvailableHelpFileNames::DateSearches; }
    std::string debugDescription() const override;

    bool operator==(const DateCommand& other) const { return what() == other.what() && when() == other.when(); }

private:
    Published<DateCommandWhen> when_;
    Published<DateCommandWhat> what_;
};

}  // namespace corvix
