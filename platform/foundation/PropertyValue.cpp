/*
 * Reads a stored value as a boolean, integer or double, converting between those kinds and from
 * text. Each reading tries the kinds in turn with get(), which matches only the exact kind held,
 * so at most one branch applies; numeric text goes through parseNumber. Null, data, dates, arrays
 * and dictionaries give nullopt.
 */
#include "platform/foundation/PropertyValue.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace platform {
namespace {
std::string lowered(std::string text) {
    for (auto& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// Takes the number at the start of the text and ignores what follows, so " 12 px" gives 12. A plus
// sign is skipped by hand because from_chars accepts none; a number beyond the range of double
// gives nullopt.
std::optional<double> parseNumber(const std::string& text) {
    double value = 0;
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    while (begin < end && *begin == ' ') ++begin;
    if (begin < end && *begin == '+') ++begin;
    auto [ptr, error] = std::from_chars(begin, end, value);
    if (error != std::errc() || ptr == begin) return std::nullopt;
    return value;
}
}  // namespace

std::optional<bool> PropertyValue::asBool() const {
    if (auto v = get<bool>()) return *v;
    if (auto v = get<std::int64_t>()) return *v != 0;
    if (auto v = get<double>()) return *v != 0.0;
    if (auto v = get<std::string>()) {
        const std::string text = lowered(*v);
        if (text == "yes" || text == "true") return true;
        if (text == "no" || text == "false") return false;
        if (auto number = parseNumber(text)) return *number != 0.0;
    }
    return std::nullopt;
}

std::optional<std::int64_t> PropertyValue::asInteger() const {
    auto clamp = [](double value) -> std::optional<std::int64_t> {
        if (std::isnan(value)) return std::nullopt;
        // The bound is 2^63, one above the largest int64. Casting a double outside the range is
        // undefined, so 1e19 gives the maximum here instead.
        if (value >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
        if (value <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
        return static_cast<std::int64_t>(value);
    };
    if (auto v = get<std::int64_t>()) return *v;
    if (auto v = get<bool>()) return *v ? 1 : 0;
    if (auto v = get<double>()) return clamp(*v);
    if (auto v = get<std::string>()) {
        if (auto number = parseNumber(*v)) return clamp(*number);
    }
    return std::nullopt;
}

std::optional<double> PropertyValue::asDouble() const {
    if (auto v = get<double>()) return *v;
    if (auto v = get<std::int64_t>()) return static_cast<double>(*v);
    if (auto v = get<bool>()) return *v ? 1.0 : 0.0;
    if (auto v = get<std::string>()) return parseNumber(*v);
    return std::nullopt;
}

}  // namespace platform
