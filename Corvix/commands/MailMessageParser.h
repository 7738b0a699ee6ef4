#pragma once
// The MIME side of reading a mail message: the message's header fields and the
// decoded text of its text parts, through gmime (HTML parts through the HTML
// reader). Kept apart from emlxParse, which lays out the file around it, so
// that a program can load this part, with gmime, GLib and gumbo behind it, only
// when it first reads mail (quorvel-find does). It logs nothing: the caller
// says what went wrong, under the file's name.
//
// No shared state besides the parser's one-time set-up; any thread.

#include "Corvix/commands/EmlxParse.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvix {

struct ParsedMailMessage {
    std::vector<emlxParse::HeaderField> fields;  // every header field, in message order
    std::vector<std::string> partTexts;          // the texts of the text parts, in message order
    std::size_t undecodedTextParts = 0;          // text parts whose bytes could not be decoded
};

// None when the parser rejects the bytes as a message. With `onlyLoadHeaders`
// the text parts are not decoded.
std::optional<ParsedMailMessage> parseMailMessage(std::string_view message, bool onlyLoadHeaders);

}  // namespace corvix
