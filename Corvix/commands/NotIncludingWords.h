#pragma once
// The minus words of a query ("holiday -work"): items whose names hold one of
// them are not wanted. The parsed query makes this command from its minus words;
// the search manager leaves the minus words to the query's expression (where
// "-work" reads as NOT work) and never asks this command, whose own name test
// serves other callers. The query editor shows and edits the words.

#include "Corvix/Language/Command.h"
#include "Corvix/commands/ObservableCommand.h"

#include <string>
#include <string_view>
#include <vector>

namespace corvix {

class NotIncludingWords final : public Command, public ObservableCommand {
public:
    static constexpr std::string_view kRowLabel = "Not including words";
    static constexpr std::string_view kRowPlaceholder = "Comma-separated words";

    // New id, no consumed parts; `words` as given (the parsed query passes the
    // lower-cased minus words with their "-").
    explicit NotIncludingWords(std::vector<std::string> words) : rawWords_(std::move(words)) {}

    // The words as given; editable (main thread).
    const std::vector<std::string>& rawWords() const { return rawWords_.get(); }
    void setRawWords(std::vector<std::string> words) { update(rawWords_, std::move(words)); }
    Published<std::vector<std::string>>& rawWordsPublisher() { return rawWords_; }

    // The editor row's field: the raw words joined with ", ".
    std::string fieldText() const;
    // An edit of the field: the raw words become its comma-separated pieces,
    // trimmed of white space, empty pieces dropped.
    void setFieldText(std::string_view text);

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
    std::shared_ptr<Command> copy() const override { return std::make_shared<NotIncludingWords>(rawWords()); }
    std::optional<AvailableHelpFileNames> helpFileName() const override { return AvailableHelpFileNames::NOT; }
    std::string debugDescription() const override { return "NotIncludingWords(" + commandToString() + ")"; }

private:
    Published<std::vector<std::string>> rawWords_;
};

}  // namespace corvix
