#pragma once
// The metadata engine's content search: when the query holds a content command,
// the files of the location whose text holds the command's words (all of them
// when the command asks for all words, else any), ignoring case and diacritics.
// Its finds are marked spotlightContent; the content command takes them without
// reading where the engine's match means what the command asks.
//
// The metadata engine has no text index here and reads the files of the scopes
// itself, so the engine asks nothing for a query without a location rather
// than read every file of the computer.

#include "Corvix/search/SearchDataSource.h"
#include "Corvix/search/SpotlightQuery.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace corvix {

class SpotlightContentSearch final : public SearchDataSource {
public:
    // Whether another engine answers the query's content command for the whole
    // location: then this one asks nothing.
    using AnsweredElsewhere = std::function<bool(const QueryContainer&)>;
    explicit SpotlightContentSearch(AnsweredElsewhere answeredElsewhere = {})
        : answeredElsewhere_(std::move(answeredElsewhere)) {}
    // Not `spotlight`: the manager stops metadata engines once only they are left,
    // as a live metadata query would never end by itself; this one ends with its
    // walk, and stopping it then would lose the files it has not reached yet.
    SearchResultSupplier type() const override { return SearchResultSupplier::spotlightContent; }
    // Returns when the metadata query has ended, or at once when there is nothing to ask.
    void search(const QueryContainer& query, SearchDataSourceDelegate& handler) override;
    void searchShouldStop() override { spotlightQuery_.stop(); }
    std::string debugDescription() const override { return "SpotlightContentSearchDataSource"; }

    // `kMDItemTextContent like[cd] "*word*"` for each word, joined by " && "
    // (`allWords`) or " || "; each word a quoted literal (backslashes and double
    // quotes escaped), its "*" and "?" wildcards. None without a non-empty word.
    static std::optional<std::string> contentPredicate(const std::vector<std::string>& words, bool allWords);

private:
    AnsweredElsewhere answeredElsewhere_;
    SpotlightQuery spotlightQuery_;
};

}  // namespace corvix
