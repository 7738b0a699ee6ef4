/*
 * Reads the configured build number as a signed decimal integer, with 0 standing for text that is
 * not one.
 */
#include "platform/foundation/BuildInfo.h"

#include <charconv>

namespace platform::buildinfo {

std::int64_t integerBuildNumber(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Digits only: from_chars would take a second sign or stop early.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return 0;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The magnitude is parsed before the sign is applied, so 9223372036854775808 overflows to 0
    // with or without a minus; "-42" is read as 42, then negated.
    if (error != std::errc() || end != text.data() + text.size()) return 0;
    return negative ? -value : value;
}

std::int64_t bundleVersion() { return integerBuildNumber(kBuildNumber); }

}  // namespace platform::buildinfo
