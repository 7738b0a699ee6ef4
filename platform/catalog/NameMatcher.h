#pragma once
// The catalogue's name criterion: does an item's name contain a word? It is a
// pre-filter ahead of the query's own name test, so it must never refuse a name
// that test could accept: it ignores case always (a case-sensitive query then
// narrows further), and a name matches when the word is found either in the name
// as written (case folded) or in both written in one canonical form (NFKC with case
// folding), so that a word typed precomposed finds a name stored decomposed and
// the other way round. With diacritics ignored both are compared without their
// combining marks ("cafe" finds "Café").
//
// Names are raw bytes on Linux: invalid UTF-8 compares with each bad byte as
// U+FFFD. ASCII names, the usual case, are compared without any conversion.

#include <string>
#include <string_view>
#include <vector>

namespace platform {

class NameMatcher {
public:
    enum class Comparison { caseInsensitive, caseAndDiacriticInsensitive };

    // An empty word matches every name.
    explicit NameMatcher(std::string_view word, Comparison comparison = Comparison::caseInsensitive);

    // Any thread; allocates nothing once the calling thread has compared a name
    // of this length before.
    bool matches(std::string_view name) const;

    Comparison comparison() const { return comparison_; }

private:
    using UnitString = std::u16string;

    bool matchesNonASCII(std::string_view name) const;

    Comparison comparison_;
    bool matchesEverything_ = false;
    // The word's ASCII forms (lower case), when it has any: an ASCII name can only
    // contain an ASCII word.
    std::vector<std::string> asciiWords_;
    // The word's forms to look for in a name that is not ASCII, each paired with the
    // form the name is brought into first (see the file comment).
    UnitString foldedWord_;
    UnitString canonicalWord_;
};

}  // namespace platform
