#pragma once
// Raw bytes, kept apart from text everywhere values are stored.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

using Data = std::vector<std::uint8_t>;

inline Data dataFromString(std::string_view text) { return Data(text.begin(), text.end()); }
inline std::string stringFromData(const Data& data) { return std::string(data.begin(), data.end()); }

// Standard Base64 with padding (RFC 4648).
std::string base64Encode(const std::uint8_t* bytes, std::size_t length);
inline std::string base64Encode(const Data& data) { return base64Encode(data.data(), data.size()); }
// Decodes standard Base64 (padding optional, no white space); none when malformed.
std::optional<Data> base64Decode(std::string_view text);

}  // namespace platform
