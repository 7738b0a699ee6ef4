#pragma once
// How a candidate text compares with typed text: query-field autocompletion
// ranks its suggestions by it.

#include <string>
#include <string_view>
#include <vector>

namespace corvix {

struct deepCompareResult {
    enum class Kind { partial, notMatching, exactIgnoring, exact, prefix, suffix, substring };

    Kind kind = Kind::notMatching;
    // partial: the share of the candidate's characters that the found words cover,
    // and the typed words found in the candidate, longest first.
    double partialScore = 0;
    std::vector<std::string> partialWords;

    // exact or exactIgnoring.
    bool exact() const { return kind == Kind::exact || kind == Kind::exactIgnoring; }
    // 50 exact, 40 exactIgnoring, 30 prefix, 20 suffix, 10 substring, 5 partial, 0 not.
    double value() const;
};

// Compares `candidate` with the typed `input`, ignoring letter case and blanks.
deepCompareResult deepCompare(std::string_view candidate, std::string_view input);

}  // namespace corvix
