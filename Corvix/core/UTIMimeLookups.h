#pragma once
// The shared MIME database's answers, through QtCore, that UTIAssistant builds
// kinds and type words from. Kept apart from it so that a program can reach
// QtCore only when it first asks (quorvel-find loads them from a module beside
// it). Any thread; each call holds the database lock while it asks.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvix {

// What the program uses of one MIME type, copied out of the database.
struct UTIMimeFacts {
    std::string name;
    std::optional<std::string> kind;  // the description, first letter upper-cased
    std::vector<std::string> ancestors;
    std::vector<std::string> suffixes;
    std::vector<std::string> aliases;  // only those of the type's own media type
};

// The type the extension names by itself; none when the database knows no type for it.
std::optional<UTIMimeFacts> utiMimeFactsForExtension(const std::string& extension);

// The type of the file at `path` from its name and content; none when the
// database gives no valid type.
std::optional<UTIMimeFacts> utiMimeFactsForPath(const std::string& path);

// `text` in lower case, as the kinds' words are compared.
std::string utiLowerCased(std::string_view text);

}  // namespace corvix
