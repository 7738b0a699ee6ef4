#pragma once
// The parsed query: a value built from the query text, the search location and
// the sound-alike flag. The text has two parts, name words before the first
// colon and command phrases after it ("invoice OR receipt : after 2023"); the
// phrases become commands, the rest words under an and/or/NOT expression.
//
// Built synchronously on the caller's thread, it reads only the user defaults
// and the build-once phrase tables, and has no other effect. A built value may
// be read from any thread; its commands are shared between copies and follow
// the rules of Command.h. It is never stored: history, saved searches and peers
// keep the text and parse it again.

#include "Corvix/Language/BooleanExpr.h"
#include "Corvix/Language/Command.h"
#include "Corvix/Language/CommandClasses.h"
#include "Corvix/Language/QueryDisplay.h"
#include "Corvix/Language/QueryOrigin.h"
#include "Corvix/Language/QuerySearchArguments.h"
#include "Corvix/Language/SentenceComponent.h"
#include "Corvix/search/SearchLocation.h"

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

namespace corvix {

class LanguageParse;

class QueryContainer {
public:
    // How a query is read beyond its text.
    struct Settings {
        // The phrases and factories; null: the program's.
        const LanguageParse* language = nullptr;
        // The command classes; null: the program's. Must outlive the parsed query.
        const CommandClasses* commandClasses = nullptr;
        // For text from outside (a peer's request): the folders the query may
        // reach. The folder of an inside-command then counts only inside them,
        // and every path tested by pathIsInQueryLocation must lie inside one of
        // them (both compared after resolving symbolic links, by whole path
        // components), whatever the location, the remembered-folders command or
        // the applications rule would allow. None: no such limit.
        std::optional<std::vector<std::string>> allowedRoots;
        // Where the text came from; the runners of scripts read it.
        QueryOrigin origin = QueryOrigin::user;
    };

    // The empty query: no words, no commands, empty expressions.
    QueryContainer();
    // Parses a query text. Never fails: text that no phrase recognises stays as words.
    explicit QueryContainer(std::string_view text, std::optional<SearchLocation> whereLocation = std::nullopt,
                            bool soundex = false);
    QueryContainer(std::string_view text, std::optional<SearchLocation> whereLocation, bool soundex,
                   const Settings& settings);

    // ---- Fixed when built

    // The passed location, or the folder of an inside-command that exists.
    const std::optional<SearchLocation>& whereLocation() const { return whereLocation_; }
    bool soundex() const { return soundex_; }
    // Every token of baseString.
    const SentenceComponents& allWords() const { return allWords_; }
    // The tokens no recognised phrase covered, without unquoted parentheses.
    const SentenceComponents& searchWordParts() const { return searchWordParts_; }
    // A name word is an unquoted "or".
    bool includesORStatement() const { return includesORStatement_; }
    // The tokens of searchWordParts before the colon.
    const SentenceComponents& wordsBeforeColon() const { return wordsBeforeColon_; }
    // The user default "diacriticInsensitiveSearch" when the query was built.
    bool wantsDiacriticInsensitiveSearch() const { return wantsDiacriticInsensitiveSearch_; }
    // The text with every line feed replaced by a blank, and lower-cased.
    const std::string& baseString() const { return baseString_; }
    const std::string& baseStringLowercase() const { return baseStringLowercase_; }
    // A command word reads "shortcut". Parsing has no effect of its own: the
    // window that runs a local search starts the Shortcuts integration when
    // this is set (nothing on Linux), never for a peer's or a history text.
    bool mentionsShortcutKeyword() const { return mentionsShortcutKeyword_; }
    // Where the text came from (Settings::origin).
    QueryOrigin origin() const { return origin_; }

    // ---- May be replaced by the holder (nothing recomputes the others)

