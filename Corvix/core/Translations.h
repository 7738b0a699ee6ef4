#pragma once
// The user's language's text for a text of the program, through QtCore's
// translators. Kept apart from CommonExtensions so that a program reaches
// QtCore only when it first asks (quorvel-find loads it from a module beside
// it). Any thread.

#include <string>

namespace corvix {

// The installed translation of `key` in `context`, told apart by `comment`
// (may be null); the key itself where there is none.
std::string translatedText(const char* context, const char* key, const char* comment);

}  // namespace corvix
