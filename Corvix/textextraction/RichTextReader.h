#pragma once
// Our reader of rich text (RTF): the plain text of a document, with control
// words stripped, non-text destinations (font, colour and style tables, document
// information, pictures, headers and footers, field instructions, every "\*"
// destination) left out, "\uN" escapes with their "\ucN" fallbacks honoured and
// "\'hh" bytes decoded in the document's, or the current font's, code page.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvix {

class RichTextReader {
public:
    // The file types it reads ("application/rtf" and its alias "text/rtf").
    static const std::vector<std::string>& readableTypes();

    // The UTF-8 text of the document; none when `rtf` does not begin with "{\rtf"
    // (after white space). Paragraph, line, row and page breaks become "\n",
    // tabs and cell ends "\t". Reading stops once the text holds `maxOutputBytes`
    // bytes (it may end a few bytes beyond). Unbalanced braces and a document cut
    // short are read as far as they go.
    static std::optional<std::string> plainText(std::string_view rtf, std::size_t maxOutputBytes = SIZE_MAX);
};

}  // namespace corvix
