/*
 * Turns the parts of a query into a tree of words, commands and operators, and tests names against
 * it. Control runs from tokenizeUnified, which makes a flat token list, through parseExpr and
 * parsePrefix, which call each other to build nodes, to matchesPrepared, which walks the finished
 * tree. Nodes are filled in before they are handed out as pointers to const, so copies of an
 * expression share subtrees and later steps build new nodes instead of editing old ones. One
 * evaluation makes a single PreparedName on its own stack, and the word leaves it reaches read
 * their folded text and word lists from there. The remaining walks answer questions about the
 * shape of the tree without looking at a name.
 */
#include "Corvix/Language/BooleanExpr.h"

#include "Corvix/Language/TextFolding.h"
#include "Corvix/Language/UnicodeText.h"
#include "Corvix/core/FSUtilities.h"

#include <algorithm>
#include <cassert>

namespace corvix {

using Wildcard = SentenceComponent::Wildcard;

// ---- Words

// The haystacks of one name, made on first use for the comparison that the
// context asks for; one evaluation of a whole expression shares them.
struct BooleanWord::PreparedName {
    explicit PreparedName(std::string_view nameIn) : name(nameIn) {}

    // The cache is filled under the context of the first call and later calls do not look at the
    // options again. One PreparedName must therefore serve one context; a second context with
    // other options would get text prepared for the first.
    const std::string& haystack(const BooleanExprEvalContext& ctx) {
        if (!haystack_) {
            if (ctx.diacriticInsensitive) {
                // Each branch prepares the name with the same folding functions as the needle that
                // BooleanWord::matchesPrepared picks for these options. If one side changes alone,
                // equal words stop comparing equal.
                haystack_ = foldedForSearch(name, !ctx.caseSensitive);
            } else if (ctx.caseSensitive) {
                haystack_ = normalizedNFC(name);
            } else {
                haystack_ = normalizedNFC(lowercased(name));
            }
        }
        return *haystack_;
    }
    const std::string& last(const BooleanExprEvalContext& ctx) {
        // Cut from the prepared haystack, not from the raw name, so the result can be compared
        // with a needle directly.
        if (!last_) last_ = lastPathComponent(haystack(ctx));
        return *last_;
    }
    const std::vector<std::string>& words(const BooleanExprEvalContext& ctx) {
        if (!words_) words_ = wordsOf(haystack(ctx), ctx);
        return *words_;
    }
    const std::vector<std::string>& lastWords(const BooleanExprEvalContext& ctx) {
        if (!lastWords_) lastWords_ = wordsOf(last(ctx), ctx);
        return *lastWords_;
    }

    // A view only: the characters passed to matches must stay alive until the evaluation ends.
    std::string_view name;

private:
    static std::vector<std::string> wordsOf(std::string_view text, const BooleanExprEvalContext& ctx) {
        // A wordsOfName callback receives text that is already lower-cased, folded or composed as
        // the context asks, not the name as it was given.
        return ctx.wordsOfName ? ctx.wordsOfName(text) : wholeWordsFromFileName(text);
    }

