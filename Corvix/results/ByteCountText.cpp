/*
 * Turns byte counts into short decimal-unit texts. Counts below 1000 are written out in bytes;
 * larger ones try the units from small to large until the rounded value stays below 1000.
 */
#include "Corvix/results/ByteCountText.h"

#include <array>
#include <cmath>
#include <cstdio>

namespace corvix {
namespace {
struct Unit {
    const char* name;
    double divisor;
    int decimals;
};
// The order must stay ascending, as the loop takes the first unit that fits. The largest 64-bit
// count is about 18.45 EB, so the last unit never reaches 1000.
constexpr std::array<Unit, 6> kUnits{{
    {"KB", 1e3, 0}, {"MB", 1e6, 1}, {"GB", 1e9, 2}, {"TB", 1e12, 2}, {"PB", 1e15, 2}, {"EB", 1e18, 2},
}};

std::string withoutTrailingZeros(std::string text) {
    // Without this check a whole number would lose its own zeros: "100" would become "1".
    if (text.find('.') == std::string::npos) return text;
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}
}  // namespace

std::string byteCountFileStyle(std::uint64_t bytes) {
    if (bytes == 0) return "Zero KB";
    if (bytes == 1) return "1 byte";
    if (bytes < 1000) return std::to_string(bytes) + " bytes";
    const auto value = static_cast<double>(bytes);
    for (std::size_t i = 0; i < kUnits.size(); ++i) {
        const Unit& unit = kUnits[i];
        const double scale = std::pow(10.0, unit.decimals);
        // Halves round away from zero: 1,250,000 bytes give 1.25 MB, scaled 12.5, rounded 13,
        // shown as "1.3 MB".
        const double rounded = std::round(value / unit.divisor * scale) / scale;
        // 999,999 bytes rounds to 1000 KB: that is shown as the next unit.
        if (rounded >= 1000.0 && i + 1 < kUnits.size()) continue;
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.*f", unit.decimals, rounded);
        return withoutTrailingZeros(buffer) + " " + unit.name;
    }
    return {};  // not reached: the last unit takes every remaining size
}

std::string sizeText(std::uint64_t bytes) { return bytes == 0 ? "--" : byteCountFileStyle(bytes); }

}  // namespace corvix
