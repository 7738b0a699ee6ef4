/*
 * Decides items by running an ICU regular expression over their names. compile() builds the
 * pattern and its matcher at construction and after each pattern edit, and clears the failure
 * state; commandImpApply then calls find() per item, which reuses that single matcher and
 * subject_. Because find() changes this state, one object must not be used by two threads at once.
 * A null matcher_ means there is no usable pattern, and find() must not be called then.
 */
#include "Corvix/commands/RegexCommand.h"

#include "Corvix/Language/QueryWord.h"
#include "Corvix/Language/UnicodeText.h"
#include "Corvix/Language/VariableParsers.h"
#include "Corvix/commands/FactoryArguments.h"
#include "Corvix/core/FSUtilities.h"
#include "Corvix/core/Logger.h"
#include "Corvix/search/SearchDataSource.h"
#include "Corvix/search/SearchResult.h"

namespace corvix {
namespace {

// Why a match ended without an answer, as the status line tells it.
std::string limitReason(UErrorCode status) {
    switch (status) {
    case U_REGEX_TIME_OUT: return "the regular expression took too long";
    case U_REGEX_STACK_OVERFLOW: return "the regular expression needed too much memory";
    default: return std::string("the regular expression failed (") + u_errorName(status) + ")";
    }
}

}  // namespace

RegexCommand::RegexCommand(std::string regex, bool notMatching) : regex_(std::move(regex)), not_(notMatching) { compile(); }

RegexCommand::~RegexCommand() = default;

void RegexCommand::setRegex(std::string regex) {
    update(regex_, std::move(regex));
    compile();
}

void RegexCommand::compile() {
    // The matcher goes before the pattern it refers to. Clearing both first means that each early
    // return below leaves the command without a pattern, so an edit to a bad pattern does not keep
    // the old one running.
    matcher_.reset();
    pattern_.reset();
    failedMatches_ = 0;
    limitReason_.clear();
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(regex());
    // Length is counted in code points, so a character that takes two UTF-16 units counts once.
    if (static_cast<std::size_t>(text.countChar32()) > kMaxRegexPatternLength) {
        LogFunc("pattern longer than " + std::to_string(kMaxRegexPatternLength) + " characters");
        return;
    }
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    std::unique_ptr<icu::RegexPattern> pattern(
        icu::RegexPattern::compile(text, UREGEX_CASE_INSENSITIVE | UREGEX_UWORD, parseError, status));
    if (U_FAILURE(status) || !pattern) {
        LogFunc(std::string("pattern does not compile: ") + u_errorName(status));
        return;
    }
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(status));
    if (U_SUCCESS(status) && matcher) matcher->setTimeLimit(kMatchTimeLimit, status);
    if (U_SUCCESS(status) && matcher) matcher->setStackLimit(kMatchStackLimit, status);
    if (U_FAILURE(status) || !matcher) {
        LogFunc(std::string("no matcher for the pattern: ") + u_errorName(status));
        return;
    }
    // Stored together once everything has succeeded, so pattern_ and matcher_ are either both set
    // or both null.
    pattern_ = std::move(pattern);
    matcher_ = std::move(matcher);
}

std::optional<bool> RegexCommand::find(const std::string& subject) {
    // Successful matches do not lower the count: after the eighth failure, later calls return here
    // without running the pattern, and limitReason_ keeps its last text.
    if (failedMatches_ >= kMaxFailedMatches) return std::nullopt;
    subject_ = icu::UnicodeString::fromUTF8(subject);
    matcher_->reset(subject_);
    UErrorCode status = U_ZERO_ERROR;
    const bool found = matcher_->find(status);
    if (U_SUCCESS(status)) return found;
    // The old value is tested, so just the first failure after a compile is logged.
    if (failedMatches_++ == 0) LogFunc("match stopped at its limit (" + std::string(u_errorName(status)) + ") for pattern " + regex());
    limitReason_ = limitReason(status);
    return std::nullopt;
}

std::string RegexCommand::commandToString() const {
    return "regex " + queryWord(regex()) + (notMatching() ? " not" : "");
}

std::string RegexCommand::commandExample() const { return "regex **" + regex() + "**" + (notMatching() ? " not" : ""); }

CommandApplyResult RegexCommand::commandImpApply(SearchResult& result, SearchDataSourceDelegate* feedback,
                                                 const QueryContainer& query) {
    (void)query;
    if (!matcher_) return CommandApplyResult::skip;
    const auto found = find(lowercased(lastPathComponent(result.path())));
    // A match stopped by a limit is no match, which may be wrong: say so.
    if (!found && feedback) feedback->supplyItemNotDecided(limitReason_);
    const bool matches = found.value_or(false);
    // Without an answer, matches is false: an undecided name is excluded normally (false != false
    // fails) but accepted under notMatching (false != true holds).
    return matches != notMatching() ? CommandApplyResult::accept : CommandApplyResult::exclude;
}

bool RegexCommand::isReplaceableWith(const Command& other) const {
    const auto* regex = dynamic_cast<const RegexCommand*>(&other);
    return regex != nullptr && *regex == *this;
}

const std::vector<std::string>& RegexCommandFactory::commandNames() const {
    static const std::vector<std::string> names = {"regex", "regexNot"};
    return names;
}

std::shared_ptr<Command> RegexCommandFactory::create(const std::string& commandName, const std::vector<std::any>& args,
                                                     const CommandFlags& flags) const {
    const auto* token = argumentAt<SentenceComponent>(args);
    if (token == nullptr) return nullptr;
    bool notMatching = commandName == "regexNot";
    if (!notMatching) {
        const auto flag = flags.find("not");
        notMatching = flag != flags.end() && flag->second == "1";
    }
    // The original case matters: lower-casing would turn "\D" (not a digit) into "\d" (a digit).
    return std::make_shared<RegexCommand>(token->textOriginalCase, notMatching);
}

}  // namespace corvix
