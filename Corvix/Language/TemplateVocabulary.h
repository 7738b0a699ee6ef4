#pragma once
// Every command name and variable key a phrase template may use: the names of
// the 27 places of the registered factory list, in their fixed order, and the
// keys of the variable-parser and completor tables. A place or key whose
// implementation is not built yet is still listed, so the build-time check of
// the template resource can tell a misspelt name from one that is merely
// waiting for its command.

#include <array>
#include <string_view>
#include <vector>

namespace corvix {

struct FactoryPlace {
    std::string_view factoryName;
    std::vector<std::string_view> commandNames;
};

constexpr std::size_t kFactoryPlaceCount = 27;

// The factory list's places in order; the first factory that knows a command name builds it.
const std::array<FactoryPlace, kFactoryPlaceCount>& factoryPlaces();

// The 17 keys of LanguageParse::variableParsers().
const std::vector<std::string_view>& variableParserKeys();
// The 6 keys of LanguageParse::variableCompletors().
const std::vector<std::string_view>& variableCompletorKeys();

bool isKnownCommandName(std::string_view name);
bool isKnownVariableParserKey(std::string_view key);
bool isKnownVariableCompletorKey(std::string_view key);

}  // namespace corvix
