#pragma once
// Modules that a program (quorvel-find, the text-extraction service) loads
// from its own folder on first use, so that a run that never needs their
// libraries does not load them at start-up.

#include "platform/foundation/ModuleFunctions.h"

namespace quorvel::tools {

// The address of `entryName` in the module `fileName` beside this program;
// null when the module or the name cannot be loaded, said on standard error as
// "<program>: <what> cannot be read: <the loader's reason>", with the name of
// the program's own file ("quorvel-find", "wordsift"). The module is
// never closed: what it gives stays in use until the process ends.
void* loadModuleEntry(const char* fileName, const char* entryName, const char* what);

// What the module's entry answers (a `const Functions* entry()`), loaded by the
// first caller, whom any others wait for; null when the module cannot be loaded
// (said once). One module per Functions type.
template <class Functions>
const Functions* moduleFunctions(const char* fileName, const char* entryName, const char* what) {
    return platform::moduleFunctions<Functions>([&] { return loadModuleEntry(fileName, entryName, what); });
}

}  // namespace quorvel::tools
