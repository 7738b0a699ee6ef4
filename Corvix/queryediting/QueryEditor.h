#pragma once
// Rewrites query text from a changed set of commands: the inverse of the
// parser. Each remaining command is written in its canonical text where the
// user typed it, removed commands vanish with all their tokens, new ones go
// last after the colon, and every other word, quote, wildcard, parenthesis and
// operator stays as typed; operators and parentheses a removal left dangling
// are tidied away. After every change the text is parsed again (no location,
// sound-alike off), so `current` always matches its text.
//
// Short-lived and main thread only: made on the text of the moment for one change.

#include "Corvix/Language/Command.h"
#include "Corvix/Language/QueryContainer.h"
#include "Corvix/Language/SentenceComponent.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvix {

class QueryEditor {
public:
    // One piece of rewritten text.
    struct Tok {
        enum class Kind { word, op, lparen, rparen };
        Kind kind = Kind::word;
        std::string text;  // word and op only

        static Tok word(std::string text) { return {Kind::word, std::move(text)}; }
        static Tok op(std::string text) { return {Kind::op, std::move(text)}; }
        static Tok lparen() { return {Kind::lparen, {}}; }
        static Tok rparen() { return {Kind::rparen, {}}; }
        bool operator==(const Tok&) const = default;
    };
    using Commands = std::vector<std::shared_ptr<Command>>;

    explicit QueryEditor(QueryContainer initial);
    explicit QueryEditor(std::string_view query);
    virtual ~QueryEditor() = default;

    const QueryContainer& current() const { return current_; }
    // The text of `current`.
    std::string string() const { return current_.baseString(); }

    // The name words before the colon become `text`; minus words and commands stay.
    virtual void replaceSearchWords(std::string_view text);
    // The minus words become the words of `text` (each given a "-" when it has
    // none); name words and commands stay.
    virtual void replaceNotWords(std::string_view text);
    // Takes out the command of `command`'s id, or, for a command not in the
    // query, every command of its class that it may replace.
    virtual void remove(const Command& command);
    // Adds the command last after the colon, replacing those it supersedes;
    // `useExample` writes it with its example text.
    virtual void insert(const std::shared_ptr<Command>& command, bool useExample);

    // The core writer: `from`'s tokens with only `commands` kept (in their
    // canonical text, or the example text for `exampleForCommand` itself),
    // new commands appended after the colon.
    static std::string serialize(const QueryContainer& from, const Commands& commands,
                                 const std::optional<std::string>& preColonOverride,
                                 const Command* exampleForCommand);
    // The part before the colon, rewritten from its tokens.
    static std::string preColonText(const QueryContainer& from, bool dropMinusWords);
    // The name words before the colon without the minus words.
    static std::string searchWordsText(const QueryContainer& query) { return preColonText(query, true); }
    // The query written again from its own commands and parsed again.
    static QueryContainer changedQuery(const QueryContainer& initial);
    static Commands removeCommand(const Command& command, const Commands& list);
    // The minus-word and wildcard-word commands: their words stay in the text
    // as words and are never written from the command.
    static bool isSyntheticCommand(const Command& command);

    static std::vector<Tok> collapseBooleans(std::vector<Tok> tokens);
    static std::string renderTokens(const std::vector<Tok>& tokens);
    static bool isOpenBoundary(const std::vector<Tok>& tokens, std::size_t i);
    static bool isCloseBoundary(const std::vector<Tok>& tokens, std::size_t i);
    // How a plain token is written back: quoted when it was in quotes (with
    // its quotes and backslashes escaped), then its wildcard star outside.
    static std::string wordToken(const SentenceComponent& token);

    // The text parsed as the editor parses: no location, sound-alike off.
    static QueryContainer parse(std::string_view text);

private:
    QueryContainer current_;
};

// Whether a token is an operator the writer keeps as one: "and"/"or" in any
// case or "NOT" in capitals, unquoted.
bool isOperatorToken(const SentenceComponent& token);

}  // namespace corvix
