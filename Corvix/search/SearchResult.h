#pragma once
// One found file or folder: the value every search engine produces, every
// command tests and the search manager hands its owner; its JSON form is what
// a paired device receives. Dates are whole seconds since 1970-01-01 00:00 UTC,
// cut toward zero (0 when unknown). A value: copied, never shared, so it may be
// handed between threads freely.
//
// The fields from `uuid` to `strikeThroughDisplayNameIfMissing` describe the
// item and are left as the engine made them; the ones after them are what
// commands and the result model add on their own copy.

#include "Corvix/core/FSItemAndAttrs.h"
#include "Corvix/search/SearchResultSupplier.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/UUID.h"

#include <cstdint>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvix {

struct SearchResult {
    // Ranges (start, length) of one searched text where a content search matched.
    using ContentRanges = std::vector<std::pair<std::int64_t, std::int64_t>>;

    platform::UUID uuid;                 // drawn fresh for every new value
    std::optional<std::string> diskKey;  // key of the item's volume (FSUtilities::keyForDisk); none or "" when not supplied
    platform::URL url;                   // the item's file URL
    std::uint64_t size = 0;              // bytes; 0 when unknown or not read for a folder
    std::int64_t creationDate = 0;
    std::int64_t modDate = 0;            // content modification
    std::int64_t lastAccessDate = 0;
    bool checkToSeeIfItExists = false;   // the receiver drops the item when it is gone
    bool ignoreSearchLocation = false;   // the search manager skips its visibility and location tests
    bool isDirectory = false;
    bool strikeThroughDisplayNameIfMissing = false;  // a missing item is shown struck through, not removed

    SearchResultSupplier searchResultSuppliedBy = SearchResultSupplier::none;
    // Lines to show beneath the item (a content search's matched lines).
    std::optional<std::vector<std::string>> summaryLines;
    // For each searched text, where a content search matched in it.
    std::optional<std::map<std::string, ContentRanges>> contentSearchResults;
    std::int64_t contentSearchResultsRank = 0;
    bool tryCollectSummaryLines = false;  // the result model collects summary lines later
    // Found by a content index's word search (not its name search): the item's
    // words, not only its name, matched the content command.
    bool matchedByIndexedWords = false;
    std::optional<std::vector<std::string>> tags;  // tag names, when the engine already knows them
    // The path is the item's real path already: found by a walk or catalogue scan
    // that follows no link, from a folder whose own path is real. The search
    // manager then compares it as it stands instead of resolving its folders on
    // the disk (which costs a readlink per component, and fails past PATH_MAX).
    // Not sent to peers: what a peer's engine knew does not hold here.
    bool pathIsReal = false;

    // An empty result (no URL); engines use the makers below.
    SearchResult() = default;

    // Every field from its argument; `deleteFromResultsIfMissing` is
    // checkToSeeIfItExists. The URL is the file URL of `path`, a folder URL
    // when `isDirectory`; the disk is not read.
    SearchResult(SearchResultSupplier supplier, std::optional<std::string> diskKey, const std::string& path,
                 bool isDirectory, std::uint64_t size, std::int64_t modDate, std::int64_t creationDate,
                 std::int64_t lastAccessDate, bool deleteFromResultsIfMissing, bool strikeThroughDisplayNameIfMissing);

    // A file at `path`: size, creation and modification dates read from the disk
    // (without following a final symbolic link) in one call; all three 0 when the
    // read fails. The disk key is "", the access date 0.
    static SearchResult file(SearchResultSupplier supplier, const std::string& path, bool checkToSeeIfItExists);
    // A folder at `path`: as file(), but a folder URL, isDirectory, size 0, and
    // only the two dates read.
    static SearchResult directory(SearchResultSupplier supplier, const std::string& path, bool checkToSeeIfItExists);
    // An item of a catalogue search or folder listing: the record's path, type,
    // size and dates, not checked for existence, struck through when missing.
    static SearchResult item(SearchResultSupplier supplier, const FSItemAndAttrs& record,
                             std::optional<std::string> diskKey, bool ignoreSearchLocation);

    const platform::UUID& id() const { return uuid; }
    // The file-system path of `url`: absolute, percent escapes decoded, no trailing "/".
    std::string path() const { return url.path(); }
    // The CRC-64 of path(): the item's identity for de-duplication.
    std::int64_t hashPath() const;
};

// Seconds since 1970 of a file-system time, cut toward zero (-1.9 s gives -1).
std::int64_t wholeSecondsTowardZero(std::int64_t seconds, std::int64_t nanoseconds);
inline std::int64_t wholeSecondsTowardZero(const std::timespec& time) {
    return wholeSecondsTowardZero(static_cast<std::int64_t>(time.tv_sec), static_cast<std::int64_t>(time.tv_nsec));
}

// The JSON form peers receive: the 13 keys "diskKey" (left out when absent),
// "url", "isDirectory", "size", "creationDate", "modDate", "lastAccessDate",
// "checkToSeeIfItExists", "uuid", "searchResultSuppliedBy" (its raw number),
// "ignoreSearchLocation", "contentSearchResultsRank" and
// "strikeThroughDisplayNameIfMissing". Summary lines, content ranges, the
// collect flag and tags are never sent.
void to_json(platform::Json& json, const SearchResult& result);
// Throws the JSON library's error, and makes nothing, when a key other than
// "diskKey" is missing, a value has the wrong type (a negative or fractional
// size, a URL that is not a file URL, a malformed UUID) or the supplier is not
// 0 to 11. The fields that are not sent take their defaults.
void from_json(const platform::Json& json, SearchResult& result);

// The JSON form on one line with the keys in the order above.
std::string jsonLine(const SearchResult& result);

}  // namespace corvix
