#pragma once
// The functions of a module a program loads on first use, so that a process
// that never needs the module's libraries does not load them at its start.

namespace platform {

// What the module's entry answers (a `const Functions* entry()`), found by
// `findEntry` (its address, or null when the module or the name cannot be
// loaded) for the first caller, whom any others wait for; null without an
// entry. One module per Functions type and caller.
template <class Functions, class FindEntry>
const Functions* moduleFunctions(FindEntry findEntry) {
    static const Functions* const functions = [&]() -> const Functions* {
        auto* entry = reinterpret_cast<const Functions* (*)()>(findEntry());
        return entry ? entry() : nullptr;
    }();
    return functions;
}

}  // namespace platform
