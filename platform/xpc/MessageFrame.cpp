/*
 * Joins an archive and its length header into one buffer, and reads that length back from a
 * received header.
 */
#include "platform/xpc/MessageFrame.h"

#include "platform/xpc/Archive.h"

namespace platform::xpc {

std::optional<Data> framedMessage(const Value& message) {
    const auto bytes = archive(message);
    if (!bytes || bytes->size() > 0xFFFFFFFFu) return std::nullopt;
    Data frame(kFrameHeaderBytes);
    // Lowest byte first: an archive of 300 bytes (0x12C) gets the header 2C 01 00 00.
    for (std::size_t i = 0; i < kFrameHeaderBytes; ++i) frame[i] = static_cast<std::uint8_t>(bytes->size() >> (8 * i));
    frame.insert(frame.end(), bytes->begin(), bytes->end());
    return frame;
}

std::size_t framedLength(const std::uint8_t* header) {
    std::size_t length = 0;
    for (std::size_t i = 0; i < kFrameHeaderBytes; ++i) length |= static_cast<std::size_t>(header[i]) << (8 * i);
    return length;
}

}  // namespace platform::xpc
