/*
 * Decides from a name alone whether an item can answer the query, in a cheap and a full form. The
 * constructor settles the verdict once; only where words decide does it also build matcher groups.
 * mayPass() tries those groups, and passes() asks the query itself. The groups may let through too
 * much but must not refuse a name the query accepts.
 */
#include "Corvix/search/FileSystemNameTest.h"

#include "Corvix/Language/QueryContainer.h"

#include <algorithm>

namespace corvix {

FileSystemNameTest::FileSystemNameTest(const QueryContainer& query) : query_(query) {
    if (!query.commandsFoundInQuery.empty()) {
        verdict_ = query.isORCommandSearch() || query.booleanExprUsesCommandOr() ? Verdict::all : Verdict::byWords;
    } else {
        verdict_ = query.searchWords.empty() ? Verdict::none : Verdict::byWords;
    }
    // Leaving here keeps the groups empty, so for a sound-alike query mayPass() lets every name
    // through to passes().
    if (verdict_ != Verdict::byWords || query.soundex()) return;

    // The words are compared ignoring case always (a case-sensitive query then
    // narrows further) and with diacritics folded when the query folds them.
    const auto comparison = query.wantsDiacriticInsensitiveSearch() ? platform::NameMatcher::Comparison::caseAndDiacriticInsensitive
                                                                     : platform::NameMatcher::Comparison::caseInsensitive;
    const auto groups = query.matchExpr.positiveWordGroups();
    if (!groups || groups->empty()) return;
    for (const auto& group : *groups) {
        // A group without words holds for every name: no quick test then.
        if (group.empty()) {
            // Groups built so far go too, since names matching none of them could still pass
            // through the empty one.
            groups_.clear();
            return;
        }
        std::vector<platform::NameMatcher> matchers;
        matchers.reserve(group.size());
        for (const auto& word : group) matchers.emplace_back(word, comparison);
        groups_.push_back(std::move(matchers));
    }
}

bool FileSystemNameTest::passes(std::string_view name) const {
    switch (verdict_) {
        case Verdict::none: return false;
        case Verdict::all: return true;
        case Verdict::byWords: return query_.fsItemNameStringIncludesWordsFromQuery(name, false);
    }
    return false;
}

bool FileSystemNameTest::mayPass(std::string_view name) const {
    switch (verdict_) {
        case Verdict::none: return false;
        case Verdict::all: return true;
        case Verdict::byWords: break;
    }
    if (groups_.empty()) return true;
    // With the groups {report, 2020} and {invoice}, "Report-2020.txt" passes by the first, while
    // "report.txt" lacks 2020 and invoice and is refused.
    return std::any_of(groups_.begin(), groups_.end(), [&](const auto& group) {
        return std::all_of(group.begin(), group.end(), [&](const platform::NameMatcher& matcher) { return matcher.matches(name); });
    });
}

}  // namespace corvix
