#pragma once
// The and/or/NOT expression of a query over its plain words and its command
// leaves: "invoice OR receipt : after 2023", "holiday -work : is video",
// "invoice (2023 OR 2024) : is pdf". The parsed query builds it from its tokens;
// name matching and the search manager evaluate it for every found item; engine
// planning asks it structural questions.
//
// A built expression is an immutable value whose subtrees are shared, so it is
// cheap to copy and may be evaluated from several threads at once.
//
// Query text comes from outside (a peer's request, a history entry), so nesting
// is bounded: parentheses and NOT nest at most kMaxNesting deep and further ones
// are read as if absent. Chains of one operator ("a b c", "a OR b OR c") are
// held as one node with all their operands, so no text makes the tree deeper
// than a few levels per nesting; evaluation and the structural walks recurse
// only that deep.

#include "Corvix/Language/SentenceComponent.h"

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace corvix {

class BooleanExpr;

// How leaves are judged for one candidate.
struct BooleanExprEvalContext {
    bool caseSensitive = false;         // compare words as typed
    bool wholeWords = false;            // a plain word must equal a whole word of the name
    bool exactName = false;             // the name's last path component must equal the word
    bool diacriticInsensitive = false;  // fold diacritics and character widths
    // Cuts a name into its whole words; empty means wholeWordsFromFileName.
    std::function<std::vector<std::string>(std::string_view)> wordsOfName;
    // The verdict of command leaf i for the candidate; empty: every command leaf is true.
    std::function<bool(int)> evaluateCommand;
};

// A plain word of the expression.
struct BooleanWord {
    std::string textLowered;
    std::string textOriginalCase;
    SentenceComponent::Wildcard wildcard = SentenceComponent::Wildcard::none;
    // The word folded for case, diacritics and width, made once with the word.
    std::string textFoldedCI;

    // From a text: lower-cased and folded here.
    BooleanWord(std::string_view text, SentenceComponent::Wildcard wildcard);
    // From a token: its lower-cased text, text as typed and wildcard.
    explicit BooleanWord(const SentenceComponent& component);
    BooleanWord(std::string textLowered, std::string textOriginalCase, SentenceComponent::Wildcard wildcard);

    // Whether a name satisfies the word: by default whether the name holds it;
    // a prefix (suffix) word begins (ends) the name's last path component or
    // one of its whole words.
    bool matches(std::string_view name, const BooleanExprEvalContext& ctx) const;

private:
    friend class BooleanExpr;
    struct PreparedName;
    bool matchesPrepared(PreparedName& name, const BooleanExprEvalContext& ctx) const;

    // The needles of the four comparisons, composed (NFC) so that canonically
    // equivalent spellings compare equal.
    std::string lowerNeedle_;
    std::string caseNeedle_;
    std::string foldedNeedle_;       // case, diacritics and width folded
    std::string foldedCaseNeedle_;   // diacritics and width folded, case kept
};

// One token of the expression language.
struct BoolToken {
    enum class Kind { word, command, andOp, colonAnd, orOp, notOp, lparen, rparen };
    Kind kind = Kind::andOp;
    std::shared_ptr<const BooleanWord> word;  // for word; shared with the expression's leaf
    int command = -1;                         // for command: the index in the query's commands

    static BoolToken makeWord(BooleanWord word) {
        return {Kind::word, std::make_shared<const BooleanWord>(std::move(word)), -1};
    }
    static BoolToken makeCommand(int index) { return {Kind::command, nullptr, index}; }
    static BoolToken make(Kind kind) { return {kind, nullptr, -1}; }
    // "word(text)", "command(i)", "and", "colonAnd", "or", "not", "(", ")".
    std::string description() const;
};

class BooleanExpr {
public:
    using EvalContext = BooleanExprEvalContext;
    enum class Kind { word, command, andOp, orOp, notOp, empty };

    // Parentheses and NOT nested deeper than this are read as if absent.
    static constexpr int kMaxNesting = 256;

    // The empty expression: it matches everything.
    BooleanExpr();
    static BooleanExpr makeWord(BooleanWord word);
    static BooleanExpr makeWord(std::shared_ptr<const BooleanWord> word);
    static BooleanExpr makeCommand(int index);
    static BooleanExpr makeAnd(BooleanExpr lhs, BooleanExpr rhs);
    static BooleanExpr makeOr(BooleanExpr lhs, BooleanExpr rhs);
    static BooleanExpr makeNot(BooleanExpr operand);

    // The expression of a query's tokens: `commandForPart` gives the index of
    // the command whose phrase consumed a token, `isRecognised` whether any
    // recognised phrase consumed it. Never fails: what cannot be read takes no part.
    static BooleanExpr parseUnified(const SentenceComponents& parts,
                                    const std::function<bool(const SentenceComponent&)>& isRecognised,
                                    const std::function<std::optional<int>(const SentenceComponent&)>& commandForPart);

    Kind kind() const;
    bool isEmpty() const { return kind() == Kind::empty; }
    // The word of a word leaf, else nullptr.
    const BooleanWord* word() const;
    // The index of a command leaf, else none.
    std::optional<int> commandIndex() const;
    // The operands of and/or (two or more, in order: and(and(a, b), c) has a, b
    // and c), the one operand of not; empty for leaves.
    const std::vector<BooleanExpr>& operands() const;

    bool matches(std::string_view name, const EvalContext& ctx) const;

    // And-ed words joined into one phrase word (with one blank between them), so
    // that an exact-name query can name a file whose name holds blanks.
    BooleanExpr collapsedForExact() const;

    // Structural questions of the engines.
    std::set<int> commandLeafIndices() const;
    bool hasCommandUnderOr() const;
    bool hasCommandLeafUnderOr(const std::set<int>& indexes) const;
    // The indexes of the command leaves that stand under an or, in one walk.
    std::set<int> commandLeavesUnderOr() const;
    bool hasDataSourceUnderOr(const std::set<int>& dataSourceLeaves) const { return hasCommandLeafUnderOr(dataSourceLeaves); }
    // Whether items that no data-source command supplies can satisfy the expression.
    bool needsOpenUniverse(const std::set<int>& dataSourceLeaves) const;

    // The first word that every match must contain: a word reached from the top
    // through and only (not under or or not); none when there is none. The word
    // lives as long as the expression.
    const BooleanWord* firstRequiredWord() const;
    // The expression as an or of and-groups of words (lower case) that every
    // matching name satisfies at least one of, for engines that can only search
    // for names containing all words of some group. Negations and command
    // leaves widen a group (they are left out); none when nothing narrows the
    // names (a group would be empty) or the groups would exceed `maxGroups`.
    std::optional<std::vector<std::vector<std::string>>> positiveWordGroups(std::size_t maxGroups = 64) const;

    // The prefix form: and(or("invoice", "receipt"), command(0)); a prefix word
    // is written "doc"*, a suffix word *"rt", the empty expression as empty.
    // Chains are written grouped from the left, as they were read.
    std::string description() const;

private:
    friend class BooleanParser;
    struct Node;
    explicit BooleanExpr(std::shared_ptr<const Node> node) : node_(std::move(node)) {}
    static BooleanExpr makeChain(Kind kind, std::vector<BooleanExpr> operands);
    bool matchesPrepared(BooleanWord::PreparedName& name, const EvalContext& ctx) const;
    bool hasCommandUnderOr(const std::set<int>* indexes, bool underOr) const;
    void collectCommandLeavesUnderOr(bool underOr, std::set<int>& into) const;
    void describe(std::string& out) const;
    void describeChain(std::string& out, std::size_t count) const;

    std::shared_ptr<const Node> node_;  // null for empty
};

// The precedence-climbing parser over expression tokens.
class BooleanParser {
public:
    explicit BooleanParser(std::vector<BoolToken> tokensIn) : tokens(std::move(tokensIn)) {}

    // The tokens of a query's parts (see BooleanExpr::parseUnified): command
    // leaves once per command, operators, parentheses, and the words before the
    // colon ("-work" gives not and work); an implicit colonAnd joins the part
    // before the colon to the part after it.
    static std::vector<BoolToken> tokenizeUnified(const SentenceComponents& parts,
                                                  const std::function<bool(const SentenceComponent&)>& isRecognised,
                                                  const std::function<std::optional<int>(const SentenceComponent&)>& commandForPart);

    // The expression from the read position on, taking operators of at least
    // the given precedence (0 takes everything up to a stray ")").
    BooleanExpr parseExpr(int minimumPrecedence);

    std::vector<BoolToken> tokens;

private:
    enum class Op { conjunction, disjunction };
    struct Infix {
        Op op;
        int precedence;
        bool consumed;
    };

    BooleanExpr parsePrefix();
    const BoolToken* peek() const;
    std::optional<Infix> peekInfix() const;
    void advance() { ++pos_; }
    static void appendSplittingOnParens(const SentenceComponent& part, std::vector<BoolToken>& into);

    std::size_t pos_ = 0;
    int nesting_ = 0;  // parentheses and NOT open around the read position
};

}  // namespace corvix
