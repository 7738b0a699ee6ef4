#pragma once
// What an index file says about itself (value of "D" + "documentInfo"): a JSON
// object in the program's JSON conventions (a date as seconds since 2001, a URL as
// its absolute text), stored as UTF-8 text. Keys are the field names; a missing
// optional is left out:
//   "suggestedTarget"  string, the indexed folder's absolute URL
//   "lastUpdated"      number (required)
//   "numberOfFSItems"  integer
//   "lastIndexMode"    integer 0, 1 or 2 (required)
//   "isDirty"          true or false (required)
//   "diskKey"          string
//   "lastUpdateStarted" number, when the last completed build began

#include "platform/foundation/Date.h"
#include "platform/foundation/URL.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvix {

// What an index keeps of documents, stored as its raw value.
enum class ContentIndexMode : int {
    off = 0,                  // file and folder names only
    textDocuments = 1,        // also the words of documents
    ocrAndTextDocuments = 2,  // also the words of images, through text recognition
};

// The mode of a raw value; none for any other number.
std::optional<ContentIndexMode> contentIndexMode(std::int64_t rawValue);

struct ContentIndexDocumentInfo {
    std::optional<platform::URL> suggestedTarget;        // the target at the last save
    platform::Date lastUpdated = platform::Date::distantPast();
    std::optional<std::int64_t> numberOfFSItems;         // files at the end of the last completed build
    ContentIndexMode lastIndexMode = ContentIndexMode::off;
    bool isDirty = false;                                // rebuild from nothing at the next build
    std::optional<std::string> diskKey;                  // kept as found; nothing sets it
    // When the last completed build began; none while a build runs and after one
    // ended early. Every folder record was then last written by a listing made
    // after it, so a folder whose recorded date lies before it, and whose date
    // on disk is still that, holds what its records say (a change in the same
    // second as the listing would leave the whole-second date as it was).
    std::optional<platform::Date> lastUpdateStarted;

    // The stored JSON text. Never fails.
    std::string jsonText() const;
    // Decodes a stored value. Throws corvix::Error (domain kErrorDomain) for text
    // that is not such an object: a required key missing, a value of the wrong
    // type or an unknown mode.
    static ContentIndexDocumentInfo fromJSONText(std::string_view text);

    bool operator==(const ContentIndexDocumentInfo&) const = default;

    static constexpr const char* kErrorDomain = "ContentIndex.DocumentInfo";
    static constexpr long kDataCorruptedCode = 4864;  // the decoder's "data corrupted"
};

}  // namespace corvix
