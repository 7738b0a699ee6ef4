#pragma once
// Sound-alike codes of the Soundex kind: with the sound-alike option on, a query
// word matches names whose words sound like it ("Smith" and "Smyth" both give
// S530). A namespace of one pure function; any thread may call it.

#include <string>
#include <string_view>

namespace corvix {

struct Soundex {
    // The code of a word: the empty text for fewer than two characters (after
    // blanks and tabs are trimmed), else exactly four characters: the first
    // character upper-cased, then three digits "0" to "6".
    static std::string value(std::string_view word);
};

}  // namespace corvix
