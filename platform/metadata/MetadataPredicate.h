#pragma once
// A metadata query predicate: comparisons of attributes with literals joined by
// and, or, not and parentheses, parsed by a closed grammar. The text may come
// from a user or a peer, so nothing in it is ever executed or passed on: only
// attributes of the fixed list, the operators below and literals are accepted,
// and the text's length, nesting and number of comparisons are bounded.
//
//   predicate  := or
//   or         := and (("||" | OR) and)*
//   and        := unary (("&&" | AND) unary)*
//   unary      := ("!" | NOT) unary | "(" or ")" | comparison
//   comparison := ATTRIBUTE operator modifiers? literal suffix?
//   operator   := "==" | "=" | "!=" | "<>" | "<" | "<=" | "=<" | ">" | ">=" | "=>"
//                 | LIKE | CONTAINS | BEGINSWITH | ENDSWITH
//   modifiers  := "[" ("c" | "d")+ "]"            (like[cd], ==[c] ...)
//   literal    := "..." | '...' (backslash escapes) | number | TRUE | FALSE | YES | NO
//   suffix     := ("c" | "d")+ right after a quoted literal ('Budget*'cd)
//
// Keywords are case-insensitive; attribute names are not. c ignores case, d
// ignores diacritics. "==", "!=" and LIKE match "*" (any run) and "?" (one
// character) in a text literal; CONTAINS, BEGINSWITH and ENDSWITH compare plain
// text. A list attribute (authors, keywords, tags) matches when one of its
// entries does; "!=" holds when none is equal. A comparison with an attribute
// the item lacks is false (so NOT of it is true); a literal that is "*" alone
// with "==" or LIKE tests that the attribute is present. Numbers compare with
// numbers and dates (a date as its seconds since 2001-01-01 00:00:00 UTC).

#include "platform/metadata/MetadataItem.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class MetadataPredicate {
public:
    static constexpr std::size_t kMaxTextLength = 64 * 1024;
    static constexpr std::size_t kMaxNesting = 32;
    static constexpr std::size_t kMaxComparisons = 4096;

    struct ParseError {
        std::string message;
        std::size_t offset = 0;  // byte offset in the text where parsing stopped
    };

    // The predicate of the text; none for an empty, malformed or oversized text
    // or one naming an attribute outside the list, with `error` (when given) set.
    static std::optional<MetadataPredicate> parse(std::string_view text, ParseError* error = nullptr);

    // Whether the item satisfies the predicate. Reads only the attributes the
    // predicate names, cheaper sources first, and stops as soon as the answer is
    // known. The predicate may be shared by threads; the item may not.
    bool evaluate(MetadataItem& item) const;

    // The distinct attributes named, in order of first mention.
    const std::vector<MetadataAttribute>& attributes() const { return attributes_; }
    // The dearest source the predicate may have to read.
    MetadataSource dearestSource() const;

    struct Node;

private:
    MetadataPredicate(std::shared_ptr<const Node> root, std::vector<MetadataAttribute> attributes)
        : root_(std::move(root)), attributes_(std::move(attributes)) {}

    std::shared_ptr<const Node> root_;
    std::vector<MetadataAttribute> attributes_;
};

}  // namespace platform
