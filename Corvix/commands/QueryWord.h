#pragma once
// Writing a setting back into query text as one word, so that the canonical
// text of a command reads back as the same value.

#include <string>
#include <string_view>

namespace corvix {

// The text as one query word: unchanged when the tokeniser reads it back as
// it is, otherwise in double quotes with inner quotes escaped (a text with
// blanks, a colon, a star, a parenthesis or a quote, or an operator word).
std::string queryWord(std::string_view text);

// The text in double quotes with inner quotes escaped, whatever it holds.
std::string quotedQueryWord(std::string_view text);

}  // namespace corvix
