/*
 * Turns a parsed query back into text and parses that text again. A change first works out which
 * commands remain; then the serializer walks the old tokens, writes a kept command at its first
 * token, copies free words and operators, and appends new commands after the colon. Whatever a
 * removal leaves loose is collapsed in the token list before the list is joined into text. Each
 * edit replaces the held query with the new parse, so the next edit starts from tokens and
 * commands that belong to the current text.
 */
#include "Corvix/queryediting/QueryEditor.h"

#include "Corvix/Language/WildcardWords.h"
#include "Corvix/commands/NotIncludingWords.h"

#include <algorithm>
#include <set>
#include <typeinfo>
#include <unordered_map>

namespace corvix {

namespace {

// Quotes and backslashes are both escaped, so that neither can end the phrase early: a"b is
// written as "a\"b".
std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

std::string unquotedWord(std::string_view text) {
    // An unquoted word can only hold a quote character the user escaped.
    std::string out;
    for (const char c : text) {
        if (c == '"') out += '\\';
        out += c;
    }
    return out;
}

// A quoted parenthesis is text to look for, not grouping, and has to go back into its quotes.
bool isParenToken(const SentenceComponent& token, std::string_view paren) {
    return !token.wasInQuotes && token.textOriginalCase == paren;
}

std::string commandText(const Command& command, const Command* exampleForCommand) {
    // Only the inserted command is written as an example: another command of
    // its class already in the query keeps its own setting (an example text
    // reads its default value, so "is file" would turn into "is folder").
    if (exampleForCommand && command.id() == exampleForCommand->id()) return command.commandExample();
    return command.commandToString();
}

bool isUpperNOT(const std::string& text) {
    std::string upper = text;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return upper == "NOT";
}

}  // namespace

// "and" and "or" are compared in lower case but "NOT" as typed, so a typed "not" stays an ordinary
// word.
bool isOperatorToken(const SentenceComponent& token) {
    if (token.wasInQuotes) return false;
    return token.textLowered == "and" || token.textLowered == "or" || token.textOriginalCase == "NOT";
}

QueryContainer QueryEditor::parse(std::string_view text) { return QueryContainer(text, std::nullopt, false); }

// The query is taken as it is and not parsed again, so its tokens and commands must already belong
// to its text.
QueryEditor::QueryEditor(QueryContainer initial) : current_(std::move(initial)) {}

QueryEditor::QueryEditor(std::string_view query) : current_(parse(query)) {}

// typeid compares the exact class: a class derived from one of these two would not count.
bool QueryEditor::isSyntheticCommand(const Command& command) {
    return typeid(command) == typeid(NotIncludingWords) || typeid(command) == typeid(WildcardWords);
}

// The star is added after quoting because inside the quotes it would become part of the phrase: my
// file with a prefix wildcard gives "my file"*.
std::string QueryEditor::wordToken(const SentenceComponent& token) {
    std::string text = token.wasInQuotes ? quoted(token.textOriginalCase) : unquotedWord(token.textOriginalCase);
    switch (token.wildcard) {
        case SentenceComponent::Wildcard::prefix: return text + "*";
        case SentenceComponent::Wildcard::suffix: return "*" + text;
        case SentenceComponent::Wildcard::none: break;
    }
    return text;
}

// True when an operator at i has no operand on its left: it comes first, or follows another
// operator or a "(".
bool QueryEditor::isOpenBoundary(const std::vector<Tok>& tokens, std::size_t i) {
    if (i == 0) return true;
    const auto kind = tokens[i - 1].kind;
    return kind == Tok::Kind::op || kind == Tok::Kind::lparen;
}

bool QueryEditor::isCloseBoundary(const std::vector<Tok>& tokens, std::size_t i) {
    if (i + 1 >= tokens.size()) return true;
    const auto kind = tokens[i + 1].kind;
    return kind == Tok::Kind::op || kind == Tok::Kind::rparen;
}

// Removes empty parentheses and operators without operands until a round changes nothing. One
// round is not enough, because each removal can expose another: in "( NOT )" the NOT goes first,
// and only the next round finds "()" and erases it.
std::vector<QueryEditor::Tok> QueryEditor::collapseBooleans(std::vector<Tok> tokens) {
    bool removed = true;
    while (removed) {
        removed = false;
        for (std::size_t i = 0; i + 1 < tokens.size();) {
            if (tokens[i].kind == Tok::Kind::lparen && tokens[i + 1].kind == Tok::Kind::rparen) {
                tokens.erase(tokens.begin() + static_cast<std::ptrdiff_t>(i), tokens.begin() + static_cast<std::ptrdiff_t>(i) + 2);
                removed = true;
            } else {
                ++i;
            }
        }
        for (std::size_t i = 0; i < tokens.size();) {
            if (tokens[i].kind != Tok::Kind::op) {
                ++i;
                continue;
            }
            const bool open = isOpenBoundary(tokens, i);
            const bool close = isCloseBoundary(tokens, i);
            // NOT needs no left operand, so it may stand at an open boundary, while a leading AND
            // or OR goes. At a close boundary every operator goes, so "a AND OR b" loses AND and
            // keeps OR. The index stays put after an erase, since the next token has moved into
            // its place.
            if (close || (open && !isUpperNOT(tokens[i].text))) {
                tokens.erase(tokens.begin() + static_cast<std::ptrdiff_t>(i));
                removed = true;
            } else {
                ++i;
            }
        }
    }
    return tokens;
}

std::string QueryEditor::renderTokens(const std::vector<Tok>& tokens) {
    std::string text;
    for (const auto& token : tokens) {
        std::string piece;
        switch (token.kind) {
            case Tok::Kind::word:
            case Tok::Kind::op: piece = token.text; break;
            case Tok::Kind::lparen: piece = "("; break;
            case Tok::Kind::rparen: piece = ")"; break;
        }
        if (piece.empty()) continue;
        // No space goes after "(" or before ")", so the tokens (, a, OR, b, ) read "(a OR b)".
        if (!text.empty() && token.kind != Tok::Kind::rparen && !text.ends_with("(")) text += ' ';
        text += piece;
    }
    return text;
}

// Commands are matched by id, in two sets: `keep` decides which of the query's own commands
// survive, `found` which of the given ones are new and must be appended.
std::string QueryEditor::serialize(const QueryContainer& from, const Commands& commands,
                                   const std::optional<std::string>& preColonOverride,
                                   const Command* exampleForCommand) {
    std::set<platform::UUID> keep;
    for (const auto& command : commands) keep.insert(command->id());
    std::set<platform::UUID> found;
    for (const auto& command : from.commandsFoundInQuery) found.insert(command->id());

    // A token claimed by two commands goes to the later one.
    std::unordered_map<SentenceComponent, const Command*> owner;
    for (const auto& command : from.commandsFoundInQuery) {
        if (isSyntheticCommand(*command)) continue;
        for (const auto& part : command->commandConsumedParts()) owner[part] = command.get();
    }

    std::vector<Tok> before;
    std::vector<Tok> after;
    std::set<const Command*> written;
    for (const auto& token : from.allWords()) {
        auto& side = token.isAfterAColon ? after : before;
        // A claimed token is dealt with here even when nothing is written, which is how a removed
        // command loses all its words. A kept command of several tokens is written once, at the
        // first of them, on the side of the colon where that token stands.
        if (const auto it = owner.find(token); it != owner.end()) {
            const Command* command = it->second;
            if (keep.count(command->id()) != 0 && written.insert(command).second) {
                side.push_back(Tok::word(commandText(*command, exampleForCommand)));
            }
        } else if (isParenToken(token, "(")) {
            side.push_back(Tok::lparen());
        } else if (isParenToken(token, ")")) {
            side.push_back(Tok::rparen());
        } else if (isOperatorToken(token)) {
            side.push_back(Tok::op(token.textOriginalCase));
        } else {
            side.push_back(Tok::word(wordToken(token)));
        }
    }
    for (const auto& command : commands) {
        if (found.count(command->id()) != 0 || isSyntheticCommand(*command)) continue;
        after.push_back(Tok::word(commandText(*command, exampleForCommand)));
    }

    // An override replaces the whole part before the colon as given, without tidying; an empty one
    // still counts and clears that part.
    const std::string beforeText = preColonOverride ? *preColonOverride : renderTokens(collapseBooleans(before));
    const std::string afterText = renderTokens(collapseBooleans(after));
    // The colon is written only when something follows it, so removing the last criterion from
    // "cat : is image" leaves "cat".
    if (afterText.empty()) return beforeText;
    if (beforeText.empty()) return ": " + afterText;
    return beforeText + " : " + afterText;
}

// Works from the tokens alone and does not look at commands, so words before the colon that a
// command has claimed are written as ordinary words.
std::string QueryEditor::preColonText(const QueryContainer& from, bool dropMinusWords) {
    std::vector<Tok> tokens;
    for (const auto& token : from.allWords()) {
        if (token.isAfterAColon) continue;
        if (isParenToken(token, "(")) {
            tokens.push_back(Tok::lparen());
        } else if (isParenToken(token, ")")) {
            tokens.push_back(Tok::rparen());
        } else if (isOperatorToken(token)) {
            tokens.push_back(Tok::op(token.textOriginalCase));
        } else if (dropMinusWords && !token.wasInQuotes && token.wildcard == SentenceComponent::Wildcard::none &&
                   token.textOriginalCase.starts_with("-")) {
            continue;
        } else {
            tokens.push_back(Tok::word(wordToken(token)));
        }
    }
    return renderTokens(collapseBooleans(std::move(tokens)));
}

QueryContainer QueryEditor::changedQuery(const QueryContainer& initial) {
    return parse(serialize(initial, initial.commandsFoundInQuery, std::nullopt, nullptr));
}

QueryEditor::Commands QueryEditor::removeCommand(const Command& command, const Commands& list) {
    Commands result;
    // A command found by id takes only itself out, leaving others of its class alone. The looser
    // match by class applies only when the id is not in the list.
    const bool listed = std::any_of(list.begin(), list.end(), [&](const auto& c) { return c->id() == command.id(); });
    for (const auto& c : list) {
        const bool drop = listed ? c->id() == command.id()
                                 : typeid(*c) == typeid(command) && c->isReplaceableWith(command);
        if (!drop) result.push_back(c);
    }
    return result;
}

// Superseded commands go before the new one is added, so the two never stand together in the list.
// A new id is unknown to the old query, which makes serialize() append it after the colon.
void QueryEditor::insert(const std::shared_ptr<Command>& command, bool useExample) {
    auto list = removeCommand(*command, current_.commandsFoundInQuery);
    list.push_back(command);
    current_ = parse(serialize(current_, list, std::nullopt, useExample ? command.get() : nullptr));
}

void QueryEditor::remove(const Command& command) {
    const auto list = removeCommand(command, current_.commandsFoundInQuery);
    current_ = parse(serialize(current_, list, std::nullopt, nullptr));
}

void QueryEditor::replaceSearchWords(std::string_view text) {
    // The minus words as typed: the command holds them lower-cased.
    std::string minus;
    for (const auto& token : current_.searchWordsWithMinus) {
        if (!minus.empty()) minus += ' ';
        minus += wordToken(token);
    }
    std::string preColon(text);
    if (!minus.empty()) preColon += " " + minus;
    // All commands are passed on unchanged, so the part after the colon is written back with
    // nothing removed.
    current_ = parse(serialize(current_, current_.commandsFoundInQuery, preColon, nullptr));
}

void QueryEditor::replaceNotWords(std::string_view text) {
    // The base leaves out the old minus words, so the new ones replace them instead of adding to
    // them: "reports -old" gives "reports".
    const std::string base = preColonText(current_, true);
    auto tokens = SentenceComponent::parseWords(text, std::nullopt, false);
    for (auto& token : tokens) {
        // Both spellings of a token get the "-", to keep them in step; a word typed with its own
        // "-" is not given a second one.
        if (!token.textOriginalCase.starts_with("-")) {
            token.textOriginalCase = "-" + token.textOriginalCase;
            token.textLowered = "-" + token.textLowered;
        }
    }
    const std::string minus = toString(tokens);
    std::string preColon = base;
    if (preColon.empty()) {
        preColon = minus;
    } else if (!minus.empty()) {
        preColon += " " + minus;
    }
    current_ = parse(serialize(current_, current_.commandsFoundInQuery, preColon, nullptr));
}

}  // namespace corvix
