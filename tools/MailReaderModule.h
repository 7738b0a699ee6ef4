#pragma once
// The interface between quorvel-find and its mail-reader module
// ("libquorvel-mail-reader.so", built beside it): the MIME parsing of the mail
// command with the libraries it needs (gmime and through it GLib, GIO and
// gpgme; gumbo for HTML parts), loaded only when a search first reads mail.

#include "Corvix/commands/MailMessageParser.h"

namespace quorvel::tools {

struct MailReaderFunctions {
    decltype(&corvix::parseMailMessage) parseMailMessage;
};

}  // namespace quorvel::tools

// The module's one exported name: answers its functions (never null).
inline constexpr const char* kMailReaderEntryName = "quorvelMailReader";
extern "C" const quorvel::tools::MailReaderFunctions* quorvelMailReader();
