#pragma once
// The command author: files that their metadata names as by a person. Each word
// of the name is looked for, as a substring ignoring case and diacritics, in
// eight people attributes (authors, their addresses, director, producer,
// performers, composer, lyricist), through the command's own data source.

#include "Corvix/search/SpotlightTextCommand.h"

namespace corvix {

class SpotlightAuthorSearchDataSource final : public SpotlightTextDataSource {
public:
    SpotlightAuthorSearchDataSource(SharedCommandText text, std::shared_ptr<SourceFoundPaths> found)
        : SpotlightTextDataSource(std::move(text), std::move(found)) {}

    static const std::vector<std::string_view>& peopleAttributes();
    // 8 terms per word of the name (split at blanks), attribute loop outside.
    static std::string predicate(const std::string& content);

    std::string debugDescription() const override { return "Author"; }

protected:
    bool queryHoldsCommand(const QueryContainer& query) const override;
    std::string predicateForText(const std::string& text) const override { return predicate(text); }
};

class SpotlightAuthorSearch final : public SpotlightTextCommandOf<SpotlightAuthorSearch, SpotlightAuthorSearchDataSource> {
public:
    static constexpr std::string_view kCommandName = "author";
    static constexpr bool kKeepsCase = false;

private:
    friend SpotlightTextCommandOf;
    explicit SpotlightAuthorSearch(std::string content) : SpotlightTextCommandOf("author", std::move(content)) {}
};

using SpotlightAuthorSearchFactory = SpotlightTextCommandFactory<SpotlightAuthorSearch>;

}  // namespace corvix
