#pragma once
// Ordering, grouping and matching of the Cache Viewer's entries (UTF-8 texts),
// through ICU. Any thread.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvix {

// How the filter text is matched against an entry.
enum class CacheViewerSearchMode { includes, startsWith };

// (group key, members); members are never empty.
using EntryGroup = std::pair<std::string, std::vector<std::string>>;

// Case-insensitive comparison under the user's locale (a collator of secondary
// strength): negative when `left` sorts first.
int caseInsensitiveCompare(std::string_view left, std::string_view right);
// Sorted with caseInsensitiveCompare, stable.
void sortCaseInsensitively(std::vector<std::string>& texts);
// Sorted by Unicode code points after canonical composition, case-sensitive, so
// "Zebra" precedes "apple".
void sortPlainly(std::vector<std::string>& texts);
// The locale-independent lower-case mapping, canonically composed.
std::string lowerCased(std::string_view text);
// The group an entry belongs to: "#" for an empty text or one starting with a
// digit or punctuation (but "." for a leading dot), else the first character
// lower-cased, then upper-cased ("a" and "A" give "A", "ß" gives "SS").
std::string groupingKey(std::string_view text);
// The groups of the entries, keys in caseInsensitiveCompare order, members in
// plain order.
std::vector<EntryGroup> makeGroups(const std::vector<std::string>& entries);
// Whether an entry's lower-cased form passes the lower-cased, trimmed query.
bool matchesQuery(std::string_view normalized, std::string_view query, CacheViewerSearchMode mode);
// The filter text as matched: trimmed of white space and newlines, lower-cased.
std::string normalizedQuery(std::string_view text);

}  // namespace corvix
