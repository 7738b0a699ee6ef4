/*
 * Turns a query text into a tree of comparisons and tests metadata items against it. The parser
 * descends from "or" through "and" and negation to single comparisons, folding text literals once
 * on the way. The finished tree is then sorted so that cheap sources are asked first, and
 * evaluation stops as soon as a branch is decided, which can spare opening the file. Evaluation
 * fetches values from the item, which reads and keeps them, and compares by the type of the value
 * found.
 */
#include "platform/metadata/MetadataPredicate.h"

#include "platform/metadata/TextMatch.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace platform {

namespace {

// The last four apply to text alone; against a number or a date they are false.
enum class Operator { equal, notEqual, less, lessOrEqual, greater, greaterOrEqual, like, contains, beginsWith, endsWith };

// Free comparisons (attributes Linux does not keep) first, then by source.
std::uint8_t costOf(MetadataSource source) {
    // The added 1 keeps a source numbered 0 from tying with none. The order of the enumerators in
    // MetadataSource thus decides which comparisons run first.
    return source == MetadataSource::none ? 0 : std::uint8_t(unsigned(source) + 1);
}

}  // namespace

// One struct serves both roles: a comparison uses the attribute and literal fields and has no
// children, while the other kinds use only the children and the cost. A negation has exactly one
// child.
struct MetadataPredicate::Node {
    enum class Kind { all, any, negation, comparison };
    Kind kind = Kind::comparison;
    // For a comparison the cost of its attribute's source, for the other kinds that of the dearest
    // child.
    std::uint8_t cost = 0;
    std::vector<Node> children;

    MetadataAttribute attribute{};
    Operator op = Operator::equal;
    TextMatchOptions options;
    // False for number, true/false and yes/no literals, which match no text value.
    bool literalIsText = true;
    std::u32string pattern;            // text literal, folded by the options
    bool patternHasWildcard = false;
    std::optional<std::string> asciiInfix;  // of a LIKE "*words*" pattern (asciiInfixOf)
    bool isPresenceTest = false;       // == "*" or LIKE "*"
    std::optional<double> number;      // number literal, or a text literal that reads as one
};

namespace {

using Node = MetadataPredicate::Node;

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    // The form with both ends also compares lengths, so "an" does not pass for "and". The casts
    // are needed because tolower is undefined for negative char values.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y)); });
}

bool isIdentifierStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool isIdentifierChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

