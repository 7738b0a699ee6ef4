#pragma once
// Writing a setting back into query text as one word, so that the canonical
// text of a command reads back as the same value. Every command that quotes a
// value writes it through these two, the tokeniser's only counterpart.

#include <string>
#include <string_view>

namespace corvix {

// The text as one query word: unchanged when the tokeniser reads it back as
// it is, otherwise quoted as quotedQueryWord does (a text with blanks, a colon,
// a star, a parenthesis or a quote, or an operator word).
std::string queryWord(std::string_view text);

// The text in double quotes whatever it holds, so that the tokeniser reads
// back exactly the text: each quote is written \", and a backslash that stands
// before a quote, before a backslash or at the end is written \\ (a"b\ gives
// "a\"b\\"; other backslashes, as in the pattern .*\.pdf, stay single).
std::string quotedQueryWord(std::string_view text);

}  // namespace corvix
