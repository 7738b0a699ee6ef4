#pragma once
// The template variables of date phrases, and the reading of dates written
// with digits ("3/5/24", "25.12.2023", "2024-03-05"). Each parser looks at the
// first offered token only, reads its lower-cased text and consumes exactly
// that token when it accepts; an empty list gives none. Pure apart from the
// clock and the user's locale, calendar and time zone; any thread.

#include "Corvix/Language/SentenceTemplate.h"
#include "Corvix/commands/DateCalendar.h"

#include <optional>
#include <string_view>
#include <vector>

namespace corvix {

namespace DateVariables {

// "~year": a decimal integer (optional sign, digits only) from 1970 to 2999, as std::int64_t.
std::optional<VariableParserResult> yearVariable(TokenSpan words);
// "~day": the same reading, from 0 to 99: any number of one or two digits
// stands where a day of the month does, so that the phrase claims it. The
// creators refuse a day that its month does not have ("32 january", "31
// april"), and the words are then shown as not understood instead of being
// read as a phrase without the day ("january 2020").
std::optional<VariableParserResult> dayVariable(TokenSpan words);
// "~timeUnit": minute(s), hour(s), day(s), week(s), month(s), year(s) as a CalendarUnit.
std::optional<VariableParserResult> timeUnitVariable(TokenSpan words);
// "~fixedNamedTimeRange": "recent", "today", "yesterday", "tomorrow", and the
// spans "now" and "ever" (whose canonical texts must read back), as a DateCommandWhen.
std::optional<VariableParserResult> fixedNamedTimeRangeVariable(TokenSpan words);
// "~formattedDate": a token that is one written date and nothing else, as a
// DateCommandWhen of that day: two or three numbers with separators between
// them, beginning with a digit and ending with one (or with a point, as some
// locales write dates), every number used for the date. "5/3/24abc",
// "3/5/24/7", "0/5/24" and "30/2/2023" are none.
std::optional<VariableParserResult> formattedDateVariable(TokenSpan words);

}  // namespace DateVariables

namespace DateDetector {

// The calendar dates written with digits in `text`, in the order in which they
// end, each the first instant of its day in the user's time zone. Day and
// month follow the user's short date order, except after a year that comes
// first, which is always followed by month and day; a number from 13 to 31
// can only be a day, one above 31 only a year; a two-digit year is read in the
// window of DateCalendar::yearFromTwoDigits ("00" is 2000); a day and month without a year are
// of the current year. Impossible dates (30 February, month 13) are left out.
std::vector<platform::Date> simpleDatesInString(std::string_view text);

}  // namespace DateDetector

}  // namespace corvix