std::optional<double> parseNumber(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::string_view digits = text;
    // from_chars does not accept a leading plus sign, so it is taken off first.
    if (digits.front() == '+') digits.remove_prefix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The whole text must be used up, so "12abc" is no number. from_chars also reads "inf" and
    // "nan", which the last test turns away.
    if (error != std::errc() || end != digits.data() + digits.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

// A recursive descent parser with one shared cursor, position_. "And" binds tighter than "or": a
// || b && c becomes any(a, all(b, c)). An object parses one text, once, because the cursor, the
// comparison count and the first failure are never reset.
class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    std::optional<Node> parseAll(MetadataPredicate::ParseError& error, std::vector<MetadataAttribute>& attributes) {
        skipSpace();
        if (position_ == text_.size()) return fail(error, "the query is empty");
        auto root = parseOr(0);
        // A complete query may be followed by spaces only. Without this test "a == 1 )" would be
        // accepted and its end ignored.
        if (root && (skipSpace(), position_ != text_.size())) {
            root.reset();
            failure_ = failure_.empty() ? "unexpected text" : failure_;
        }
        if (!root) {
            // The position is the byte where parsing stopped. For an unknown attribute that is its
            // first letter, since a name is consumed only once it is known.
            error = {failure_.empty() ? "malformed query" : failure_, position_};
            return std::nullopt;
        }
        attributes = std::move(attributes_);
        return root;
    }

private:
    std::optional<Node> fail(MetadataPredicate::ParseError& error, std::string message) {
        error = {std::move(message), position_};
        return std::nullopt;
    }
    std::optional<Node> fail(std::string message) {
        // Keeps the first message, which comes from the innermost rule and is the most exact.
        if (failure_.empty()) failure_ = std::move(message);
        return std::nullopt;
    }

    void skipSpace() {
        while (position_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[position_]))) ++position_;
    }
    bool atSymbol(std::string_view symbol) {
        // Spaces are consumed even when the symbol does not follow; the symbol itself is left for
        // the caller to step over.
        skipSpace();
        return text_.substr(position_).starts_with(symbol);
    }
    // The identifier at the position, without consuming it.
    std::string_view peekWord() {
        skipSpace();
        std::size_t end = position_;
        if (end < text_.size() && isIdentifierStart(text_[end])) {
            while (end < text_.size() && isIdentifierChar(text_[end])) ++end;
        }
        return text_.substr(position_, end - position_);
    }
    bool acceptKeyword(std::string_view keyword) {
        const auto word = peekWord();
        // Whole words are compared, so an attribute name that merely starts with "or" is not taken
        // for the operator.
        if (!equalsIgnoringCase(word, keyword)) return false;
        position_ += word.size();
        return true;
    }
    // These words cannot be attribute names; refusing them gives a clear message for a query such
    // as "a == 1 and or b == 2".
    static bool isKeyword(std::string_view word) {
        for (const char* keyword : {"and", "or", "not", "like", "contains", "beginswith", "endswith", "true", "false",
                                    "yes", "no"}) {
            if (equalsIgnoringCase(word, keyword)) return true;
        }
        return false;
    }

    static Node join(Node::Kind kind, std::vector<Node> parts) {
        // A single operand is passed up as it is, so parentheses around one comparison add no
        // level to the tree.
        if (parts.size() == 1) return std::move(parts.front());
        Node node;
        node.kind = kind;
        for (auto& part : parts) {
            // (a && b) && c is one list, so that ordering by cost spans all three.
            if (part.kind == kind) {
                // Looking one level down is enough: the part was itself built here, so its
                // children hold no further list of its kind.
                for (auto& grandchild : part.children) node.children.push_back(std::move(grandchild));
            } else {
                node.children.push_back(std::move(part));
            }
        }
        return node;
    }

    std::optional<Node> parseOr(std::size_t depth) {
        // The depth is passed on unchanged, because only parentheses and negations nest.
        return parseList(depth, "||", "or", Node::Kind::any, &Parser::parseAnd);
    }

    std::optional<Node> parseAnd(std::size_t depth) {
        return parseList(depth, "&&", "and", Node::Kind::all, &Parser::parseUnary);
    }

    // Operands of one level joined by its operator, written as a symbol or a word.
    std::optional<Node> parseList(std::size_t depth, std::string_view symbol, std::string_view keyword, Node::Kind kind,
                                  std::optional<Node> (Parser::*parseOperand)(std::size_t)) {
        // Operands of one level are gathered in a loop, so a long chain of "or" does not deepen
        // the recursion; the limit on comparisons bounds it instead.
        std::vector<Node> parts;
        do {
            auto operand = (this->*parseOperand)(depth);
            if (!operand) return std::nullopt;
            parts.push_back(std::move(*operand));
        } while (acceptOperator(symbol, keyword));
        return join(kind, std::move(parts));
    }

    bool acceptOperator(std::string_view symbol, std::string_view keyword) {
        if (atSymbol(symbol)) {
            position_ += symbol.size();
            return true;
        }
        return acceptKeyword(keyword);
    }

    std::optional<Node> parseUnary(std::size_t depth) {
        // Parentheses and negations both come back through here with a depth one higher, so this
        // single test bounds the recursion and with it the stack used.
        if (depth >= MetadataPredicate::kMaxNesting) return fail("the query is nested too deeply");
        // "!=" is left alone, since it is a comparison operator; at this place it ends in the
        // message that an attribute name is expected.
        if (atSymbol("!") && !atSymbol("!=")) {
            ++position_;
            return negation(depth);
        }
        // Negation takes just the next operand: "not a == 1 and b == 2" means (not a == 1) and b
        // == 2.
        if (acceptKeyword("not")) return negation(depth);
        if (atSymbol("(")) {
            ++position_;
            auto inner = parseOr(depth + 1);
            if (!inner) return std::nullopt;
            if (!atSymbol(")")) return fail("a parenthesis is not closed");
            ++position_;
            return inner;
        }
        return parseComparison();
    }

    std::optional<Node> negation(std::size_t depth) {
        auto inner = parseUnary(depth + 1);
        if (!inner) return std::nullopt;
        Node node;
        node.kind = Node::Kind::negation;
        node.children.push_back(std::move(*inner));
        return node;
    }

    std::optional<Operator> parseOperator() {
        skipSpace();
        // Longer symbols stand before their own beginnings. If "<" came before "<=", the query "a
        // <= 5" would match "<" and leave "= 5" where the value should be.
        static constexpr std::pair<std::string_view, Operator> kSymbols[] = {
            {"==", Operator::equal},         {"!=", Operator::notEqual},   {"<>", Operator::notEqual},
            {"<=", Operator::lessOrEqual},   {"=<", Operator::lessOrEqual}, {">=", Operator::greaterOrEqual},
            {"=>", Operator::greaterOrEqual}, {"<", Operator::less},       {">", Operator::greater},
            {"=", Operator::equal},
        };
        for (const auto& [symbol, op] : kSymbols) {
            if (text_.substr(position_).starts_with(symbol)) {
                position_ += symbol.size();
                return op;
            }
        }
        static constexpr std::pair<std::string_view, Operator> kWords[] = {
            {"like", Operator::like}, {"contains", Operator::contains},
            {"beginswith", Operator::beginsWith}, {"endswith", Operator::endsWith}};
        for (const auto& [word, op] : kWords) {
            if (acceptKeyword(word)) return op;
        }
        return std::nullopt;
    }

    // Letters c and d; false for any other letter or an empty run.
    bool parseModifierLetters(std::string_view letters, TextMatchOptions& options) {
        // Empty brackets, as in ==[], are refused here and not read as "no options".
        if (letters.empty()) return false;
        for (const char letter : letters) {
            if (letter == 'c' || letter == 'C') {
                options.caseInsensitive = true;
            } else if (letter == 'd' || letter == 'D') {
                options.diacriticInsensitive = true;
            } else {
                return false;
            }
        }
        return true;
    }

    std::optional<std::string> parseQuoted() {
        // The cursor must stand on the opening quote. The same character closes the text, so the
        // other kind of quote can appear inside without a backslash.
        const char quote = text_[position_++];
        std::string value;
        while (position_ < text_.size()) {
            const char c = text_[position_++];
            if (c == quote) return value;
            if (c == '\\') {
                // A backslash as the very last character has nothing to escape, and the text
                // counts as not closed.
                if (position_ == text_.size()) break;
                const char escaped = text_[position_++];
                switch (escaped) {
                case 'n': value.push_back('\n'); break;
                case 't': value.push_back('\t'); break;
                case 'r': value.push_back('\r'); break;
                // Any other escaped character stands for itself and the backslash is dropped, so
                // the pattern receives a backslash only where the query has two.
                default: value.push_back(escaped); break;
                }
            } else {
                value.push_back(c);
            }
        }
        return std::nullopt;
    }

    // Reads attribute, operator, optional [cd] letters, value and optional letters after a quoted
    // text, in that order. The literal is folded last, when all the options are known.
    std::optional<Node> parseComparison() {
        const auto word = peekWord();
        if (word.empty()) return fail("expected an attribute name");
        if (isKeyword(word)) return fail("expected an attribute name, found '" + std::string(word) + "'");
        const auto attribute = metadataAttributeNamed(word);
        // The name is cut to 64 characters so that a huge word does not end up in the message.
        if (!attribute) return fail("unknown attribute '" + std::string(word.substr(0, 64)) + "'");
        position_ += word.size();
        // Counts over the whole query, not per level, which bounds the size of the tree.
        if (++comparisons_ > MetadataPredicate::kMaxComparisons) return fail("the query has too many comparisons");

        Node node;
        node.attribute = *attribute;
        node.cost = costOf(metadataAttributeInfo(*attribute).source);
        const auto op = parseOperator();
        if (!op) return fail("expected a comparison operator");
        node.op = *op;
        // The bracket must follow the operator directly, as in ==[c]; no space is skipped here.
        if (position_ < text_.size() && text_[position_] == '[') {
            const auto close = text_.find(']', position_);
            if (close == std::string_view::npos ||
                !parseModifierLetters(text_.substr(position_ + 1, close - position_ - 1), node.options))
                return fail("unknown operator modifier");
            position_ = close + 1;
        }

        skipSpace();
        if (position_ == text_.size()) return fail("expected a value");
        std::string literal;
        const char c = text_[position_];
        if (c == '"' || c == '\'') {
            auto quoted = parseQuoted();
            if (!quoted) return fail("a text is not closed");
            literal = std::move(*quoted);
            // The letters must touch the closing quote, and they add to those in brackets:
            // ==[c]"x"d sets both options. It also means that "x"and is refused as an unknown
            // modifier; a space has to come before the word.
            std::size_t end = position_;
            while (end < text_.size() && std::isalpha(static_cast<unsigned char>(text_[end]))) ++end;
            if (end > position_) {
                if (!parseModifierLetters(text_.substr(position_, end - position_), node.options))
                    return fail("unknown text modifier");
                position_ = end;
            }
            node.literalIsText = true;
            // A quoted number can still be compared with a numeric attribute: "42" is kept both as
            // text and as 42.
            node.number = parseNumber(literal);
        } else if (std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '+' || c == '.') {
            std::size_t end = position_ + 1;
            // A sign continues the number only after an e, so 1e-5 is one number while 5-3 stops
            // after the 5. Other letters are taken in too, which makes 12abc a malformed number
            // and not 12 followed by stray text.
            while (end < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[end])) || text_[end] == '.' ||
                                          ((text_[end] == '-' || text_[end] == '+') &&
                                           (text_[end - 1] == 'e' || text_[end - 1] == 'E'))))
                ++end;
            node.number = parseNumber(text_.substr(position_, end - position_));
            if (!node.number) return fail("malformed number");
            position_ = end;
            node.literalIsText = false;
        } else if (acceptKeyword("true") || acceptKeyword("yes")) {
            // Yes/no attributes are stored as 1.0 and 0.0, so the words become plain numbers.
            node.number = 1;
            node.literalIsText = false;
        } else if (acceptKeyword("false") || acceptKeyword("no")) {
            node.number = 0;
            node.literalIsText = false;
        } else {
            return fail("expected a value");
        }
        if (node.literalIsText) {
            // Item texts are folded with the same options when matched; otherwise the two sides
            // could not be compared character by character.
            node.pattern = foldForMatch(literal, node.options);
            node.patternHasWildcard = hasWildcard(node.pattern);
            if (node.op == Operator::like) node.asciiInfix = asciiInfixOf(node.pattern);
            // Only equality and LIKE give a lone star this meaning. With contains, "*" looks for a
            // star in the text.
            node.isPresenceTest = literal == "*" && (node.op == Operator::equal || node.op == Operator::like);
        }
        // Each attribute is listed once, however often the query names it.
        if (std::find(attributes_.begin(), attributes_.end(), *attribute) == attributes_.end())
            attributes_.push_back(*attribute);
        return node;
    }

    std::string_view text_;
    std::size_t position_ = 0;
    std::size_t comparisons_ = 0;
    std::string failure_;
    std::vector<MetadataAttribute> attributes_;
};

