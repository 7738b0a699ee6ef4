#pragma once
// How source locations read in log lines and queue names.

#include <string>
#include <string_view>

namespace corvix {

// The last path component with the extension of our own sources (".cpp", ".h")
// removed; another name is kept whole: "/x/PreferenceKeys.cpp" gives "PreferenceKeys".
std::string sourceFileBaseName(std::string_view path);

// The last path component, extension included: "/x/QueryField.cpp".
std::string sourceFileName(std::string_view path);

// A function name up to (not including) its first "(", without a qualifying
// prefix: "startup", "corvix::Preferences::startup()" and "startup()" all give
// "startup".
std::string bareFunctionName(std::string_view function);

}  // namespace corvix
