/*
 * Turns the query text and the cursor's place into at most one suggestion. The cursor decides
 * which strings compete: application names on a name word, phrase predictions elsewhere, with past
 * queries added in both cases. The second suggestCompletion scores them against the whole text and
 * picks a winner. On a name word the winner is returned as it is; elsewhere nextWordFor takes a
 * single word from it to finish the last typed word. The functions keep no state between calls.
 */
#include "Corvix/Language/SearchAutoComplete.h"

#include "Corvix/Language/DeepCompare.h"
#include "Corvix/Language/LanguageParse.h"
#include "Corvix/Language/UnicodeText.h"

#include <algorithm>

namespace corvix {

namespace {

enum class Where { inNameWord, elsewhere };

Where locationInRange(std::size_t location, const SentenceComponents& parts) {
    const auto at = static_cast<long long>(location);
    for (const auto& part : parts) {
        // The upper bound counts as inside, although positions are half-open, because the cursor
        // usually stands just behind the letter typed last. For "rep" at [0, 3) a cursor at 3 is
        // still in the name word.
        if (!part.isAfterAColon && part.position.lowerBound <= at && at <= part.position.upperBound) return Where::inNameWord;
    }
    return Where::elsewhere;
}

}  // namespace

std::optional<AutoCompleteResult> SearchAutoComplete::suggestCompletion(const QueryContainer& query,
                                                                        std::size_t cursorLocation,
                                                                        const AutoCompleteCandidates& candidates,
                                                                        const LanguageParse* language) {
    const std::string& text = query.baseString();
    if (text.empty()) return std::nullopt;
    const CharacterList characters{text};
    // The test looks at the end of the whole text, not at the character before the cursor.
    if (isWhitespaceCharacter(characters[characters.size() - 1])) return std::nullopt;

    const Where where = locationInRange(cursorLocation, query.allWords());
    std::vector<std::string> strings;
    if (where == Where::elsewhere) {
        for (auto& completion : (language ? *language : LanguageParse::program()).completionsFor(query.allWords())) {
            strings.push_back(std::move(completion.prediction));
        }
    } else {
        strings = candidates.applicationNames;
    }
    // Past queries go last, and the stable sort in the other overload relies on it: at equal score
    // and length an application name or prediction wins.
    strings.insert(strings.end(), candidates.historyQueries.begin(), candidates.historyQueries.end());

    std::optional<AutoCompleteResult> best = suggestCompletion(strings, text);
    if (!best || where == Where::inNameWord) return best;
    std::optional<std::string> completed = nextWordFor(best->text, text);
    if (!completed) return std::nullopt;
    return AutoCompleteResult{std::move(*completed), true};
}

std::optional<AutoCompleteResult> SearchAutoComplete::suggestCompletion(const std::vector<std::string>& strings,
                                                                        std::string_view input) {
    if (characterCount(trimmingPunctuation(input)) < 2) return std::nullopt;
    std::vector<std::pair<const std::string*, double>> scored;
    for (const auto& candidate : strings) {
        const deepCompareResult result = deepCompare(candidate, input);
        // One exact match ends the search with no suggestion, even if other candidates have
        // already scored.
        if (result.exact()) return std::nullopt;  // the input already is a candidate
        if (result.value() > 0) scored.emplace_back(&candidate, result.value());
    }
    if (scored.empty()) return std::nullopt;
    double bestValue = 0;
    for (const auto& entry : scored) bestValue = std::max(bestValue, entry.second);
    std::vector<std::pair<const std::string*, std::size_t>> kept;
    for (const auto& entry : scored) {
        // Comparing doubles with == is sound here, since bestValue is a copy of one of these very
        // scores.
        if (entry.second == bestValue) kept.emplace_back(entry.first, characterCount(*entry.first));
    }
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    return AutoCompleteResult{*kept.front().first, false};
}

// Takes the suggestion's last word that begins with the last typed word. With "modified last week"
// and "modified la", "week" does not fit and "last" does, which gives "modified last". The
// inserted word is in lower case, so "modified LA" also ends in "last".
std::optional<std::string> SearchAutoComplete::nextWordFor(std::string_view suggestion, std::string_view current) {
    const SentenceComponents currentWords = SentenceWords(current);
    const SentenceComponents suggestionWords = SentenceWords(suggestion);
    if (currentWords.empty() || suggestionWords.empty()) return std::nullopt;
    const std::string& last = currentWords.back().textLowered;

    std::size_t k = 0;
    for (std::size_t i = suggestionWords.size(); i-- > 0;) {
        if (suggestionWords[i].textLowered.starts_with(last)) {
            k = i;
            break;
        }
    }
    const std::string& replacement = suggestionWords[k].textLowered;
    // When the loop finds nothing, k is still 0, the same as a match on the first word; this test
    // tells the two apart.
    if (!replacement.starts_with(last)) return std::nullopt;

    // The last occurrence of the word in the text, ignoring case, character by character.
    const CharacterList text{std::string(current)};
    const CharacterList needle{last};
    if (needle.empty() || needle.size() > text.size()) return std::nullopt;
    std::vector<std::string> lowered;
    lowered.reserve(text.size());
    // Lower-casing one character at a time keeps lowered[i] in step with text[i], even where a
    // lower-case form has another length, so a match position can be used to slice the text.
    for (std::size_t i = 0; i < text.size(); ++i) lowered.push_back(lowercased(text[i]));
    for (std::size_t start = text.size() - needle.size() + 1; start-- > 0;) {
        bool found = true;
        for (std::size_t j = 0; j < needle.size() && found; ++j) found = lowered[start + j] == needle[j];
        if (!found) continue;
        std::string completed(text.slice(0, start));
        completed += replacement;
        completed += text.slice(start + needle.size(), text.size());
        // The completion may only add to the end of what was typed. For "la" typed with both quote
        // marks, the new letters would go before the closing quote, so there is no suggestion.
        if (!lowercased(completed).starts_with(lowercased(current))) return std::nullopt;
        return completed;
    }
    // Reached when the token's text does not stand in the typed text as such: "a:b" is read as the
    // token ab, which is not found there.
    return std::nullopt;
}

}  // namespace corvix
