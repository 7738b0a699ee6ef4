/*
 * Shortens source paths and function signatures by text search alone, without touching the file
 * system.
 */
#include "Corvix/core/SourceNames.h"

namespace corvix {

std::string sourceFileName(std::string_view path) {
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string sourceFileBaseName(std::string_view path) {
    std::string name = sourceFileName(path);
    for (std::string_view extension : {".cpp", ".h"}) {
        // The name must be longer than the extension, so a file called ".h" keeps its name. Only
        // one extension goes: "a.h.cpp" gives "a.h".
        if (name.size() > extension.size() && name.ends_with(extension)) {
            name.resize(name.size() - extension.size());
            break;
        }
    }
    return name;
}

std::string bareFunctionName(std::string_view function) {
    // Parameters go first because they may hold spaces and "::" themselves: "void
    // corvix::f(std::string s)" becomes "void corvix::f", then "corvix::f", then "f".
    if (const auto paren = function.find('('); paren != std::string_view::npos) function = function.substr(0, paren);
    if (const auto space = function.rfind(' '); space != std::string_view::npos) function = function.substr(space + 1);
    if (const auto scope = function.rfind("::"); scope != std::string_view::npos) function = function.substr(scope + 2);
    return std::string(function);
}

}  // namespace corvix
