/*
 * Packs the record of one file or folder into bytes and reads it back. Writing refuses values that
 * reading would reject, so the two sides must change together. Reading has two stages: viewOf()
 * checks and decodes everything up to the name without copying it, and fromData() builds on that
 * view, copies the name and reads the tail that older records may lack.
 */
#include "Corvix/contentindex/ContentIndexFSItem.h"

#include "Corvix/contentindex/RecordReader.h"
#include "Corvix/core/Error.h"

#include <cmath>
#include <limits>

namespace corvix {

namespace {

template <class U>
void append(platform::Data& bytes, U value) {
    // The offset is taken before resizing, as the resize moves the end and may move the buffer.
    const std::size_t at = bytes.size();
    bytes.resize(at + sizeof(U));
    lmdb::storeLittleEndian(value, bytes.data() + at);
}

}  // namespace

platform::Data ContentIndexFSItem::asData() const {
    if (fsid >= kIDLimit || parentID >= kIDLimit) {
        throw Error(kErrorDomain, idOutOfRange, "Item id " + std::to_string(fsid) + " or parent id " +
                                                    std::to_string(parentID) + " does not fit an index record");
    }
    // The length check below sees the replacement, so an invalid name of 70,000 bytes is stored as
    // the 7 bytes of "Unknown" instead of being refused.
    const std::string_view storedName = lmdb::isValidUTF8(lmdb::bytesOf(name)) ? std::string_view(name) : "Unknown";
    if (storedName.empty() || storedName.size() > kMaxNameBytes) {
        throw Error(kErrorDomain, nameOutOfRange,
                    "A name of " + std::to_string(storedName.size()) + " bytes does not fit an index record");
    }
    platform::Data bytes;
    // For "a.txt" this is 28 + 5 = 33 bytes: the name takes 19 to 23, the version 24 and the size
    // 25 to 32.
    bytes.reserve(kFixedBytes + storedName.size());
    append(bytes, fsid);
    append(bytes, parentID);
    bytes.push_back(static_cast<std::uint8_t>(type));
    append(bytes, static_cast<std::uint32_t>(creationDate));
    append(bytes, static_cast<std::uint32_t>(modificationDate));
    append(bytes, static_cast<std::uint16_t>(storedName.size()));
    bytes.insert(bytes.end(), storedName.begin(), storedName.end());
    bytes.push_back(version);
    append(bytes, static_cast<std::uint64_t>(size));
    return bytes;
}

std::optional<ContentIndexFSItem::View> ContentIndexFSItem::viewOf(lmdb::ByteView bytes) {
    RecordReader reader(bytes);
    const auto fsid = reader.read<std::uint32_t>();
    const auto parentID = reader.read<std::uint32_t>();
    const auto type = reader.read<std::uint8_t>();
    const auto creationDate = reader.read<std::uint32_t>();
    const auto modificationDate = reader.read<std::uint32_t>();
    const auto nameLength = reader.read<std::uint16_t>();
    // A 4-byte id counter fills fsid and leaves nothing for parentID, so it is turned away here.
    if (!fsid || !parentID || !type || !creationDate || !modificationDate || !nameLength) return std::nullopt;
    if (*type != 0 && *type != 1) return std::nullopt;
    const auto name = reader.bytes(*nameLength);
    if (!name || name->empty() || !lmdb::isValidUTF8(*name)) return std::nullopt;
    // The name points into the caller's bytes, so the view must not outlive them.
    return View{*fsid,
                *parentID,
                *type == 1 ? types::file : types::directory,
                static_cast<std::int32_t>(*creationDate),
                static_cast<std::int32_t>(*modificationDate),
                lmdb::textOf(*name),
                reader.position()};
}

std::optional<ContentIndexFSItem> ContentIndexFSItem::fromData(lmdb::ByteView bytes) {
    const auto view = viewOf(bytes);
    if (!view) return std::nullopt;
    ContentIndexFSItem item;
    item.fsid = view->fsid;
    item.parentID = view->parentID;
    item.type = view->type;
    item.creationDate = view->creationDate;
    item.modificationDate = view->modificationDate;
    item.name.assign(view->name);
    // Starts at the version byte, which is offset 24 for a five-byte name.
    RecordReader reader(bytes.subspan(view->end));
    if (const auto version = reader.read<std::uint8_t>()) {
        item.version = *version;
        const auto size = reader.read<std::uint64_t>();
        item.size = size ? static_cast<std::int64_t>(*size) : -1;
    } else {
        item.version = 0;
        item.size = -1;
    }
    return item;
}

std::int32_t ContentIndexFSItem::dateToInt32(std::optional<platform::Date> date) {
    if (!date) return 0;
    // floor() rounds towards the past: -0.5 becomes -1, where a plain cast would give 0, the value
    // for an unknown date.
    const double seconds = std::floor(date->timeIntervalSinceReferenceDate);
    // The lowest value is kept for unsettled records, so no real date reads as one.
    if (!(seconds > std::numeric_limits<std::int32_t>::min() && seconds <= std::numeric_limits<std::int32_t>::max())) {
        // The test above is negated because a comparison with NaN is false, which leads here too.
        return 0;  // also NaN
    }
    return static_cast<std::int32_t>(seconds);
}

}  // namespace corvix
