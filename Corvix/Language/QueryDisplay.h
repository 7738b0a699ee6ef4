#pragma once
// What the query field colours in a parsed query, as plain data: spans of the
// query text, each with the role that picks its colour. The field draws them.

#include "Corvix/core/CommonExtensions.h"

#include <cstddef>
#include <cstdint>

namespace corvix {

enum class QueryTextRole {
    plain,            // the standard text colour
    used,             // consumed by a recognised phrase
    booleanOperator,  // and, or, NOT
    paren,            // an unquoted parenthesis
    error,            // a command word that no phrase recognised
};

// A colour as red, green and blue from 0 to 255, fully opaque.
struct QueryDisplayColor {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    bool operator==(const QueryDisplayColor&) const = default;
};

inline constexpr QueryDisplayColor kUsedColor{65, 104, 170};
inline constexpr QueryDisplayColor kOperatorColor{150, 85, 200};
inline constexpr QueryDisplayColor kParenColor{150, 85, 200};
inline constexpr QueryDisplayColor kErrorColor{252, 75, 71};

// The colour of a role; none for plain text (the field's own text colour).
inline std::optional<QueryDisplayColor> colorForRole(QueryTextRole role) {
    switch (role) {
        case QueryTextRole::plain: return std::nullopt;
        case QueryTextRole::used: return kUsedColor;
        case QueryTextRole::booleanOperator: return kOperatorColor;
        case QueryTextRole::paren: return kParenColor;
        case QueryTextRole::error: return kErrorColor;
    }
    return std::nullopt;
}

// A location and a length counted in UTF-16 code units, as Qt's text classes count.
struct UTF16Range {
    std::size_t location = 0;
    std::size_t length = 0;
    bool operator==(const UTF16Range&) const = default;
};

struct QueryTextSpan {
    CharacterRange range;  // in characters of the query text
    UTF16Range utf16;      // the same characters in UTF-16 units
    QueryTextRole role = QueryTextRole::plain;
    bool operator==(const QueryTextSpan&) const = default;
};

}  // namespace corvix
