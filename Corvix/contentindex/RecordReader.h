#pragma once
// Bounds-tested reading of a stored record: each read takes the next bytes or,
// when fewer remain, answers none and leaves the position where it was. Nothing
// past the end of the record is ever touched. Every record decoder of the index
// is built on it, since index files can come from elsewhere (a mirrored copy).

#include "Corvix/contentindex/lmdb/DataConvertible.h"

#include <concepts>
#include <cstddef>
#include <optional>

namespace corvix {

class RecordReader {
public:
    explicit RecordReader(lmdb::ByteView bytes) : bytes_(bytes) {}

    // The next little-endian number of U's width (no alignment needed).
    template <std::unsigned_integral U>
    std::optional<U> read() {
        if (remaining() < sizeof(U)) return std::nullopt;
        const U value = lmdb::loadLittleEndian<U>(bytes_.data() + position_);
        position_ += sizeof(U);
        return value;
    }

    // The next `count` bytes (an empty view for 0, also at the very end).
    std::optional<lmdb::ByteView> bytes(std::size_t count) {
        if (remaining() < count) return std::nullopt;
        const lmdb::ByteView slice = bytes_.subspan(position_, count);
        position_ += count;
        return slice;
    }

    std::size_t position() const { return position_; }
    std::size_t remaining() const { return bytes_.size() - position_; }

private:
    lmdb::ByteView bytes_;
    std::size_t position_ = 0;
};

}  // namespace corvix
