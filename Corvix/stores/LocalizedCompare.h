#pragma once
// Orders texts the way the user's locale sorts them (what menus and the sidebar
// lists use): collation of the default locale, not case-folded.

#include <string_view>

namespace corvix {

// Negative when `left` sorts first, zero when the locale finds them the same,
// positive otherwise. Any thread.
int localizedCompare(std::string_view left, std::string_view right);

}  // namespace corvix
