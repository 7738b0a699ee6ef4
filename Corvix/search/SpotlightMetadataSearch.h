#pragma once
// The command spotlightMetadata: the query looks for its words in the text of
// some forty metadata attributes (authors, titles, keywords, comments, camera
// makes ...) instead of file names, through its own data source.

#include "Corvix/search/SpotlightTextCommand.h"

namespace corvix {

// Every item in which one of the attributes holds one of the command's words
// (its text split at blanks). All hits go on unfiltered.
class SpotlightMetadataSearchDataSource final : public SpotlightTextDataSource {
public:
    SpotlightMetadataSearchDataSource(SharedCommandText text, std::shared_ptr<SourceFoundPaths> found)
        : SpotlightTextDataSource(std::move(text), std::move(found)) {}

    // The attributes searched, in predicate order.
    static const std::vector<std::string_view>& searchedAttributes();
    // One term per attribute and word, joined by " || "; empty without words.
    static std::string predicate(const std::string& content);

    std::string debugDescription() const override { return "SpotlightMetadataSearchDataSource"; }

protected:
    bool queryHoldsCommand(const QueryContainer& query) const override;
    std::string predicateForText(const std::string& text) const override { return predicate(text); }
};

class SpotlightMetadataSearch final
    : public SpotlightTextCommandOf<SpotlightMetadataSearch, SpotlightMetadataSearchDataSource> {
public:
    static constexpr std::string_view kCommandName = "spotlightMetadata";
    static constexpr bool kKeepsCase = false;

private:
    friend SpotlightTextCommandOf;
    explicit SpotlightMetadataSearch(std::string content) : SpotlightTextCommandOf("metadata", std::move(content)) {}
};

using SpotlightMetadataSearchCommandFactory = SpotlightTextCommandFactory<SpotlightMetadataSearch>;

}  // namespace corvix