// Puts the cheaper branches of every and/or first and records each node's cost.
void orderByCost(Node& node) {
    if (node.kind == Node::Kind::comparison) return;
    std::uint8_t cost = 0;
    for (auto& child : node.children) {
        // Children come first, because a group's cost is the highest among its children and must
        // be known before its own level is sorted.
        orderByCost(child);
        cost = std::max(cost, child.cost);
    }
    node.cost = cost;
    // A stable sort keeps the written order among equal costs. For text content && name the name
    // is tested first, and if it fails the file's text is not read.
    std::stable_sort(node.children.begin(), node.children.end(),
                     [](const Node& a, const Node& b) { return a.cost < b.cost; });
}

bool matchesText(const Node& node, std::string_view text) {
    if (node.isPresenceTest) return true;
    // A number literal matches no text under any operator, so even != 5 is false for a name.
    if (!node.literalIsText) return false;
    if (node.asciiInfix) {
        // The quick search may give no answer for a text, and then the full folding below decides.
        if (const auto found = containsFolded(text, *node.asciiInfix, node.options)) return *found;
    }
    // One buffer per thread is reused, which spares an allocation for each text tested. The views
    // into it hold only until the next call on the same thread.
    thread_local std::u32string folded;
    foldForMatch(text, node.options, folded);
    const std::u32string_view value(folded);
    const std::u32string_view pattern(node.pattern);
    switch (node.op) {
    case Operator::equal:
    case Operator::like: return node.patternHasWildcard ? wildcardMatch(pattern, value) : value == pattern;
    // Wildcards count here too: != "*.txt" holds for names that do not end in .txt.
    case Operator::notEqual: return !(node.patternHasWildcard ? wildcardMatch(pattern, value) : value == pattern);
    case Operator::contains: return value.find(pattern) != std::u32string_view::npos;
    case Operator::beginsWith: return value.starts_with(pattern);
    case Operator::endsWith: return value.ends_with(pattern);
    // Order goes by code points of the folded text, not by language rules or numeric value, so
    // "10" comes before "9".
    case Operator::less: return value < pattern;
    case Operator::lessOrEqual: return value <= pattern;
    case Operator::greater: return value > pattern;
    case Operator::greaterOrEqual: return value >= pattern;
    }
    return false;
}

