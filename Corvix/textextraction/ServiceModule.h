#pragma once
// Modules of the engine that load from beside the service on first use, so
// that a process whose requests never need their libraries does not load them.

#include "platform/foundation/ModuleFunctions.h"

namespace corvix {

// The address of `entryName` in the module `fileName` beside the service
// (WordsiftLocation::besideService); null when the module or the name cannot
// be loaded, said on standard error as "<what> is not available: <reason>".
// The module is never closed: what it gives may be asked for until the process
// ends. Call it once per module.
void* serviceModuleEntry(const char* fileName, const char* entryName, const char* what);

// What the module's entry answers, loaded by the first caller (see
// platform::moduleFunctions); null when it cannot be loaded (said once). One
// module per Functions type.
template <class Functions>
const Functions* serviceModuleFunctions(const char* fileName, const char* entryName, const char* what) {
    return platform::moduleFunctions<Functions>([&] { return serviceModuleEntry(fileName, entryName, what); });
}

}  // namespace corvix
