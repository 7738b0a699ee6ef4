#pragma once
// The shared MIME database's answers, through QtCore, that TypeIdentifier keeps
// in its tables. Kept apart from it so that a program can reach QtCore only
// when it first types a file (quorvel-find loads them from a module beside
// it). Any thread; each call holds the database lock while it asks.

#include "Corvix/textextraction/TypeIdentifier.h"

#include <optional>
#include <string>

namespace corvix {

// The type of the open file `descriptor` (left open) named `name`: by the name
// where it decides, else by what the file holds. None when it cannot be read.
std::optional<TypeIdentifier> sniffedTypeIdentifier(const std::string& name, int descriptor);

// The type of that name or alias; none when the database knows no such type.
std::optional<TypeIdentifier> typeIdentifierNamed(const std::string& typeName);

}  // namespace corvix
