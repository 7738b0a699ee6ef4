#pragma once
// Size texts of the result list and the status line.

#include <cstdint>
#include <string>

namespace corvix {

// A byte count as files are measured, in decimal units: "1 byte", "999 bytes",
// "1 KB" (whole kilobytes), "1.5 MB" (one decimal), "2.35 GB" (two decimals,
// also for TB and PB); trailing zeros of the decimals are dropped. "Zero KB" for 0.
std::string byteCountFileStyle(std::uint64_t bytes);

// The Size column's text: "--" for 0, else byteCountFileStyle().
std::string sizeText(std::uint64_t bytes);

}  // namespace corvix