bool matchesNumber(const Node& node, double value) {
    if (node.isPresenceTest) return true;
    // A text literal that is not a number fails every operator here, != included.
    if (!node.number) return false;
    const double literal = *node.number;
    switch (node.op) {
    case Operator::equal: return value == literal;
    case Operator::notEqual: return value != literal;
    case Operator::less: return value < literal;
    case Operator::lessOrEqual: return value <= literal;
    case Operator::greater: return value > literal;
    case Operator::greaterOrEqual: return value >= literal;
    // These need text; the number is not turned into digits for them.
    case Operator::like:
    case Operator::contains:
    case Operator::beginsWith:
    case Operator::endsWith: return false;
    }
    return false;
}

bool compare(const Node& node, MetadataItem& item) {
    const auto attribute = node.attribute;
    // The name and path are matched as views straight from the item, which avoids storing a copy
    // in its value map for every entry tested.
    if (attribute == MetadataAttribute::FSName || attribute == MetadataAttribute::DisplayName ||
        attribute == MetadataAttribute::Path)
        return matchesText(node, item.nameText(attribute));
    const MetadataValue& value = item.value(attribute);
    if (const auto* text = std::get_if<std::string>(&value)) return matchesText(node, *text);
    if (const auto* texts = std::get_if<std::vector<std::string>>(&value)) {
        // Without this an empty list would satisfy !=, because all_of is true when there is
        // nothing to test.
        if (texts->empty()) return false;
        // For a list, != means that no entry equals the literal: tags red and blue fail != "red",
        // although blue differs. Every other operator is content with one matching entry.
        if (node.op == Operator::notEqual) {
            return std::all_of(texts->begin(), texts->end(), [&](const std::string& entry) { return matchesText(node, entry); });
        }
        return std::any_of(texts->begin(), texts->end(), [&](const std::string& entry) { return matchesText(node, entry); });
    }
    if (const auto* number = std::get_if<double>(&value)) return matchesNumber(node, *number);
    // A date is compared as its seconds since the reference date, so the literal has to be a
    // number on that scale.
    if (const auto* date = std::get_if<Date>(&value)) return matchesNumber(node, date->timeIntervalSinceReferenceDate);
    // An absent value fails every comparison, != included. A negation around it still turns that
    // into true: for an item without the attribute, x != "a" is false but !(x == "a") is true.
    return false;
}

