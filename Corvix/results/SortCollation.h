#pragma once
// The orders of result names and texts: the user's locale with runs of digits
// compared by value ("file2" before "file10") and letter case ignored (the
// standard order of file names), the same without numeric runs (the
// case-insensitive order of tag lists), and the plain order (code points of the
// canonically composed text, case-sensitive: "Zeta" before "alpha").
//
// Sorting compares keys made once per text: two texts compare under an order as
// their keys compare byte by byte (std::string's <). Any thread.
//
// The C and POSIX locales collate ASCII by code point, which would undo the
// case-insensitive orders; with those locales the root collation is used.

#include <unicode/locid.h>

#include <string>
#include <string_view>

namespace corvix {

std::string standardSortKey(std::string_view text);
std::string caseInsensitiveSortKey(std::string_view text);
std::string plainOrderKey(std::string_view text);

// The locale whose collation the orders use: the default one, else the root.
icu::Locale collationLocale();

}  // namespace corvix
