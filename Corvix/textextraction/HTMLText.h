#pragma once
// The text of an HTML document, the way a reader sees it: the text of every
// element but scripts, style sheets and templates, with runs of white space
// folded into one blank, blocks and line breaks kept apart by a blank, and the
// whole trimmed. Built on the gumbo HTML5 parser; a document nested deeper than
// any real one (which would take the parser hours) is read by a plain tag
// stripper instead.

#include <optional>
#include <string>
#include <string_view>

namespace corvix {

// None when the parser gives up (it recovers from malformed markup, so only on
// exhausted memory). Requires: `html` is UTF-8.
std::optional<std::string> htmlDocumentText(std::string_view html);

// The two readers htmlDocumentText() chooses from (tests compare them). The
// simple one reads without building the parser's tree, and gives up (none) at
// the first thing whose place in the tree it does not know; what it gives is
// what the parser gives. The parser reads anything.
std::optional<std::string> simpleDocumentText(std::string_view html);
std::optional<std::string> parsedDocumentText(std::string_view html);

}  // namespace corvix
