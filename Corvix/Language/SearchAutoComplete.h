#pragma once
// One completion suggestion for the query field. On a name word (before the
// colon) it offers an application name or a past query; elsewhere the next word
// of the best phrase prediction or past query. The caller gathers the history
// and application names; nothing is cached, and any thread may call it.

#include "Corvix/Language/QueryContainer.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvix {

class LanguageParse;

struct AutoCompleteResult {
    std::string text;
    // true: `text` is the whole query with its last word completed; false: one
    // whole candidate (an application name or a past query).
    bool isMainText = false;
    bool operator==(const AutoCompleteResult&) const = default;
};

struct AutoCompleteCandidates {
    std::vector<std::string> applicationNames;  // offered on name words
    std::vector<std::string> historyQueries;    // offered everywhere, after the others
};

class SearchAutoComplete {
public:
    // The suggestion for the text at a cursor (a character offset into the
    // query text); none for an empty text or one ending in a blank. `language`
    // null: the program's phrases.
    static std::optional<AutoCompleteResult> suggestCompletion(const QueryContainer& query, std::size_t cursorLocation,
                                                               const AutoCompleteCandidates& candidates,
                                                               const LanguageParse* language = nullptr);
    // The best candidate for the input: none when the input is shorter than two
    // characters without punctuation at its ends, or already is a candidate;
    // else the shortest of the best-comparing candidates (earlier ones first).
    static std::optional<AutoCompleteResult> suggestCompletion(const std::vector<std::string>& strings,
                                                               std::string_view input);
    // `current` with its last word completed from the suggestion's word that
    // begins with it (in lower case); none when no word fits.
    static std::optional<std::string> nextWordFor(std::string_view suggestion, std::string_view current);
};

}  // namespace corvix