    // The plain words in lower case, without operator words ("and", "or", "NOT")
    // and minus words, then the commands' extra search strings.
    std::vector<std::string> searchWords;
    // The same plain words as typed (without the extra strings).
    std::vector<std::string> searchWordsOriginalCase;
    // With an or among the name words: the expression as groups of words, any
    // one of which a matching name holds all of (BooleanExpr::positiveWordGroups);
    // engines search names for each group. Empty without an or, and empty when
    // no such groups narrow the names (a NOT or a command under the or): then no
    // name predicate may be pushed at all.
    std::vector<std::vector<std::string>> orStringGroups;
    // The strings that result views highlight.
    std::vector<std::string> searchWordsHighlightStrings;
    // Command-area tokens that no command consumed (operators and unquoted
    // parentheses left out).
    SentenceComponents invalidCommandAreaWords;
    SentenceComponents booleanOperatorWords;
    SentenceComponents structuralParenWords;
    // The text after the word "shortcut" in the command area, as typed.
    std::optional<std::string> shortcutKeywordName;
    // The engines' pre-filters.
    QuerySearchArguments querySearchArguments;
    // The minus words before the colon, and the other tokens before it.
    SentenceComponents searchWordsWithMinus;
    SentenceComponents searchWordsWithoutMinus;
    // The recognised commands in search order, then the minus-word and wildcard commands.
    std::vector<std::shared_ptr<Command>> commandsFoundInQuery;
    // The and/or/not expression over words and command leaves, and the one
    // that names are matched with (collapsed for exact names).
    BooleanExpr booleanExpr;
    BooleanExpr matchExpr;
    bool matchIsCaseSensitive = false;
    bool matchWholeWords = false;
    bool matchExactName = false;

    // ---- Reading

    const std::string& rawString() const { return baseString_; }
    const std::string& string() const { return baseStringLowercase_; }
    // No search words and no commands.
    bool isEmpty() const { return searchWords.empty() && commandsFoundInQuery.empty(); }
    bool isCaseSensitive() const { return matchIsCaseSensitive; }
    // The text, trimmed of blanks, begins with "/" (the field reads it as a folder path).
    bool isLiveDirectoryPrompt() const;
    // The same test for a text that is not parsed.
    static bool isLiveDirectoryPrompt(std::string_view text);
    // Equal texts, sound-alike flags and locations (targets in order): a new
    // location is a new query even when the text stayed.
    bool operator==(const QueryContainer& other) const;

    // ---- Engine planning (recomputed on every call, any thread)

    // The commands' data sources, in command order.
    std::vector<std::shared_ptr<SearchDataSource>> suppliedDataSources() const;
    static bool commandIsDataSourceLeaf(const Command& command);
    // A command may stand as a leaf of the expression.
    static bool commandIsTreeLeafEligible(const Command& command);
    // The indexes in commandsFoundInQuery of the expression's command leaves.
    std::set<int> commandTreeLeafIndices() const;
    std::set<int> dataSourceLeafIndices() const;
    bool booleanExprUsesCommandOr() const { return booleanExpr.hasCommandUnderOr(); }
    bool booleanExprUsesDataSourceOr() const;
    // Items that no data-source command supplies can satisfy the expression.
    bool booleanTreeNeedsOpenUniverse() const;
    // The search manager leaves this command to the expression instead of applying it.
    bool commandIsHandledByBooleanTree(const Command& command, int index) const;
    bool hasWordFilter() const { return !booleanExpr.isEmpty(); }
    // The word-based default engines (content index, catalogue or walk, metadata names) run.
    bool isWordBasedSearch() const;
    // The name words are joined to the commands by an or ("screenshot OR : tag red").
    bool isORCommandSearch() const;
    bool wantsInvisibleItems() const;
    // copy() of every command, in order: new objects for the caller.
    std::vector<std::shared_ptr<Command>> copyCommandsFoundInQuery() const;
    // Why the query cannot be answered here, one line per unavailable kind of
    // command (commandUnavailableReason), in query order; empty when it can.
    std::vector<std::string> unavailableCommandReasons() const;
    // The first command of exactly class T, or null.
    template <class T>
    std::shared_ptr<T> findCommand() const {
        for (const auto& command : commandsFoundInQuery) {
            if (command && typeid(*command) == typeid(T)) return std::static_pointer_cast<T>(command);
        }
        return nullptr;
    }

    // ---- Name and path matching (any thread)

