#pragma once
// The byte form of a Value, written and read in this one place.
//
//   archive    = "QVA" version:u8 value            (version 1)
//   value      = tag:u8 payload                    (tag = Value::Type)
//     null       no payload
//     boolean    u8, 0 or 1
//     int64      8 bytes, little-endian two's complement
//     uint64     8 bytes, little-endian
//     string     length:u32 bytes                  (must be valid UTF-8)
//     data       length:u32 bytes
//     array      count:u32 value*count
//     dictionary count:u32 (keyLength:u32 keyBytes value)*count   (keys UTF-8, unique)
//
// All integers are little-endian. Reading checks every length and count against
// the bytes that remain, nests at most kMaxDepth containers and refuses trailing
// bytes, so damaged or hostile input yields an error, never a read outside the
// buffer or an allocation larger than the input.

#include "platform/foundation/Data.h"
#include "platform/xpc/Value.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace platform::xpc {

inline constexpr std::uint8_t kArchiveVersion = 1;
inline constexpr int kMaxDepth = 32;

// The archive of `value`. A string or data value longer than 4 GiB - 1, or a
// value nesting more than kMaxDepth containers (which no reader would take),
// cannot be written: none then.
std::optional<Data> archive(const Value& value);

// The value an archive holds; none, with the reason in `whyNot` when given, for
// anything that is not a well-formed archive of version 1.
std::optional<Value> unarchive(const std::uint8_t* bytes, std::size_t length, std::string* whyNot = nullptr);
inline std::optional<Value> unarchive(const Data& bytes, std::string* whyNot = nullptr) {
    return unarchive(bytes.data(), bytes.size(), whyNot);
}

}  // namespace platform::xpc
