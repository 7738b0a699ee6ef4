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

}  // namespace corvix
