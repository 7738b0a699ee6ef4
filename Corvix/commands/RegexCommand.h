#pragma once
// The regular-expression command: "regex ^img_\d+" keeps the found items whose
// name matches the pattern, "regex ... not" (or "regexNot") those whose name
// does not. The subject is the item's own name (last path component), lower
// cased; the search is unanchored, so "^" and "$" mean the name's start and
// end. Patterns are ICU regular expressions, compiled case-insensitively with
// Unicode word boundaries, once per command object (and again on each edit).
//
// Patterns come from the query text, the editor and peers' queries, so each
// match runs under a time and a backtracking-stack limit, and patterns longer
// than kMaxRegexPatternLength do not compile. A match that hits a limit counts
// as no match and is logged once; after kMaxFailedMatches such matches the
// command stops running the pattern and counts every later name as no match,
// so a hostile pattern costs a bounded time per search. Each item so taken as
// no match without a whole match is told to the feedback handler as an item
// not decided, with why, so that the search does not pass for complete. A
// pattern that does not compile filters nothing (every item is skipped).

#include "Corvix/Language/Command.h"
#include "Corvix/commands/ObservableCommand.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvix {

class RegexCommand final : public Command, public ObservableCommand {
public:
    // ICU's units of match work (a few milliseconds each at most); a file name
    // of any sane pattern needs a tiny fraction of one.
    static constexpr std::int32_t kMatchTimeLimit = 10;
    // Bytes of backtracking state one match may use.
    static constexpr std::int32_t kMatchStackLimit = 1 << 20;
    // Matches that may hit a limit before the pattern is given up for the search.
    static constexpr int kMaxFailedMatches = 8;
    static constexpr std::string_view kRowLabel = "Regex matches";
    static constexpr std::string_view kRowPlaceholder = "pattern";
    static constexpr std::string_view kIncludeChoice = "include in results";
    static constexpr std::string_view kExcludeChoice = "exclude from results";

    // Compiles the pattern (on the calling thread).
    RegexCommand(std::string regex, bool notMatching);
    ~RegexCommand() override;

    // The pattern as typed; setting it compiles it again (main thread).
    const std::string& regex() const { return regex_.get(); }
    void setRegex(std::string regex);
    Published<std::string>& regexPublisher() { return regex_; }
    // True: keep the names that do not match. Setting it does not compile.
    bool notMatching() const { return not_.get(); }
    void setNotMatching(bool notMatching) { update(not_, notMatching); }
    Published<bool>& notPublisher() { return not_; }
    // The pattern compiled.
    bool isCompiled() const { return pattern_ != nullptr; }

    // "regex " and the pattern (in quotes when the query text needs them), then " not" for notMatching.
    std::string commandToString() const override;
    // "regex **pattern**", then " not" for notMatching.
    std::string commandExample() const override;
    // skip without a compiled pattern; otherwise accept when the name matches
    // (does not match, for notMatching), else exclude; a match ended by a limit,
    // or not run since the pattern was given up, counts as no match and goes to
    // `feedback` as an item not decided. Changes per-object match state: each
    // filter queue uses its own copy.
    CommandApplyResult commandImpApply(SearchResult& result, SearchDataSourceDelegate* feedback,
                                       const QueryContainer& query) override;
    bool commandSupportsBooleanCombination() const override { return true; }
    // Another regex command of exactly the same pattern and the same notMatching.
    bool isReplaceableWith(const Command& other) const override;
    // Compiled anew; the limits' count starts again.
    std::shared_ptr<Command> copy() const override { return std::make_shared<RegexCommand>(regex(), notMatching()); }
    std::optional<AvailableHelpFileNames> helpFileName() const override { return AvailableHelpFileNames::Regex; }
    std::string debugDescription() const override { return {}; }

    bool operator==(const RegexCommand& other) const {
        return regex() == other.regex() && notMatching() == other.notMatching();
    }

private:
    void compile();
    // Whether the pattern is found in the subject; none when a limit ended the
    // match, or the pattern was given up (limitReason_ then says why).
    std::optional<bool> find(const std::string& subject);

    Published<std::string> regex_;
    Published<bool> not_;
    std::unique_ptr<icu::RegexPattern> pattern_;
    // Made with the pattern; reads subject_, which must outlive every match.
    std::unique_ptr<icu::RegexMatcher> matcher_;
    icu::UnicodeString subject_;
    int failedMatches_ = 0;
    std::string limitReason_;  // why the last match that hit a limit stopped
};

class RegexCommandFactory final : public CommandFactory {
public:
    // regex, regexNot.
    const std::vector<std::string>& commandNames() const override;
    // A command of the first argument's text as typed (a query token; the
    // "~regexVariable" parser lets only compiling patterns through);
    // notMatching for regexNot or the flag not=1. None without a token.
    std::shared_ptr<Command> create(const std::string& commandName, const std::vector<std::any>& args,
                                    const CommandFlags& flags) const override;
};

}  // namespace corvix
