#pragma once
// The record of one file or folder in a content index (value of "F" + decimal id),
// written and read here only. Byte layout, all integers little-endian, packed:
//
//   offset  width  field
//   0       4      fsid              unsigned, below 2^31
//   4       4      parentID          unsigned, below 2^31; 0 = the top of the index
//   8       1      type              1 = file, 0 = directory; anything else: unreadable
//   9       4      creationDate      signed whole seconds since 2001-01-01 UTC; 0 = unknown
//   13      4      modificationDate  the same for the content modification
//   17      2      n                 byte length of the name, 1..65535
//   19      n      name              UTF-8, no terminator
//   19+n    1      version           1 for every record written now
//   20+n    8      size              signed; 0 for folders and unknown sizes
//
// A written record is exactly 28 + n bytes. Older records end after the name
// (version 0, size -1) or after the version byte (size -1); bytes after the size
// are ignored. The 4-byte id counter that shares group "F" never reads as a record.

#include "Corvix/contentindex/lmdb/DataConvertible.h"
#include "platform/foundation/Data.h"
#include "platform/foundation/Date.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace corvix {

struct ContentIndexFSItem {
    // Stored as the byte 1 for file and 0 for directory.
    enum class types : std::uint8_t { file = 1, directory = 0 };

    static constexpr std::uint32_t kIDLimit = 0x80000000;  // ids and parent ids stay below
    static constexpr std::size_t kMaxNameBytes = 65535;
    static constexpr std::size_t kFixedBytes = 28;
    // The modification date of a document record whose words are not stored yet
    // (a build was interrupted before it wrote them): it equals no date that
    // dateToInt32() gives, so the next build takes the document as changed.
    static constexpr std::int32_t kUnsettledDate = std::numeric_limits<std::int32_t>::min();

    std::uint32_t fsid = 0;
    std::uint32_t parentID = 0;
    types type = types::file;
    std::string name;
    std::int32_t creationDate = 0;
    std::int32_t modificationDate = 0;
    std::uint8_t version = 1;
    std::int64_t size = 0;

    bool isDirectory() const { return type == types::directory; }

    // True when a path built from the name stays inside its folder: not empty, no
    // "/" or NUL, not "." or "..". Stored names are outside input (an index file
    // may come from elsewhere), so every path made from them checks this.
    static bool isSafeName(std::string_view name) {
        return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
               name.find('\0') == std::string_view::npos;
    }

    // The record bytes. Throws corvix::Error (domain kErrorDomain) when fsid or
    // parentID is 2^31 or more, or the name is empty or longer than 65535 bytes,
    // so no unreadable record is ever written. A name that is not UTF-8 is stored
    // as "Unknown".
    platform::Data asData() const;

    // The record in `bytes`; none when it is no valid record.
    static std::optional<ContentIndexFSItem> fromData(lmdb::ByteView bytes);
    // What fromData() reads up to the name, the name left in `bytes` (for scans
    // that look at every record and keep few).
    struct View {
        std::uint32_t fsid = 0;
        std::uint32_t parentID = 0;
        types type = types::file;
        std::int32_t creationDate = 0;
        std::int32_t modificationDate = 0;
        std::string_view name;
        std::size_t end = 0;  // where the name ends in the record
        bool isDirectory() const { return type == types::directory; }
    };
    static std::optional<View> viewOf(lmdb::ByteView bytes);

    // A date as a record stores it: whole seconds since 2001, rounded down; 0 when
    // unknown or outside the signed 32-bit range (its lowest value included).
    static std::int32_t dateToInt32(std::optional<platform::Date> date);

    bool operator==(const ContentIndexFSItem&) const = default;

    static constexpr const char* kErrorDomain = "ContentIndex.FSItem";
    enum ErrorCode { idOutOfRange = 1, nameOutOfRange = 2 };
};

}  // namespace corvix
