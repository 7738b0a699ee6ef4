#pragma once
// The command spotlightUserQuery: a metadata query typed by the user, in the
// predicate syntax with short attribute names (title, authors, fssize, in any
// case). The text is translated word by word and then checked by the metadata
// engine's closed grammar: a word that names no attribute stays as typed and
// so makes the query invalid, which the search reports; nothing of the text is
// ever passed on unchecked.

#include "Corvix/search/SpotlightTextCommand.h"

namespace corvix {

class SpotlightUserQueryDataSource final : public SpotlightTextDataSource {
public:
    SpotlightUserQueryDataSource(SharedCommandText text, std::shared_ptr<SourceFoundPaths> found)
        : SpotlightTextDataSource(std::move(text), std::move(found)) {}

    // The user's text with every whole word that is a short attribute name
    // (compared without case) replaced by the attribute's name. Single-quoted
    // parts (to the next single quote or the end) are copied unchanged, as is
    // white space; a word runs to the next white space or single quote.
    static std::string spotlightQueryString(const std::string& text);

    std::string debugDescription() const override { return "SpotlightUserQuery"; }

protected:
    bool queryHoldsCommand(const QueryContainer& query) const override;
    std::string predicateForText(const std::string& text) const override { return spotlightQueryString(text); }
    bool reportsInvalidQueries() const override { return true; }
};

class SpotlightUserQueryCommand final
    : public SpotlightTextCommandOf<SpotlightUserQueryCommand, SpotlightUserQueryDataSource> {
public:
    static constexpr std::string_view kCommandName = "spotlightUserQuery";
    static constexpr bool kKeepsCase = true;

private:
    friend SpotlightTextCommandOf;
    explicit SpotlightUserQueryCommand(std::string content) : SpotlightTextCommandOf("spotlight", std::move(content)) {}
};

using SpotlightUserQueryCommandFactory = SpotlightTextCommandFactory<SpotlightUserQueryCommand>;

}  // namespace corvix
