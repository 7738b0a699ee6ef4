#pragma once
// 128-bit identifiers: random (version 4) ones from the system's secure random
// source, written as upper-case text "E621E1F8-C36C-495A-93FC-0C247A3E6E5F".

#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

class UUID {
public:
    // A new random identifier.
    UUID();
    explicit UUID(const std::array<std::uint8_t, 16>& bytes) : bytes_(bytes) {}

    // Parses "8-4-4-4-12" hexadecimal text of either case; none for anything else.
    static std::optional<UUID> fromString(std::string_view text);

    std::string uuidString() const;
    const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }

    auto operator<=>(const UUID&) const = default;

private:
    std::array<std::uint8_t, 16> bytes_{};
};

}  // namespace platform

template <>
struct std::hash<platform::UUID> {
    std::size_t operator()(const platform::UUID& id) const noexcept {
        std::size_t value = 0;
        for (auto byte : id.bytes()) value = value * 131 + byte;
        return value;
    }
};
