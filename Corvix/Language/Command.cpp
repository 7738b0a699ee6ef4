/*
 * Answers whether a factory builds a command by scanning its commandNames() list in order.
 */
#include "Corvix/Language/Command.h"

#include <algorithm>

namespace corvix {

bool CommandFactory::implementsCommand(std::string_view name) const {
    const auto& names = commandNames();
    return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace corvix
