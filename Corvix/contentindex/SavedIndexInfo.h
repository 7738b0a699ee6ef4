#pragma once
// The stored form of one content index in the user's list of indexes (one object
// of the JSON array under the user default "SavedIndexInfo"). Keys are the field
// names:
//   "displayName"      string (required)
//   "localDBFilePath"  string, a plain file-system path (required)
//   "updatesEvery"     integer, a Preferences::CachingUpdatesTag raw value (required)
//   "indexMode"        integer 0, 1 or 2 (required)
//   "targetURL"        string, the folder's absolute file URL
//   "targetBookmark"   string, Base64 of the bookmark bytes
//   "remoteDBBookmark" string, Base64 of the bookmark bytes
//   "uuidString"       string, the index's id in upper-case UUID text
// The last four are left out when absent (a null reads as absent). Key order
// carries no meaning.

#include "Corvix/contentindex/ContentIndexDocumentInfo.h"
#include "platform/foundation/Data.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/URL.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvix {

struct SavedIndexInfo {
    std::string displayName;
    std::string localDBFilePath;
    std::int64_t updatesEvery = 0;
    ContentIndexMode indexMode = ContentIndexMode::off;
    std::optional<platform::URL> targetURL;
    std::optional<platform::Data> targetBookmark;
    std::optional<platform::Data> remoteDBBookmark;
    std::optional<std::string> uuidString;

    // The JSON object. A display name that is not UTF-8 is written with its bad
    // bytes replaced, so that encoding never fails.
    platform::Json toJSON() const;
    // Reads one object. Throws corvix::Error (domain kErrorDomain, code
    // kDataCorruptedCode) when a required key is missing, a value has the wrong
    // type, a URL or Base64 text is malformed, or the mode is not 0, 1 or 2.
    static SavedIndexInfo fromJSON(const platform::Json& object);

    bool operator==(const SavedIndexInfo&) const = default;

    static constexpr const char* kErrorDomain = "ContentIndexManager.SavedIndexInfo";
    static constexpr long kDataCorruptedCode = 4864;  // the decoder's "data corrupted"
};

// The text with every byte that is not part of well-formed UTF-8 replaced by
// U+FFFD: names from the file system are bytes, the stored list is UTF-8 text.
std::string withInvalidUTF8Replaced(std::string_view text);

}  // namespace corvix
