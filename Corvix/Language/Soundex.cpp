#include "Corvix/Language/Soundex.h"

#include "Corvix/Language/UnicodeText.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace corvix {

namespace {

// The digit of an upper-case letter, '0' for a vowel and for everything else.
char digitOf(std::string_view character) {
    if (character.size() != 1) return '0';
    switch (character.front()) {
        case 'B': case 'P': case 'F': case 'V': return '1';
        case 'C': case 'S': case 'K': case 'G': case 'J': case 'Q': case 'X': case 'Z': return '2';
        case 'T': case 'D': return '3';
        case 'L': return '4';
        case 'M': case 'N': return '5';
        case 'R': return '6';
        default: return '0';
    }
}

bool isVowel(std::string_view character) {
    return character.size() == 1 && std::string_view("AEIOU").find(character.front()) != std::string_view::npos;
}

// Blanks and tabs; line breaks are not trimmed.
bool isBlank(std::string_view character) {
    if (character == "\t") return true;
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
        icu::StringPiece(character.data(), static_cast<std::int32_t>(character.size())));
    return unicode.length() > 0 && u_charType(unicode.char32At(0)) == U_SPACE_SEPARATOR;
}

}  // namespace

std::string Soundex::value(std::string_view word) {
    const CharacterList all{std::string(word)};
    std::size_t first = 0;
    std::size_t end = all.size();
    while (first < end && isBlank(all[first])) ++first;
    while (end > first && isBlank(all[end - 1])) --end;
    const CharacterList characters{uppercased(all.slice(first, end))};
    if (characters.size() < 2) return {};

    std::string code(characters[0]);
    std::size_t codeLength = 1;  // in characters: the first may take several bytes
    constexpr char kPlaceholder = '-';
    char previous = kPlaceholder;
    for (std::size_t i = 0; i < characters.size() && codeLength < 4; ++i) {
        const std::string_view character = characters[i];
        const char digit = digitOf(character);
        if (i == 0) {
            previous = digit;
        } else if (digit == '0') {
            // A vowel separates equal digits; H, W, Y and other characters do not.
            if (isVowel(character)) previous = kPlaceholder;
        } else if (digit != previous) {
            code += digit;
            ++codeLength;
            previous = digit;
        }
    }
    for (; codeLength < 4; ++codeLength) code += '0';
    return code;
}

}  // namespace corvix
