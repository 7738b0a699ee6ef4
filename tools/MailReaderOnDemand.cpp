// quorvel-find's MIME parsing of mail messages: it loads the mail-reader module
// beside the program on first use and calls into it. gmime brings in GLib,
// GIO, gpgme and a dozen libraries behind them, and gumbo comes with it, which
// a search that reads no mail would load for nothing. This definition takes
// the place of the commands library's own in this program only.

#include "tools/MailReaderModule.h"
#include "tools/ModuleBeside.h"

namespace quorvel::tools {
namespace {

// The module's functions, or null when it cannot be loaded.
const MailReaderFunctions* loadedMailReader() {
    return moduleFunctions<MailReaderFunctions>("libquorvel-mail-reader.so", kMailReaderEntryName, "mail messages");
}

}  // namespace
}  // namespace quorvel::tools

namespace corvix {

std::optional<ParsedMailMessage> parseMailMessage(std::string_view message, bool onlyLoadHeaders) {
    const auto* functions = quorvel::tools::loadedMailReader();
    return functions ? functions->parseMailMessage(message, onlyLoadHeaders) : std::nullopt;
}

}  // namespace corvix
