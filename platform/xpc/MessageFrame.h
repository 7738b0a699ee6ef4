#pragma once
// One message on a stream socket: a 4-byte little-endian length, then the
// archive of one Value (Archive.h). Written and read in this one place.

#include "platform/foundation/Data.h"
#include "platform/xpc/Value.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace platform::xpc {

inline constexpr std::size_t kFrameHeaderBytes = 4;

// The header and archive of `message`; none when it is too large to be framed
// (an archive of 4 GiB or more).
std::optional<Data> framedMessage(const Value& message);

// The length the header announces. Requires: kFrameHeaderBytes readable at `header`.
std::size_t framedLength(const std::uint8_t* header);

}  // namespace platform::xpc