bool evaluateNode(const Node& node, MetadataItem& item) {
    switch (node.kind) {
    case Node::Kind::comparison: return compare(node, item);
    case Node::Kind::negation: return !evaluateNode(node.children.front(), item);
    case Node::Kind::all:
        // Stops at the first child that fails, as any_of below stops at the first that holds;
        // sorting by cost relies on this to save reads.
        return std::all_of(node.children.begin(), node.children.end(),
                           [&](const Node& child) { return evaluateNode(child, item); });
    case Node::Kind::any:
        return std::any_of(node.children.begin(), node.children.end(),
                           [&](const Node& child) { return evaluateNode(child, item); });
    }
    return false;
}

}  // namespace

// The caller may pass no error object, and one that is passed is written only on failure. The text
// need not outlive the call, since the tree holds its own copies of the literals.
std::optional<MetadataPredicate> MetadataPredicate::parse(std::string_view text, ParseError* error) {
    ParseError failure;
    if (text.size() > kMaxTextLength) {
        failure = {"the query is too long", kMaxTextLength};
        if (error) *error = std::move(failure);
        return std::nullopt;
    }
    std::vector<MetadataAttribute> attributes;
    Parser parser(text);
    auto root = parser.parseAll(failure, attributes);
    if (!root) {
        if (error) *error = std::move(failure);
        return std::nullopt;
    }
    // Sorting has to happen before the next line, which makes the tree constant.
    orderByCost(*root);
    return MetadataPredicate(std::make_shared<const Node>(std::move(*root)), std::move(attributes));
}

// The predicate stays unchanged while the item may read and keep new values, so testing the same
// item again reuses them.
bool MetadataPredicate::evaluate(MetadataItem& item) const { return evaluateNode(*root_, item); }

MetadataSource MetadataPredicate::dearestSource() const {
    MetadataSource dearest = MetadataSource::none;
    std::uint8_t highest = 0;
    for (const auto attribute : attributes_) {
        const auto source = metadataAttributeInfo(attribute).source;
        // Strictly greater, so attributes without a source leave the result at none, which is also
        // the answer when no attribute has one.
        if (costOf(source) > highest) {
            highest = costOf(source);
            dearest = source;
        }
    }
    return dearest;
}

}  // namespace platform
