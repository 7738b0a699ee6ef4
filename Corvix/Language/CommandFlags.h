#pragma once
// The key/value settings a phrase template hands unchanged to its command factory.

#include <map>
#include <string>

namespace corvix {

using CommandFlags = std::map<std::string, std::string>;

}  // namespace corvix
