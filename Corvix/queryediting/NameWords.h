#pragma once
// The word rewriting of the name words editor: how the name words read under
// each way of matching, and the query change that choosing one makes. Main thread.

#include "Corvix/Language/QueryContainer.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace corvix {

enum class MatchKind { contains, isExactly, startsWith, endsWith };

inline constexpr std::array<MatchKind, 4> kAllMatchKinds{MatchKind::contains, MatchKind::isExactly,
                                                         MatchKind::startsWith, MatchKind::endsWith};

// The menu title: "contains", "is", "starts with", "ends with".
std::string_view matchKindTitle(MatchKind kind);
std::optional<MatchKind> matchKindFromTitle(std::string_view title);
// Whether the kind's menu item is unavailable for the name text.
bool matchKindDisabled(MatchKind kind, std::string_view text);

// The name words with the stars of `kind` at their ends. White space stays
// exactly where it was; operators, parentheses and quoted phrases are left as
// typed, so that a boolean query keeps its meaning.
std::string modifyNameTokens(std::string_view text, MatchKind kind);

// The query after choosing `kind`: "is" adds the exact-name command, every
// other kind takes it out. The name words are rewritten by the caller.
QueryContainer queryForMatchKind(const QueryContainer& query, MatchKind kind);

// The label before the name words: "Name is:", "Name:" or "Name contains:".
std::string nameWordsLabel(const QueryContainer& query, std::string_view nameText);

}  // namespace corvix
