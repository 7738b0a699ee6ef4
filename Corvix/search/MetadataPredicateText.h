#pragma once
// The pieces of predicate text the metadata-based engines and commands build:
// quoted literals that keep any word one string, wildcard terms, and the date
// and number forms of range bounds. Pure text work; any thread.

#include "platform/foundation/Date.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvix {

// The word between double quotes, with a backslash before each backslash and
// each double quote in it.
std::string metadataQuotedLiteral(std::string_view word);

// `attribute like[cd] "*word*"`: the attribute's text holds the word anywhere,
// ignoring case and diacritics.
std::string metadataWildcardTerm(std::string_view attribute, std::string_view word);

// One wildcard term for each attribute (outer loop) and each word (inner loop),
// joined by " || "; empty when there are no words or no attributes.
std::string metadataAnyAttributeHoldsAnyWord(const std::vector<std::string_view>& attributes,
                                             const std::vector<std::string>& words);

// The pieces of `text` between single blanks (U+0020 only), empty pieces dropped.
std::vector<std::string> blankSeparatedWords(std::string_view text);

// A date as seconds since 2001-01-01 00:00:00 UTC, in the shortest decimal form
// that reads back to the same double and always with a fraction or an exponent:
// 2023-01-01 00:00 UTC is "694224000.0".
std::string metadataDateLiteral(platform::Date date);

// `attribute >= lower && attribute <= upper`, bounds already written.
std::string metadataRangePredicate(std::string_view attribute, const std::string& lower, const std::string& upper);

}  // namespace corvix
