#include "platform/catalog/NameMatcher.h"

#include <gtest/gtest.h>

namespace {
using platform::NameMatcher;
using Comparison = NameMatcher::Comparison;

struct Case {
    const char* word;
    const char* name;
    Comparison comparison;
    bool expected;
};

TEST(NameMatcher, FindsTheWordAsTheQueryNameTestWould) {
    const Case cases[] = {
        {"invoice", "Invoice-2023.pdf", Comparison::caseInsensitive, true},
        {"INVOICE", "my_invoice.txt", Comparison::caseInsensitive, true},
        {"voice", "Invoice", Comparison::caseInsensitive, true},
        {"invoices", "invoice", Comparison::caseInsensitive, false},
        {"xyz", "", Comparison::caseInsensitive, false},
        {"", "anything", Comparison::caseInsensitive, true},
        {"aab", "aaab", Comparison::caseInsensitive, true},  // a false start must not skip the match
        // Unicode case folding, full (ß folds to ss) and in both directions.
        {"caf\u00e9", "CAF\u00c9.txt", Comparison::caseInsensitive, true},
        {"stra\u00dfe", "STRASSE.txt", Comparison::caseInsensitive, true},
        {"\u00e9", "e", Comparison::caseInsensitive, false},
        // A precomposed word finds a decomposed name and the other way round.
        {"caf\u00e9", "Cafe\u0301 menu", Comparison::caseInsensitive, true},
        {"cafe\u0301", "CAF\u00c9", Comparison::caseInsensitive, true},
        // A base letter in a decomposed name is found as written.
        {"cafe", "cafe\u0301", Comparison::caseInsensitive, true},
        {"cafe", "caf\u00e9", Comparison::caseInsensitive, false},
        {"\ufb01le", "profile.txt", Comparison::caseInsensitive, true},  // the ligature's canonical form
        {"\u65e5\u672c", "\u8cc7\u6599_\u65e5\u672c\u8a9e.txt", Comparison::caseInsensitive, true},
        // Diacritics ignored: both ways, and an ASCII name for a word with marks.
        {"cafe", "Caf\u00e9.txt", Comparison::caseAndDiacriticInsensitive, true},
        {"caf\u00e9", "CAFE", Comparison::caseAndDiacriticInsensitive, true},
        {"resume", "R\u00e9sum\u00e9.pdf", Comparison::caseAndDiacriticInsensitive, true},
        {"resume", "Resumen.pdf", Comparison::caseAndDiacriticInsensitive, true},
        {"resumes", "R\u00e9sum\u00e9.pdf", Comparison::caseAndDiacriticInsensitive, false},
        // Names are bytes: a bad byte does not hide the rest of the name.
        {"invoice", "bad\xff-Invoice", Comparison::caseInsensitive, true},
        {"invoice", "\xc3", Comparison::caseInsensitive, false},
        // A word of combining marks only narrows to nothing rather than to everything.
        {"\u0301", "abc", Comparison::caseAndDiacriticInsensitive, false},
    };
    for (const auto& c : cases) {
        NameMatcher matcher(c.word, c.comparison);
        EXPECT_EQ(matcher.matches(c.name), c.expected) << "word \"" << c.word << "\" in \"" << c.name << "\"";
    }
}

}  // namespace
