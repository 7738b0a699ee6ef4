/*
 * Splits a query into commands, plain search words and a boolean expression over both, and derives
 * from them what a search needs. The constructor cleans the text and resolves the allowed roots,
 * then parse does the rest in one run: tokens after a colon go to the phrase recogniser, tokens
 * before it that no command took become search words, and the expression is built over all tokens.
 * The steps share member state, each reading what earlier ones filled, so their order matters. The
 * remaining methods answer questions about the finished query.
 */
#include "Corvix/Language/QueryContainer.h"

#include "Corvix/Language/LanguageParse.h"
#include "Corvix/Language/Soundex.h"
#include "Corvix/Language/UnicodeText.h"
#include "Corvix/Language/WildcardWords.h"
#include "Corvix/commands/NotIncludingWords.h"
#include "Corvix/core/FSUtilities.h"
#include "platform/foundation/MountTable.h"
#include "platform/foundation/UserDefaults.h"

#include <algorithm>
#include <filesystem>
#include <unordered_map>
#include <unordered_set>

namespace corvix {

namespace {

using TokenSet = std::unordered_set<SentenceComponent>;

TokenSet tokenSet(const SentenceComponents& tokens) { return TokenSet(tokens.begin(), tokens.end()); }

// The path with symbolic links resolved as far as it exists, without a
// trailing "/"; none when it cannot be resolved.
std::optional<std::string> resolvedPath(std::string_view path) {
    // weakly_canonical resolves the part that exists and appends the rest unchanged, so a path not
    // yet created still gets an answer: with "/tmp/link" pointing to "/data", "/tmp/link/new"
    // becomes "/data/new". A result that is still relative is refused, since it could not be
    // compared with a root.
    std::error_code error;
    std::filesystem::path resolved = std::filesystem::weakly_canonical(std::filesystem::path(path), error);
    if (error || !resolved.is_absolute()) return std::nullopt;
    // Normalising can leave a final "/", which would make "/data/docs/" and "/data/docs" differ as
    // texts. The loop below strips it but stops at one character, so the root folder stays "/".
    std::string text = resolved.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

}  // namespace

QueryContainer::QueryContainer() : QueryContainer(std::string_view(), std::nullopt, false) {}

QueryContainer::QueryContainer(std::string_view text, std::optional<SearchLocation> whereLocation, bool soundex)
    : QueryContainer(text, std::move(whereLocation), soundex, Settings()) {}

// The command classes and allowed roots must be in place before parse runs, because sorting the
// commands and choosing the location already read them.
QueryContainer::QueryContainer(std::string_view text, std::optional<SearchLocation> whereLocation, bool soundex,
                               const Settings& settings)
    : soundex_(soundex), origin_(settings.origin) {
    baseString_ = std::string(text);
    // One blank replaces one line end, so a query of several lines is parsed as a single line. The
    // changed text is what operator== and isLiveDirectoryPrompt later see.
    std::replace(baseString_.begin(), baseString_.end(), '\n', ' ');
    baseStringLowercase_ = lowercased(baseString_);
    if (settings.commandClasses) commandClasses_ = settings.commandClasses;
    if (settings.allowedRoots) {
        // No list and an empty list mean different things: without a list every path is allowed,
        // while a list whose roots all fail to resolve is present but empty and allows none. That
        // is why the optional is filled before the loop.
        allowedRoots_.emplace();
        for (const auto& root : *settings.allowedRoots) {
            if (auto resolved = resolvedPath(root)) allowedRoots_->push_back(std::move(*resolved));
        }
    }
    parse(settings, std::move(whereLocation));
}

void QueryContainer::parse(const Settings& settings, std::optional<SearchLocation> passedLocation) {
    const auto& defaults = platform::UserDefaults::standard();
    wantsDiacriticInsensitiveSearch_ = defaults.boolForKey("diacriticInsensitiveSearch");
    showAppsFromAnywhere_ = defaults.boolForKey("showAppsFoundAnywhere");

    allWords_ = SentenceComponent::parseWords(baseString_, std::nullopt, true);

    // Recognition and the commands' order.
    auto [commands, parts] = parseCommands(settings.language);
    commandsFoundInQuery = sortCommands(std::move(commands));
    allRecoginsedParts_ = std::move(parts);
    // effectiveLocation looks through commandsFoundInQuery, so this has to follow the sort; with
    // several folder commands the sorted order decides which is tried first.
    whereLocation_ = effectiveLocation(std::move(passedLocation));

    for (const auto& command : commandsFoundInQuery) {
        matchIsCaseSensitive = matchIsCaseSensitive || classes().isOfClass(*command, CommandClass::caseSensitive);
        matchWholeWords = matchWholeWords || classes().isOfClass(*command, CommandClass::wholeWords);
        matchExactName = matchExactName || classes().isOfClass(*command, CommandClass::exactName);
    }

    // The command area: from the first token after a colon to the end.
    const auto commandAreaStart = std::find_if(allWords_.begin(), allWords_.end(),
                                               [](const SentenceComponent& token) { return token.isAfterAColon; });
    // Without a colon the start is the end and the area is empty, so the shortcut search and the
    // two lists of leftover words below find nothing.
    const SentenceComponents commandArea(commandAreaStart, allWords_.end());

    const auto shortcut = std::find_if(commandArea.begin(), commandArea.end(),
                                       [](const SentenceComponent& token) { return token.textLowered == "shortcut"; });
    // The keyword is matched in lower case, but the name keeps the typed capitals: "notes:
    // shortcut My Files" gives "My Files", the tokens joined by single blanks. With nothing after
    // the keyword only the flag is set and the name is left alone.
    if (shortcut != commandArea.end()) {
        mentionsShortcutKeyword_ = true;
        std::string name;
        for (auto it = shortcut + 1; it != commandArea.end(); ++it) {
            if (!name.empty()) name += ' ';
            name += it->textOriginalCase;
        }
        if (!name.empty()) shortcutKeywordName = std::move(name);
    }

    for (const auto& token : allWords_) {
        if (token.isBooleanOperator()) booleanOperatorWords.push_back(token);
        if (token.isStructuralParen()) structuralParenWords.push_back(token);
    }

    // Two different questions: recognised holds the tokens the recogniser matched, consumed those
    // that a finished command claims. A token that was matched but that no command claims is
    // therefore invalid without being unused. Structural parentheses are kept out of the invalid
    // list only, and boolean operators out of both.
    const TokenSet recognised = tokenSet(allRecoginsedParts_);
    TokenSet consumed;
    for (const auto& command : commandsFoundInQuery) {
        for (const auto& part : command->commandConsumedParts()) consumed.insert(part);
    }
    for (const auto& token : commandArea) {
        if (token.isBooleanOperator()) continue;
        if (recognised.count(token) == 0) unusedCommandAreaWords_.push_back(token);
        if (consumed.count(token) == 0 && !token.isStructuralParen()) invalidCommandAreaWords.push_back(token);
    }

    for (const auto& token : allWords_) {
        if (recognised.count(token) == 0 && !token.isStructuralParen()) searchWordParts_.push_back(token);
    }
    for (const auto& token : searchWordParts_) {
        if (!token.isAfterAColon) wordsBeforeColon_.push_back(token);
    }

    // Minus words and wildcard words, each carried by one command of its own.
    for (const auto& token : wordsBeforeColon_) {
        // Quotes turn the minus into ordinary text: -draft excludes a word, while "-draft" in
        // quotes is searched for as written.
        const bool isMinusWord = token.textLowered.starts_with("-") && !token.wasInQuotes;
        (isMinusWord ? searchWordsWithMinus : searchWordsWithoutMinus).push_back(token);
    }
    if (!searchWordsWithMinus.empty()) {
        std::vector<std::string> words;
        for (const auto& token : searchWordsWithMinus) words.push_back(token.textLowered);
        // All minus words share this one command and are handed over with their leading "-" still
        // on.
        commandsFoundInQuery.push_back(std::make_shared<NotIncludingWords>(std::move(words)));
    }
    SentenceComponents wildcardWords;
    for (const auto& token : searchWordsWithoutMinus) {
        if (token.wildcard != SentenceComponent::Wildcard::none) wildcardWords.push_back(token);
    }
    // The wildcard words are copied, not taken out, so they also pass through the loop below and
    // appear in searchWords.
    if (!wildcardWords.empty()) commandsFoundInQuery.push_back(std::make_shared<WildcardWords>(std::move(wildcardWords)));

    // The plain words: operator words are structure, not words a name must hold.
    for (const auto& token : searchWordsWithoutMinus) {
        if (token.isOR()) {
            includesORStatement_ = true;
            continue;
        }
        if (token.isBooleanOperator()) continue;
        searchWords.push_back(token.textLowered);
        searchWordsOriginalCase.push_back(token.textOriginalCase);
    }
    // Counted before the commands add their own strings to searchWords further down.
    // computeQuerySearchArguments needs to know whether the user typed any name word, which the
    // final size no longer tells.
    const std::size_t nameWordCount = searchWords.size();
    // Taken before those additions too, so a string that a command adds for searching is
    // highlighted only if the command also returns it as a highlight string.
    searchWordsHighlightStrings = matchIsCaseSensitive ? searchWordsOriginalCase : searchWords;

    // The expression, with the commands that may stand in it as leaves.
    std::unordered_map<SentenceComponent, int> commandForToken;
    // Leaves refer to commands by index, so the list must not be reordered or shortened from here
    // on. When two eligible commands consume the same token, the later one gets it.
    for (std::size_t i = 0; i < commandsFoundInQuery.size(); ++i) {
        if (!commandIsTreeLeafEligible(*commandsFoundInQuery[i])) continue;
        for (const auto& part : commandsFoundInQuery[i]->commandConsumedParts()) {
            commandForToken[part] = static_cast<int>(i);
        }
    }
    booleanExpr = BooleanExpr::parseUnified(
        allWords_, [&](const SentenceComponent& token) { return recognised.count(token) != 0; },
        [&](const SentenceComponent& token) -> std::optional<int> {
            const auto found = commandForToken.find(token);
            if (found == commandForToken.end()) return std::nullopt;
            return found->second;
        });

    // The groups are filled only when the query has an OR and the expression can be put as groups
    // of positive words; otherwise orStringGroups keeps its initial value.
    if (includesORStatement_) {
        if (auto groups = booleanExpr.positiveWordGroups()) orStringGroups = std::move(*groups);
    }

    const std::set<int> commandsUnderOr = booleanExpr.commandLeavesUnderOr();
    for (std::size_t i = 0; i < commandsFoundInQuery.size(); ++i) {
        const Command& command = *commandsFoundInQuery[i];
        // In an or, an item may match through the other branch, so the strings of such a command
        // must not become words that are searched for. Its highlight strings are still added
        // below, as they do not decide what matches.
        const bool underOr = commandIsTreeLeafEligible(command) && commandsUnderOr.count(static_cast<int>(i)) != 0;
        if (!underOr) {
            for (auto& extra : command.commandImpExtraSearchStrings()) searchWords.push_back(std::move(extra));
        }
        for (auto& extra : command.commandExtraHighlightStrings()) searchWordsHighlightStrings.push_back(std::move(extra));
    }

    // The collapsed form goes into a separate member because computeQuerySearchArguments still
    // needs the expression with its single words.
    matchExpr = matchExactName ? booleanExpr.collapsedForExact() : booleanExpr;
    // Has to come after the commands' extra strings, since the first of them may become the search
    // word. The Soundex values follow for the same reason and stay parallel to searchWords, one
    // value for each word in the same order.
    querySearchArguments = computeQuerySearchArguments(nameWordCount);
    for (const auto& word : searchWords) searchWordStringsSoundexValues_.push_back(Soundex::value(word));
}

// Hands the tokens marked as after a colon to the recogniser, using the given phrase tables if
// there are any and the program's otherwise. Returns the commands with the tokens that were
// matched.
std::pair<std::vector<std::shared_ptr<Command>>, SentenceComponents> QueryContainer::parseCommands(
    const LanguageParse* language) const {
    SentenceComponents input;
    for (const auto& token : allWords_) {
        if (token.isAfterAColon) input.push_back(token);
    }
    if (input.empty()) return {};
    // The program's phrase tables take a millisecond or two to build: a query
    // without a command area never builds them.
    CommandRecogniserResult result = (language ? *language : LanguageParse::program()).makeCommands(input);
    SentenceComponents parts;
    TokenSet seen;
    for (auto& part : result.recognisedParts) {
        // Several phrases may match the same token; the first occurrence is kept and the order
        // preserved. The insert copies the token into the set, so moving it afterwards leaves the
        // set intact.
        if (seen.insert(part).second) parts.push_back(std::move(part));
    }
    return {std::move(result.commands), std::move(parts)};
}

// Both partitions are stable, so commands of equal rank keep their order: content, size,
// extension, date becomes extension, content, size, date after the first and extension, size,
// date, content after the second. A command in both classes counts as an extension command and
// stays in front.
std::vector<std::shared_ptr<Command>> QueryContainer::sortCommands(std::vector<std::shared_ptr<Command>> input) const {
    // The extension test is the cheapest and goes first; reading files' contents goes last.
    std::stable_partition(input.begin(), input.end(),
                          [&](const auto& command) { return classes().isOfClass(*command, CommandClass::extension); });
    std::stable_partition(input.begin(), input.end(), [&](const auto& command) {
        return !classes().isOfClass(*command, CommandClass::contentSearch) ||
               classes().isOfClass(*command, CommandClass::extension);
    });
    return input;
}

// The first inside command whose folder exists and is allowed sets the location and overrides the
// one passed in. A command that fails either test is skipped, not reported, so the next one or the
// passed location applies.
std::optional<SearchLocation> QueryContainer::effectiveLocation(std::optional<SearchLocation> passedIn) const {
    for (const auto& command : commandsFoundInQuery) {
        const std::optional<std::string> folder = classes().scopePathOfInsideCommand(*command);
        if (!folder) continue;
        std::error_code error;
        // A link to a folder counts as the folder.
        if (!std::filesystem::is_directory(*folder, error)) continue;
        if (allowedRoots_ && !isInsideAllowedRoots(*folder)) continue;
        // The roots are checked against the resolved path, but the location keeps the path as the
        // command gave it, links included.
        return SearchLocation({SearchTarget::url(platform::URL::fileURL(*folder, true))}, lastPathComponent(*folder));
    }
    return passedIn;
}

QuerySearchArguments QueryContainer::computeQuerySearchArguments(std::size_t nameWordCount) const {
    QuerySearchArguments arguments;
    // A command under an or need not hold for an item, so none may narrow.
    if (!booleanExpr.hasCommandUnderOr()) {
        // All commands write into the same arguments object in sorted order, so one can see what
        // those before it set.
        for (const auto& command : commandsFoundInQuery) command->commandImpQuerySearchArguments(arguments);
    }
    // A word set by a command takes precedence over the query's own words.
    if (!arguments.word) {
        // Only a word that every match holds may narrow a name search: not one
        // under NOT or or, and never an operator word.
        if (const BooleanWord* required = booleanExpr.firstRequiredWord()) {
            // For "a or b" no word is required, and as two name words were typed the branch below
            // does not apply either: the word stays unset and the search is not narrowed by name.
            arguments.word = required->textLowered;
        } else if (nameWordCount == 0 && !searchWords.empty()) {
            // With no name word typed, the front of searchWords is a string added by a command
            // outside any or, which every match must satisfy.
            arguments.word = searchWords.front();
        }
    }
    return arguments;
}

// With pathIsReal the caller vouches that links are already resolved, which spares the file system
// access for each path. Otherwise the path is resolved like the roots, so a link inside a root
// that leads out of it does not count as inside. A path that cannot be resolved is refused.
bool QueryContainer::isInsideAllowedRoots(std::string_view path, bool pathIsReal) const {
    if (!allowedRoots_) return true;
    const std::optional<std::string> resolved = pathIsReal ? std::optional<std::string>(path) : resolvedPath(path);
    if (!resolved) return false;
    return std::any_of(allowedRoots_->begin(), allowedRoots_->end(),
                       [&](const std::string& root) { return platform::pathIsInside(*resolved, root); });
}

bool QueryContainer::isLiveDirectoryPrompt() const { return isLiveDirectoryPrompt(baseString_); }

// True when the first character that is not white space is "/": "  /Users" qualifies, "a/b" and a
// blank text do not. A leading line end stops the scan with false here, but the member form passes
// over it, because the constructor has turned it into a blank.
bool QueryContainer::isLiveDirectoryPrompt(std::string_view text) {
    // Leading white space, not line ends, is passed over.
    const CharacterList characters{std::string(text)};
    for (std::size_t i = 0; i < characters.size(); ++i) {
        const std::string_view character = characters[i];
        const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
            icu::StringPiece(character.data(), static_cast<std::int32_t>(character.size())));
        if (!whitespaceCharacterSet().containsAll(unicode)) return character == "/";
    }
    return false;
}

// Locations are compared by their targets, so two that differ only in display name are equal.
// Settings such as the allowed roots, the command classes and the origin are not compared.
bool QueryContainer::operator==(const QueryContainer& other) const {
    if (baseString_ != other.baseString_ || soundex_ != other.soundex_) return false;
    if (whereLocation_.has_value() != other.whereLocation_.has_value()) return false;
    return !whereLocation_ || whereLocation_->allTargets() == other.whereLocation_->allTargets();
}

}  // namespace corvix
