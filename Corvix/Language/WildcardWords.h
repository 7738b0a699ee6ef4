#pragma once
// The command that the parsed query adds when some of its words carry a star
// ("ab*" a prefix, "*ab" a suffix). It has no text of its own and no phrase
// makes it. The search manager leaves it to the query's expression, whose word
// leaves test the wildcards; this command applies the same rule to all the
// wildcard words together, for callers that filter names by it alone.

#include "Corvix/Language/Command.h"

#include <string>
#include <vector>

namespace corvix {

class WildcardWords final : public Command {
public:
    // The wildcard word tokens, in query order; tokens without a wildcard are ignored.
    explicit WildcardWords(SentenceComponents words);

    const SentenceComponents& words() const { return words_; }
    const std::vector<std::string>& prefixes() const { return prefixes_; }  // lower case, in order
    const std::vector<std::string>& suffixes() const { return suffixes_; }

    // accept when every wildcard word matches the (lower-cased) name as the
    // expression's word leaf does: the name's last path component, or one of its
    // whole words, begins with each prefix and ends with each suffix; else exclude.
    CommandApplyResult checkWildCardsFor(std::string_view name) const;

    std::string commandToString() const override { return {}; }
    std::string commandExample() const override { return {}; }
    // The lower-cased last path component of the result's path.
    CommandApplyResult commandImpApply(SearchResult& result, SearchDataSourceDelegate* feedback,
                                       const QueryContainer& query) override;
    bool commandIsOnlyAFilter() const override { return true; }
    bool isReplaceableWith(const Command&) const override { return false; }
    std::shared_ptr<Command> copy() const override { return std::make_shared<WildcardWords>(words_); }
    std::optional<AvailableHelpFileNames> helpFileName() const override { return AvailableHelpFileNames::Wildcards; }
    std::string debugDescription() const override;

private:
    SentenceComponents words_;
    std::vector<std::string> prefixes_;
    std::vector<std::string> suffixes_;
};

}  // namespace corvix
