#pragma once
// The command author: files that their metadata names as by a person. Each word
// of the name is looked for, as a substring ignoring case and diacritics, in
// eight people attributes (authors, their addresses, director, producer,
// performers, composer, lyricist), through the command's own data source.

#include "Corvix/search/SpotlightTextCommand.h"

namespace corvix {

class SpotlightAuthorSearch final : public SpotlightTextCommand {
public:
    static std::shared_ptr<SpotlightAuthorSearch> make(std::string content);

    bool isReplaceableWith(const Command& other) const override;
    std::shared_ptr<Command> copy() const override;

private:
    explicit SpotlightAuthorSearch(std::string content);
    SpotlightAuthorSearch(const SpotlightAuthorSearch&) = default;
};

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

class SpotlightAuthorSearchFactory final : public CommandFactory {
public:
    // "author".
    const std::vector<std::string>& commandNames() const override;
    // A command whose name is the lower-case text of the first argument, a token.
    std::shared_ptr<Command> create(const std::string& commandName, const std::vector<std::any>& args,
                                    const CommandFlags& flags) const override;
};

}  // namespace corvix
