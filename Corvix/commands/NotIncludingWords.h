#pragma once
// The minus words of a query ("holiday -work"): items whose names hold one of
// them are not wanted. The parsed query makes this command from its minus words;
// the search manager leaves the minus words to the query's expression (where
// "-work" reads as NOT work) and never asks this command, whose own name test
// serves other callers. The query editor shows and edits the words.

#include "Corvix/Language/Command.h"

#include <string>
#include <vector>

namespace corvix {

class NotIncludingWords final : public Command {
public:
    // New id, no consumed parts; `words` as given (the parsed query passes the
    // lower-cased minus words with their "-").
    explicit NotIncludingWords(std::vector<std::string> words) : rawWords(std::move(words)) {}

    // The words as given; editable (main thread).
    std::vector<std::string> rawWords;

    // Each raw word without one leading "-", lower-cased.
    std::vector<std::string> words() const;

    // Every word with a "-" before it, separated by blanks: "-tax -draft".
    std::string commandToString() const override;
    std::string commandExample() const override { return "-dogs"; }
    // exclude when the lower-cased last path component holds one of the words
    // (diacritics count), else accept.
    CommandApplyResult commandImpApply(SearchResult& result, SearchDataSourceDelegate* feedback,
                                       const QueryContainer& query) override;
    bool commandIsOnlyAFilter() const override { return true; }
    bool isReplaceableWith(const Command& other) const override;
    std::shared_ptr<Command> copy() const override { return std::make_shared<NotIncludingWords>(rawWords); }
    std::optional<AvailableHelpFileNames> helpFileName() const override { return AvailableHelpFileNames::NOT; }
    std::string debugDescription() const override { return "NotIncludingWords(" + commandToString() + ")"; }
};

}  // namespace corvix
