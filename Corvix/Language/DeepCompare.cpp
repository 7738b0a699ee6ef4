/*
 * Grades a candidate text against typed text after lower-casing both and dropping their spaces.
 * The tests run from the strongest relation to the weakest and the first that holds decides the
 * kind; only when the whole input is found nowhere is it split into words for a partial score.
 */
#include "Corvix/Language/DeepCompare.h"

#include "Corvix/Language/UnicodeText.h"

#include <algorithm>

namespace corvix {

namespace {

std::string withoutBlanks(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (char c : text) {
        if (c != ' ') result += c;
    }
    return result;
}

}  // namespace

double deepCompareResult::value() const {
    switch (kind) {
        case Kind::exact: return 50;
        case Kind::exactIgnoring: return 40;
        case Kind::prefix: return 30;
        case Kind::suffix: return 20;
        case Kind::substring: return 10;
        case Kind::partial: return 5;
        case Kind::notMatching: return 0;
    }
    return 0;
}

deepCompareResult deepCompare(std::string_view candidate, std::string_view input) {
    const std::string a = lowercased(input);
    const std::string b = lowercased(candidate);
    const std::string a0 = withoutBlanks(a);
    const std::string b0 = withoutBlanks(b);

    deepCompareResult result;
    if (a0 == b0) {
        // The lengths are those of the original texts, so "AB c" against "a bc" is exact with four
        // characters each, while "abc" against "a bc" is exactIgnoring.
        result.kind = characterCount(input) == characterCount(candidate) ? deepCompareResult::Kind::exact
                                                                         : deepCompareResult::Kind::exactIgnoring;
        return result;
    }
    // An empty or all-space input ends here for a nonblank candidate, since every string starts
    // with the empty one.
    if (b0.starts_with(a0)) {
        result.kind = deepCompareResult::Kind::prefix;
        return result;
    }
    if (b0.ends_with(a0)) {
        result.kind = deepCompareResult::Kind::suffix;
        return result;
    }
    if (b0.find(a0) != std::string::npos) {
        result.kind = deepCompareResult::Kind::substring;
        return result;
    }

    std::vector<std::string> found;
    std::size_t start = 0;
    while (start < a.size()) {
        std::size_t end = a.find(' ', start);
        if (end == std::string::npos) end = a.size();
        if (end > start) {
            std::string word = trimmingPunctuation(std::string_view(a).substr(start, end - start));
            if (!word.empty() && b0.find(word) != std::string::npos) found.push_back(std::move(word));
        }
        start = end + 1;
    }
    if (found.empty()) return result;

    std::stable_sort(found.begin(), found.end(), [](const std::string& x, const std::string& y) {
        return characterCount(x) > characterCount(y);
    });
    double covered = 0;
    for (const auto& word : found) covered += static_cast<double>(characterCount(word));
    result.kind = deepCompareResult::Kind::partial;
    // Typed "notes by tag" against "tag notes" finds "notes" and "tag", so 8 of 9 characters give
    // about 0.89. The divisor counts the candidate's spaces and cannot be zero, because a nonempty
    // word was found in it.
    result.partialScore = covered / static_cast<double>(characterCount(candidate));
    result.partialWords = std::move(found);
    return result;
}

}  // namespace corvix
