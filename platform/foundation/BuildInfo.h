#pragma once
// The program's build facts: its identifier, name, version text, build number,
// copyright and build type, fixed when the build is configured (the constants
// of QuorvelBuildInfo.h). Any thread.

#include "QuorvelBuildInfo.h"

#include <cstdint>
#include <string_view>

namespace platform::buildinfo {

// A build number text read as a decimal integer, with one optional leading "+"
// or "-"; 0 when the text is anything else (empty, other characters, too large).
std::int64_t integerBuildNumber(std::string_view text);

// kBuildNumber as an integer; 0 when the build has none or it is not a number.
std::int64_t bundleVersion();

}  // namespace platform::buildinfo
