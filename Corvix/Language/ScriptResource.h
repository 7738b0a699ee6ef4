#pragma once
// The phrase-template resource built into the program: resources/language/*.txt,
// checked and scrambled at build time (resources/CMakeLists.txt). Read-only data.

#include <cstdint>
#include <span>

namespace corvix {

std::span<const std::uint8_t> scriptResourceBytes();

}  // namespace corvix