    // The expression's context from the query's modifiers: diacritics fold when
    // asked or when the user prefers it; `evaluateCommand` empty: command leaves are true.
    BooleanExpr::EvalContext makeEvalContext(bool diacriticInsensitive, std::function<bool(int)> evaluateCommand) const;
    bool booleanTreeMatches(std::string_view name, bool diacriticInsensitive, std::function<bool(int)> evaluateCommand) const;
    // The name test of a found item's name (its last path component); with
    // sound-alike on, whether any word of the name sounds like a search word.
    bool fsItemNameStringIncludesWordsFromQuery(std::string_view name, bool diacriticInsensitive) const;
    // The early test of engines that can drop a name before making a result.
    bool isPossibleMatch(std::string_view name, bool diacriticInsensitive) const;
    // Whether a found path lies where the query searches. `pathIsReal`: the
    // engine knows the path is its real path, so it is not resolved again.
    bool pathIsInQueryLocation(std::string_view path, bool pathIsReal = false) const;
    // Whether a path lies inside the folders the query may reach (Settings::allowedRoots);
    // true without such a limit. Items that skip the location test still need it.
    // A path not known to be real (`pathIsReal`) is resolved first.
    bool isInsideAllowedRoots(std::string_view path, bool pathIsReal = false) const;
    // Settings::allowedRoots with symbolic links resolved; none without such a limit.
    const std::optional<std::vector<std::string>>& allowedRoots() const { return allowedRoots_; }
    static std::vector<std::string> wholeWordsFromFileName(std::string_view name);

    // ---- Display (plain data for the query field and the query editor)

    // The query text in spans, in the order the field applies them (a later
    // span's colour replaces an earlier one's): the whole text plain, then the
    // recognised words, operators and parentheses, then, with showErrors, the
    // command words no phrase recognised; the words of unavailable commands
    // are marked as errors always.
    std::vector<QueryTextSpan> styleQueryString(bool showErrors) const;
    std::vector<CharacterRange> wordRangesRecognisedByCommands() const;
    std::vector<CharacterRange> wordRangesBooleanOperators() const;
    std::vector<CharacterRange> wordRangesStructuralParens() const;
    std::vector<CharacterRange> wordRangesNotRecognisedByCommands() const;
    std::vector<CharacterRange> wordRangesInvalidCommandAreaWords() const;
    std::vector<CharacterRange> wordRangesUnavailableCommands() const;
    // A character range of the query text in UTF-16 units.
    UTF16Range utf16Range(CharacterRange range) const;
    // The commands for the editor rows: without the minus-word and wildcard
    // commands, case-sensitive first, exact name next, content search last.
    std::vector<std::shared_ptr<Command>> commandsFoundInQueryForDisplay() const;
    // The minus words without their "-", separated by blanks: "work Draft".
    std::string searchWordsWithMinusString() const;
    // baseString, ": ", then every command's debugDescription.
    std::string debugDescription() const;

private:
    void parse(const Settings& settings, std::optional<SearchLocation> passedLocation);
    // `language` null: the program's own, made on first use.
    std::pair<std::vector<std::shared_ptr<Command>>, SentenceComponents> parseCommands(const LanguageParse* language) const;
    std::vector<std::shared_ptr<Command>> sortCommands(std::vector<std::shared_ptr<Command>> input) const;
    std::optional<SearchLocation> effectiveLocation(std::optional<SearchLocation> passedIn) const;
    QuerySearchArguments computeQuerySearchArguments(std::size_t nameWordCount) const;
    int displayPriority(const Command& command) const;
    const CommandClasses& classes() const { return *commandClasses_; }

    std::optional<SearchLocation> whereLocation_;
    bool soundex_ = false;
    SentenceComponents allWords_;
    SentenceComponents searchWordParts_;
    bool includesORStatement_ = false;
    SentenceComponents wordsBeforeColon_;
    bool wantsDiacriticInsensitiveSearch_ = false;
    bool showAppsFromAnywhere_ = false;
    std::string baseString_;
    std::string baseStringLowercase_;
    bool mentionsShortcutKeyword_ = false;
    std::vector<std::string> searchWordStringsSoundexValues_;
    SentenceComponents allRecoginsedParts_;
    SentenceComponents unusedCommandAreaWords_;
    const CommandClasses* commandClasses_ = &CommandClasses::program();
    std::optional<std::vector<std::string>> allowedRoots_;  // resolved
    QueryOrigin origin_ = QueryOrigin::user;
};

}  // namespace corvix
