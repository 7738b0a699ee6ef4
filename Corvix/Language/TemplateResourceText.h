#pragma once
// The text form of the phrase-template resource, shared by the program's loader
// and the build step that checks and scrambles resources/language/*.txt.
//
// One template per line, lines ending in line feeds (a carriage return before
// the line feed is dropped). Empty lines, lines whose first two characters are
// "//" (comments) and lines holding the pencil marker "✏️" (drafts) are not
// templates. The program stores the text scrambled with the core scrambler and
// this multiplier; the scrambling only keeps the list from reading as plain
// text in the binary and protects nothing.

#include <cstdint>
#include <functional>
#include <string_view>

namespace corvix {

constexpr std::uint64_t kTemplateResourceMultiplier = 0x5DEECE66Dull;

// Calls `line` for every line that is meant to be a template, with its 1-based line number.
void forEachTemplateLine(std::string_view text, const std::function<void(int lineNumber, std::string_view line)>& line);

}  // namespace corvix
