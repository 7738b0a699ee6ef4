#pragma once
// The command spotlightMetadata: the query looks for its words in the text of
// some forty metadata attributes (authors, titles, keywords, comments, camera
// makes ...) instead of file names, through its own data source.

#include "Corvix/search/SpotlightTextCommand.h"

namespace corvix {

class SpotlightMetadataSearch final : public SpotlightTextCommand {
public:
    static std::shared_ptr<SpotlightMetadataSearch> make(std::string content);

    bool isReplaceableWith(const Command& other) const override;
    std::shared_ptr<Command> copy() const override;

private:
    explicit SpotlightMetadataSearch(std::string content);
    SpotlightMetadataSearch(const SpotlightMetadataSearch&) = default;
};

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

class SpotlightMetadataSearchCommandFactory final : public CommandFactory {
public:
    // "spotlightMetadata".
    const std::vector<std::string>& commandNames() const override;
    // A command whose text is the lower-case text of the first argument, a token;
    // none when there is no such argument.
    std::shared_ptr<Command> create(const std::string& commandName, const std::vector<std::any>& args,
                                    const CommandFlags& flags) const override;
};

}  // namespace corvix
