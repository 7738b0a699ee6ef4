#pragma once
// Folding for comparisons that ignore diacritics, character widths and, when
// asked, letter case: the diacritic-insensitive name matching compares texts
// folded so. Safe on any thread.

#include <string>
#include <string_view>

namespace corvix {

// The text with its canonical decomposition's nonspacing marks removed and
// full-width forms made half-width, composed again (NFC), and with `foldCase`
// case-folded. ASCII text takes a fast path without ICU.
std::string foldedForSearch(std::string_view text, bool foldCase);

}  // namespace corvix
