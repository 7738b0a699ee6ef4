#pragma once
// Numbers read from query words. Each reading takes the whole text or nothing:
// a word that holds anything besides its number ("1e5", "0x10", "10m5b") is no
// number, so it is never read as another value. Safe on any thread; the ICU
// formatters behind the readings are kept per thread and locale.

#include <unicode/locid.h>

#include <cstddef>
#include <optional>
#include <string_view>

namespace corvix {

// The user's current locale with ASCII digits, so that numbers and dates
// written by the program read back in locales that write other digits.
icu::Locale localeWithLatinDigits();

// A number written with digits, by the first of two readings that takes the
// whole text:
// 1. ASCII digits with at most one point and nothing else ("10", "1.5", ".5"):
//    the form the program writes numbers in, so it reads alike in every locale.
// 2. The user's locale's decimal form, parsed strictly: its decimal separator,
//    and grouping separators only where the locale groups ("1,5" is 1.5 in a
//    German locale; "1,000" is 1000 in an English one, where "1,5" and "1,00"
//    are no number).
// No sign, exponent, percent or currency sign is read; none for a number
// beyond the range of a double.
std::optional<double> decimalNumber(std::string_view text);

// The length in bytes of the front of `text` made of the characters that
// decimalNumber reads (ASCII digits, "." and ",", the locale's decimal and
// grouping separators): where a number written together with a word ends.
std::size_t decimalNumberLength(std::string_view text);

// A number written in words in the user's locale, read whole ("twelve", "two
// hundred", "one point five"). Only amounts are read: the locale's year and
// ordinal readings are not taken, so "twenty five" is no number (not 2005)
// and "fifth" is not 5. None for a text with digits.
std::optional<double> spelledOutNumber(std::string_view text);

}  // namespace corvix