    std::optional<std::string> haystack_;
    std::optional<std::string> last_;
    std::optional<std::vector<std::string>> words_;
    std::optional<std::vector<std::string>> lastWords_;
};

BooleanWord::BooleanWord(std::string_view text, Wildcard wildcardIn)
    : BooleanWord(lowercased(text), std::string(text), wildcardIn) {}

BooleanWord::BooleanWord(const SentenceComponent& component)
    : BooleanWord(component.textLowered, component.textOriginalCase, component.wildcard) {}

// Members are initialised in the order the struct declares them, not in the order of this list.
// The needles read textLowered, textOriginalCase and textFoldedCI, so those fields must stay
// declared ahead of them. The parameters have been moved from by then, which is why the needles
// are made from the members. The two texts are taken as a matching pair; nothing here checks that
// one is the lower-case form of the other.
BooleanWord::BooleanWord(std::string textLoweredIn, std::string textOriginalCaseIn, Wildcard wildcardIn)
    : textLowered(std::move(textLoweredIn)),
      textOriginalCase(std::move(textOriginalCaseIn)),
      wildcard(wildcardIn),
      textFoldedCI(foldedForSearch(textOriginalCase, true)),
      lowerNeedle_(normalizedNFC(textLowered)),
      caseNeedle_(normalizedNFC(textOriginalCase)),
      foldedNeedle_(textFoldedCI),
      foldedCaseNeedle_(foldedForSearch(textOriginalCase, false)) {}

bool BooleanWord::matches(std::string_view name, const BooleanExprEvalContext& ctx) const {
    PreparedName prepared(name);
    return matchesPrepared(prepared, ctx);
}

// Picks one of four ready-made needles and compares it with text prepared in the same way. The
// order of the tests sets the priority: exactName overrides both the wildcard and wholeWords, and
// wholeWords matters only for a word without a wildcard.
bool BooleanWord::matchesPrepared(PreparedName& name, const BooleanExprEvalContext& ctx) const {
    const std::string& needle = ctx.diacriticInsensitive ? (ctx.caseSensitive ? foldedCaseNeedle_ : foldedNeedle_)
                                                         : (ctx.caseSensitive ? caseNeedle_ : lowerNeedle_);
    if (ctx.exactName) return name.last(ctx) == needle;
    switch (wildcard) {
        case Wildcard::none:
            // A plain substring test over the whole name, folders included: the needle "art" is
            // found in "cart.txt". With wholeWords, one of the name's words has to equal "art". An
            // empty needle is found in every name by the substring test.
            if (!ctx.wholeWords) return name.haystack(ctx).find(needle) != std::string::npos;
            {
                const auto& words = name.words(ctx);
                return std::find(words.begin(), words.end(), needle) != words.end();
            }
        case Wildcard::prefix: {
            // The whole component is tried before its words because a needle may span several of
            // them: "my doc" begins "my documents.txt", although no single word need begin with
            // it. Folder names take no part here.
            if (name.last(ctx).starts_with(needle)) return true;
            const auto& words = name.lastWords(ctx);
            return std::any_of(words.begin(), words.end(), [&](const std::string& w) { return w.starts_with(needle); });
        }
        case Wildcard::suffix: {
            // Trying the whole component first lets the needle reach across the extension:
            // "rt.pdf" ends "report.pdf" however the name is cut into words.
            if (name.last(ctx).ends_with(needle)) return true;
            const auto& words = name.lastWords(ctx);
            return std::any_of(words.begin(), words.end(), [&](const std::string& w) { return w.ends_with(needle); });
        }
    }
    return false;
}

// ---- Tokens

namespace {

// Quotes and backslashes inside the word get a backslash, so the closing quote stays recognisable:
// the text a"b is written "a\"b". The star stands outside the quotes and cannot be mistaken for a
// star in the text.
void appendQuoted(std::string& out, const BooleanWord& word) {
    if (word.wildcard == Wildcard::suffix) out += '*';
    out += '"';
    for (char c : word.textOriginalCase) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
    if (word.wildcard == Wildcard::prefix) out += '*';
}

}  // namespace

std::string BoolToken::description() const {
    switch (kind) {
        case Kind::word: {
            std::string out = "word(";
            if (word) appendQuoted(out, *word);
            return out + ")";
        }
        case Kind::command: return "command(" + std::to_string(command) + ")";
        case Kind::andOp: return "and";
        case Kind::colonAnd: return "colonAnd";
        case Kind::orOp: return "or";
        case Kind::notOp: return "not";
        case Kind::lparen: return "(";
        case Kind::rparen: return ")";
    }
    return {};
}

// ---- Expressions

struct BooleanExpr::Node {
    // The kind decides which other field counts: word for a word leaf, command for a command leaf,
    // operands for the operators. A not has exactly one operand. The empty expression has no node
    // at all, so a null node_ must be handled before any field is read.
    Kind kind = Kind::empty;
    std::shared_ptr<const BooleanWord> word;
    int command = -1;
    std::vector<BooleanExpr> operands;
};

namespace {

// Lets operands() return a reference even for the empty expression, so the recursive walks can
// loop over it without a null check.
const std::vector<BooleanExpr>& noOperands() {
    static const std::vector<BooleanExpr> none;
    return none;
}

}  // namespace

BooleanExpr::BooleanExpr() = default;

BooleanExpr BooleanExpr::makeWord(BooleanWord word) { return makeWord(std::make_shared<const BooleanWord>(std::move(word))); }

// Shares the word instead of copying it, so a token and its leaf use one set of needles. The
// pointer must not be null: evaluation and description dereference it unchecked.
BooleanExpr BooleanExpr::makeWord(std::shared_ptr<const BooleanWord> word) {
    assert(word);
    auto node = std::make_shared<Node>();
    node->kind = Kind::word;
    node->word = std::move(word);
    return BooleanExpr(std::move(node));
}

BooleanExpr BooleanExpr::makeCommand(int index) {
    auto node = std::make_shared<Node>();
    node->kind = Kind::command;
    node->command = index;
    return BooleanExpr(std::move(node));
}

// Builds an and/or node from operands in reading order. Only the first operand is merged into the
// new node; and(a, and(b, c)) keeps its inner node, since that grouping came from the right.
BooleanExpr BooleanExpr::makeChain(Kind kind, std::vector<BooleanExpr> operands) {
    assert(kind == Kind::andOp || kind == Kind::orOp);
    // A chain of one is just its operand, whatever the kind, so callers need not treat a lone
    // operand specially.
    if (operands.size() == 1) return std::move(operands.front());
    // and(and(a, b), c) is held as and(a, b, c): the same expression, read from
    // the left, without a level per operand.
    if (!operands.empty() && operands.front().kind() == kind) {
        // Copied, not moved, because other expressions may share that node. The first operand is
        // then replaced by its own operands, hence the start at begin() + 1: for and(a, b) and c,
        // the list becomes a, b, c.
        std::vector<BooleanExpr> flat = operands.front().operands();
        flat.insert(flat.end(), std::make_move_iterator(operands.begin() + 1), std::make_move_iterator(operands.end()));
        operands = std::move(flat);
    }
    auto node = std::make_shared<Node>();
    node->kind = kind;
    node->operands = std::move(operands);
    return BooleanExpr(std::move(node));
}

BooleanExpr BooleanExpr::makeAnd(BooleanExpr lhs, BooleanExpr rhs) {
    return makeChain(Kind::andOp, {std::move(lhs), std::move(rhs)});
}

BooleanExpr BooleanExpr::makeOr(BooleanExpr lhs, BooleanExpr rhs) {
    return makeChain(Kind::orOp, {std::move(lhs), std::move(rhs)});
}

// A not over the empty expression would match no name, because the empty expression matches every
// name. parsePrefix therefore drops a NOT that has no operand before it gets here.
BooleanExpr BooleanExpr::makeNot(BooleanExpr operand) {
    auto node = std::make_shared<Node>();
    node->kind = Kind::notOp;
    node->operands.push_back(std::move(operand));
    return BooleanExpr(std::move(node));
}

BooleanExpr::Kind BooleanExpr::kind() const { return node_ ? node_->kind : Kind::empty; }

const BooleanWord* BooleanExpr::word() const { return node_ ? node_->word.get() : nullptr; }

std::optional<int> BooleanExpr::commandIndex() const {
    // The kind is tested first because the empty expression has no node to read from.
    if (kind() != Kind::command) return std::nullopt;
    return node_->command;
}

const std::vector<BooleanExpr>& BooleanExpr::operands() const { return node_ ? node_->operands : noOperands(); }

// The prepared name lives on this call's stack, so evaluations running at the same time do not
// share its caches.
bool BooleanExpr::matches(std::string_view name, const EvalContext& ctx) const {
    BooleanWord::PreparedName prepared(name);
    return matchesPrepared(prepared, ctx);
}

bool BooleanExpr::matchesPrepared(BooleanWord::PreparedName& name, const EvalContext& ctx) const {
    switch (kind()) {
        case Kind::empty: return true;
        case Kind::word: return node_->word->matchesPrepared(name, ctx);
        // Without an evaluator each command counts as true, so not(command(0)) is then false.
        case Kind::command: return ctx.evaluateCommand ? ctx.evaluateCommand(node_->command) : true;
        case Kind::andOp:
            // Stops at the first operand that fails, as the or below stops at the first that
            // holds. evaluateCommand is therefore called only for the leaves that are reached, in
            // operand order, and must not be relied on to see every command.
            for (const auto& operand : node_->operands) {
                if (!operand.matchesPrepared(name, ctx)) return false;
            }
            return true;
        case Kind::orOp:
            for (const auto& operand : node_->operands) {
                if (operand.matchesPrepared(name, ctx)) return true;
            }
            return false;
        case Kind::notOp: return !node_->operands.front().matchesPrepared(name, ctx);
    }
    return true;
}

// Rebuilds the tree from the bottom up and leaves this expression as it was. Operands are
// collapsed before they are joined, so and("a", and("b", "c")) becomes the one word "a b c".
BooleanExpr BooleanExpr::collapsedForExact() const {
    switch (kind()) {
        case Kind::empty:
        case Kind::word:
        case Kind::command: return *this;
        case Kind::notOp: return makeNot(node_->operands.front().collapsedForExact());
        case Kind::orOp: {
            std::vector<BooleanExpr> collapsed;
            collapsed.reserve(node_->operands.size());
            for (const auto& operand : node_->operands) collapsed.push_back(operand.collapsedForExact());
            return makeChain(Kind::orOp, std::move(collapsed));
        }
        case Kind::andOp: {
            // Read from the left, the words join for as long as everything
            // before them has joined into one word.
            std::vector<BooleanExpr> out;
            for (const auto& operand : node_->operands) {
                BooleanExpr next = operand.collapsedForExact();
                // Joining is possible only while out holds a single word. For "my", "big",
                // command(0), "file", the first two become "my big"; the command is then appended,
                // out has two entries, and "file" stays a word of its own.
                const BooleanWord* a = out.size() == 1 ? out.front().word() : nullptr;
                const BooleanWord* b = next.word();
                if (a && b) {
                    // a points into the word that this assignment replaces, so both texts are read
                    // into the new word first and a must not be used afterwards. The joined word
                    // loses any wildcard of its parts; a word that is never joined keeps its own.
                    out.front() = makeWord(BooleanWord(a->textLowered + " " + b->textLowered,
                                                       a->textOriginalCase + " " + b->textOriginalCase, Wildcard::none));
                } else {
                    out.push_back(std::move(next));
                }
            }
            // If everything joined, out has one entry and makeChain returns that word without an
            // and around it.
            return makeChain(Kind::andOp, std::move(out));
        }
    }
    return *this;
}

std::set<int> BooleanExpr::commandLeafIndices() const {
    std::set<int> indexes;
    if (kind() == Kind::command) indexes.insert(node_->command);
    for (const auto& operand : operands()) {
        std::set<int> inner = operand.commandLeafIndices();
        indexes.insert(inner.begin(), inner.end());
    }
    return indexes;
}

// A null index set accepts any command. Once an or has been passed, underOr stays true all the way
// down, through and and not as well: in or("a", and("b", command(0))) the command counts as being
// under the or.
bool BooleanExpr::hasCommandUnderOr(const std::set<int>* indexes, bool underOr) const {
    if (kind() == Kind::command) return underOr && (!indexes || indexes->count(node_->command) != 0);
    const bool below = underOr || kind() == Kind::orOp;
    for (const auto& operand : operands()) {
        if (operand.hasCommandUnderOr(indexes, below)) return true;
    }
    return false;
}

bool BooleanExpr::hasCommandUnderOr() const { return hasCommandUnderOr(nullptr, false); }

bool BooleanExpr::hasCommandLeafUnderOr(const std::set<int>& indexes) const { return hasCommandUnderOr(&indexes, false); }

// Uses the same rule for "under or" as hasCommandUnderOr but visits the whole tree instead of
// stopping at the first hit. The two should change together.
void BooleanExpr::collectCommandLeavesUnderOr(bool underOr, std::set<int>& into) const {
    if (kind() == Kind::command && underOr) into.insert(node_->command);
    const bool below = underOr || kind() == Kind::orOp;
    for (const auto& operand : operands()) operand.collectCommandLeavesUnderOr(below, into);
}

std::set<int> BooleanExpr::commandLeavesUnderOr() const {
    std::set<int> leaves;
    collectCommandLeavesUnderOr(false, leaves);
    return leaves;
}

bool BooleanExpr::needsOpenUniverse(const std::set<int>& dataSourceLeaves) const {
    switch (kind()) {
        case Kind::empty: return false;
        case Kind::word:
        case Kind::notOp: return true;
        case Kind::command: return dataSourceLeaves.count(node_->command) == 0;
        case Kind::andOp:
        case Kind::orOp:
            for (const auto& operand : node_->operands) {
                if (operand.needsOpenUniverse(dataSourceLeaves)) return true;
            }
            return false;
    }
    return false;
}

// Searches depth first from the left. In and(or("a", "b"), "c") the or yields nothing, because
// neither of its words is required, and the result is "c".
const BooleanWord* BooleanExpr::firstRequiredWord() const {
    if (kind() == Kind::word) return word();
    if (kind() != Kind::andOp) return nullptr;
    for (const auto& operand : node_->operands) {
        if (const BooleanWord* found = operand.firstRequiredWord()) return found;
    }
    return nullptr;
}

std::optional<std::vector<std::vector<std::string>>> BooleanExpr::positiveWordGroups(std::size_t maxGroups) const {
    using Groups = std::vector<std::vector<std::string>>;
    switch (kind()) {
        // The wildcard is left out on purpose of the group's wider meaning: a name that begins or
        // ends with the word also contains it, so the group still covers every such match.
        case Kind::word: return Groups{{node_->word->textLowered}};
        case Kind::empty:
        case Kind::command:
        case Kind::notOp: return std::nullopt;  // may hold for any name
        case Kind::orOp: {
            Groups all;
            for (const auto& operand : node_->operands) {
                auto groups = operand.positiveWordGroups(maxGroups);
                // One operand without groups spoils the whole or: names that match through that
                // operand alone would be missing from the groups of the others.
                if (!groups) return std::nullopt;
                all.insert(all.end(), std::make_move_iterator(groups->begin()), std::make_move_iterator(groups->end()));
                // Too many alternatives cannot be trimmed here as they can under an and, because
                // dropping a group would lose names that match only through it.
                if (all.size() > maxGroups) return std::nullopt;
            }
            return all;
        }
        case Kind::andOp: {
            // Leaving out an operand of an and only widens the groups, which a
            // pre-filter may do; so do that for operands that say nothing about
            // names or would multiply the groups too far.
            Groups product{{}};
            // The product starts as one empty group, so the first usable operand passes its groups
            // through unchanged. This flag tells that start value from a real result.
            bool narrowed = false;
            for (const auto& operand : node_->operands) {
                auto groups = operand.positiveWordGroups(maxGroups);
                if (!groups || groups->size() * product.size() > maxGroups) continue;
                Groups next;
                next.reserve(groups->size() * product.size());
                // Pairs each group so far with each group of the operand. or("a", "b") and or("c",
                // "d") give {a, c}, {a, d}, {b, c}, {b, d}. With maxGroups at 3 the product of 2 *
                // 2 is too large, so the second operand is skipped and {a}, {b} remain.
                for (const auto& left : product) {
                    for (const auto& right : *groups) {
                        auto joined = left;
                        joined.insert(joined.end(), right.begin(), right.end());
                        next.push_back(std::move(joined));
                    }
                }
                product = std::move(next);
                narrowed = true;
            }
            // The product is still the single empty group, which any name satisfies, so there is
            // nothing to filter by.
            if (!narrowed) return std::nullopt;
            return product;
        }
    }
    return std::nullopt;
}

void BooleanExpr::describe(std::string& out) const {
    switch (kind()) {
        case Kind::empty: out += "empty"; return;
        case Kind::word: appendQuoted(out, *node_->word); return;
        case Kind::command: out += "command(" + std::to_string(node_->command) + ")"; return;
        case Kind::notOp:
            out += "not(";
            node_->operands.front().describe(out);
            out += ')';
            return;
        case Kind::andOp:
        case Kind::orOp: describeChain(out, node_->operands.size()); return;
    }
}

void BooleanExpr::describeChain(std::string& out, std::size_t count) const {
    // and(a, b, c) was read as and(and(a, b), c), and is written so.
    const char* name = kind() == Kind::andOp ? "and(" : "or(";
    // Writes one opening per operand after the first, and the loop below closes one after each of
    // them. Three operands give "and(and(", then a, then ", b)" and ", c)". The chain must have at
    // least one operand.
    for (std::size_t i = 1; i < count; ++i) out += name;
    node_->operands.front().describe(out);
    for (std::size_t i = 1; i < count; ++i) {
        out += ", ";
        node_->operands[i].describe(out);
        out += ')';
    }
}

std::string BooleanExpr::description() const {
    std::string out;
    describe(out);
    return out;
}

BooleanExpr BooleanExpr::parseUnified(const SentenceComponents& parts,
                                      const std::function<bool(const SentenceComponent&)>& isRecognised,
                                      const std::function<std::optional<int>(const SentenceComponent&)>& commandForPart) {
    // The callbacks are used only while tokenizing; the parser afterwards sees nothing but tokens.
    BooleanParser parser(BooleanParser::tokenizeUnified(parts, isRecognised, commandForPart));
    return parser.parseExpr(0);
}

// ---- Parser

std::vector<BoolToken> BooleanParser::tokenizeUnified(
    const SentenceComponents& parts, const std::function<bool(const SentenceComponent&)>& isRecognised,
    const std::function<std::optional<int>(const SentenceComponent&)>& commandForPart) {
    using Kind = BoolToken::Kind;
    std::vector<BoolToken> tokens;
    // Several parts may belong to one command. If "after" and "2023" both give index 0, the first
    // adds the leaf and the second is skipped.
    std::set<int> emitted;
    bool colonPassed = false;
    auto append = [&](BoolToken token, bool postColon) {
        // Runs once, at the first token that counts as after the colon, and adds colonAnd only if
        // an operand stands before it. The weak joining matters: words invoice OR receipt followed
        // by command 0 read as and(or(invoice, receipt), command(0)). With an ordinary implied
        // and, the command would bind to receipt alone.
        if (postColon && !colonPassed) {
            colonPassed = true;
            if (!tokens.empty()) {
                const Kind last = tokens.back().kind;
                if (last == Kind::word || last == Kind::command || last == Kind::rparen) {
                    tokens.push_back(BoolToken::make(Kind::colonAnd));
                }
            }
        }
        tokens.push_back(std::move(token));
    };

    for (const auto& part : parts) {
        if (const std::optional<int> index = commandForPart ? commandForPart(part) : std::nullopt) {
            // Passes true whatever the part says, so a command counts as standing after the colon.
            if (emitted.insert(*index).second) append(BoolToken::makeCommand(*index), true);
            continue;
        }
        if (isRecognised && isRecognised(part)) continue;
        // Tested before the operators, so a quoted "or" or "(" is a word to search for, and a
        // leading minus in quotes is kept as text. Quoted words also count after the colon, where
        // unquoted ones are dropped.
        if (part.wasInQuotes) {
            append(BoolToken::makeWord(BooleanWord(part)), part.isAfterAColon);
            continue;
        }
        std::optional<Kind> op;
        if (part.textOriginalCase == "(") {
            op = Kind::lparen;
        } else if (part.textOriginalCase == ")") {
            op = Kind::rparen;
        } else if (part.textLowered == "or") {
            op = Kind::orOp;
        } else if (part.textLowered == "and") {
            op = Kind::andOp;
        } else if (part.textOriginalCase == "NOT") {
            op = Kind::notOp;
        }
        if (op) {
            append(BoolToken::make(*op), part.isAfterAColon);
        } else if (!part.isAfterAColon) {
            // An unrecognised word after the colon takes no part.
            appendSplittingOnParens(part, tokens);
        }
    }
    return tokens;
}

void BooleanParser::appendSplittingOnParens(const SentenceComponent& part, std::vector<BoolToken>& into) {
    const std::string& text = part.textOriginalCase;
    // The wildcard describes the whole part. Once parentheses cut the part into pieces it no
    // longer fits any one of them, so the pieces become plain words.
    const bool hasParen = text.find_first_of("()") != std::string::npos;
    std::string buffer;
    // Ends the word collected so far. A lone "-" gives just a not, so "-(a" reads as not, "(", a.
    // Only one leading minus is taken off: "--x" gives not and the word "-x", and "a-b" stays
    // whole.
    auto flush = [&] {
        if (buffer.empty()) return;
        std::string word = std::move(buffer);
        // A moved-from string has unspecified contents, so it is cleared before the next piece is
        // collected.
        buffer.clear();
        if (word == "-") {
            into.push_back(BoolToken::make(BoolToken::Kind::notOp));
            return;
        }
        if (word.front() == '-') {
            into.push_back(BoolToken::make(BoolToken::Kind::notOp));
            word.erase(0, 1);
        }
        if (!word.empty()) {
            into.push_back(BoolToken::makeWord(BooleanWord(word, hasParen ? Wildcard::none : part.wildcard)));
        }
    };
    // Parentheses are single bytes that never occur inside a UTF-8 sequence.
    for (char c : text) {
        if (c == '(' || c == ')') {
            flush();
            into.push_back(BoolToken::make(c == '(' ? BoolToken::Kind::lparen : BoolToken::Kind::rparen));
        } else {
            buffer += c;
        }
    }
    // The last piece has no parenthesis after it to trigger the flush: in "(2023" the word is
    // added here.
    flush();
}

const BoolToken* BooleanParser::peek() const { return pos_ < tokens.size() ? &tokens[pos_] : nullptr; }

// Says how the next token would continue an expression. A token that itself begins an operand
// implies an and and is not consumed, because parsePrefix still has to read it. A closing
// parenthesis gives none, which ends the loop of parseExpr at any precedence.
std::optional<BooleanParser::Infix> BooleanParser::peekInfix() const {
    const BoolToken* token = peek();
    if (!token) return std::nullopt;
    switch (token->kind) {
        case BoolToken::Kind::andOp: return Infix{Op::conjunction, 2, true};
        case BoolToken::Kind::word:
        case BoolToken::Kind::command:
        case BoolToken::Kind::notOp:
        case BoolToken::Kind::lparen: return Infix{Op::conjunction, 2, false};
        case BoolToken::Kind::orOp: return Infix{Op::disjunction, 1, true};
        case BoolToken::Kind::colonAnd: return Infix{Op::conjunction, 0, true};
        case BoolToken::Kind::rparen: return std::nullopt;
    }
    return std::nullopt;
}

// Reads one operand, then keeps taking operators that bind at least as tightly as asked. For a OR
// b c the right side of OR is read at precedence 2, which takes the implied and with it, giving
// or(a, and(b, c)).
BooleanExpr BooleanParser::parseExpr(int minimumPrecedence) {
    // The operands read so far, joined by one operator: a chain is built once
    // at the end rather than one level per operand.
    std::vector<BooleanExpr> chain{parsePrefix()};
    BooleanExpr::Kind chainKind = BooleanExpr::Kind::andOp;
    while (const std::optional<Infix> infix = peekInfix()) {
        if (infix->precedence < minimumPrecedence) break;
        if (infix->consumed) advance();
        // One level higher than the operator just read, so an equal operator returns to this loop.
        // That groups from the left and keeps "a b c" in one chain.
        BooleanExpr rhs = parseExpr(infix->precedence + 1);
        // An operator with nothing to its right is dropped: "a OR" is just a. The loop still moves
        // forward, because an operator that was not consumed above is a token that parsePrefix
        // reads.
        if (rhs.isEmpty()) continue;
        const BooleanExpr::Kind kind = infix->op == Op::disjunction ? BooleanExpr::Kind::orOp : BooleanExpr::Kind::andOp;
        // The operator changes, so what has been read becomes the first operand of the new chain:
        // in "a b OR c", and(a, b) is closed first and then joined with c by or. A single operand
        // has no operator yet and simply takes the new kind.
        if (chain.size() > 1 && kind != chainKind) {
            BooleanExpr joined = BooleanExpr::makeChain(chainKind, std::move(chain));
            chain.clear();
            chain.push_back(std::move(joined));
        }
        chainKind = kind;
        chain.push_back(std::move(rhs));
    }
    return BooleanExpr::makeChain(chainKind, std::move(chain));
}

// Returns the next operand, or the empty expression when the tokens run out or a closing
// parenthesis comes first. That parenthesis is left unread for the call that opened it.
BooleanExpr BooleanParser::parsePrefix() {
    while (const BoolToken* token = peek()) {
        switch (token->kind) {
            case BoolToken::Kind::word: {
                BooleanExpr leaf = BooleanExpr::makeWord(token->word);
                advance();
                return leaf;
            }
            case BoolToken::Kind::command: {
                BooleanExpr leaf = BooleanExpr::makeCommand(token->command);
                advance();
                return leaf;
            }
            case BoolToken::Kind::andOp:
            case BoolToken::Kind::colonAnd:
            // Skipping means "OR a" reads as a, and "a AND OR b" as and(a, b).
            case BoolToken::Kind::orOp: advance(); continue;  // an operator where an operand belongs
            case BoolToken::Kind::notOp: {
                advance();
                // At the limit the NOT has been read but opens no level, which bounds the
                // recursion however many are written in a row.
                if (nesting_ >= BooleanExpr::kMaxNesting) continue;
                ++nesting_;
                // No infix operator reaches precedence 3, so "NOT a b" is and(not(a), b).
                BooleanExpr operand = parseExpr(3);  // above every operator: the next operand only
                --nesting_;
                if (operand.isEmpty()) return operand;
                return BooleanExpr::makeNot(std::move(operand));
            }
            case BoolToken::Kind::lparen: {
                advance();
                if (nesting_ >= BooleanExpr::kMaxNesting) continue;
                ++nesting_;
                BooleanExpr inner = parseExpr(0);
                --nesting_;
                // The closing parenthesis is optional: "(a b" runs to the end of the tokens and is
                // read as if it had been closed there.
                if (const BoolToken* next = peek(); next && next->kind == BoolToken::Kind::rparen) advance();
                return inner;
            }
            case BoolToken::Kind::rparen: return BooleanExpr();
        }
    }
    return BooleanExpr();
}

}  // namespace corvix
