/*
 * Builds SearchResult values from the disk, from a catalogue record or from JSON, and turns them
 * back into JSON. file() and directory() read dates with one statx while item() takes them from
 * its record; all three end in the long constructor, which makes the URL. File-system times pass
 * through wholeSecondsTowardZero() on both routes, so the same item gets the same dates either
 * way. Both JSON writers share encode(), and from_json reads the same keys back through helpers
 * that throw on a missing or mistyped value.
 */
#include "Corvix/search/SearchResult.h"

#include "Corvix/core/Hashes.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace corvix {
namespace {

// The zeros are the answer for "unknown": a failed read returns this struct untouched, and a field
// the file system did not supply keeps its default.
struct DiskValues {
    std::uint64_t size = 0;
    std::int64_t creationDate = 0;
    std::int64_t modDate = 0;
};

// One statx of the item itself (a symbolic link is not followed). A file system
// that keeps no creation time leaves that date 0.
DiskValues readDiskValues(const std::string& path, bool wantSize) {
    // The word struct is needed because the function statx hides the type of the same name.
    struct statx info {};
    unsigned mask = STATX_MTIME | STATX_BTIME | (wantSize ? STATX_SIZE : 0u);
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, mask, &info) != 0) return {};
    DiskValues values;
    // stx_mask reports which fields were really filled in, which may be fewer than were asked for,
    // so each one is tested before use.
    if (info.stx_mask & STATX_MTIME) values.modDate = wholeSecondsTowardZero(info.stx_mtime.tv_sec, info.stx_mtime.tv_nsec);
    if (info.stx_mask & STATX_BTIME) {
        values.creationDate = wholeSecondsTowardZero(info.stx_btime.tv_sec, info.stx_btime.tv_nsec);
    }
    // A file system may fill in the size unasked, so wantSize is tested again to keep a folder's
    // size at 0.
    if (wantSize && (info.stx_mask & STATX_SIZE)) values.size = info.stx_size;
    return values;
}

using Json = platform::Json;

// Returns a reference into `json`, valid only while that object lives and is not changed.
const Json& required(const Json& json, const char* key) {
    if (!json.is_object()) throw Json::type_error::create(302, "search result is not an object", &json);
    return json.at(key);  // out_of_range 403 when missing
}

bool requiredBool(const Json& json, const char* key) {
    const auto& value = required(json, key);
    if (!value.is_boolean()) throw Json::type_error::create(302, std::string(key) + " is not a Boolean", &value);
    return value.get<bool>();
}

std::int64_t requiredInteger(const Json& json, const char* key) {
    const auto& value = required(json, key);
    // Without this test get() would quietly cut a fraction, turning 3.7 into 3.
    if (!value.is_number_integer()) throw Json::type_error::create(302, std::string(key) + " is not an integer", &value);
    // Non-negative numbers are parsed as unsigned, so 9223372036854775808 passes the integer test,
    // yet converting it to the signed type would wrap to a negative value.
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
        throw Json::out_of_range::create(406, std::string(key) + " does not fit 64 bits", &value);
    }
    return value.get<std::int64_t>();
}

std::string requiredString(const Json& json, const char* key) {
    const auto& value = required(json, key);
    if (!value.is_string()) throw Json::type_error::create(302, std::string(key) + " is not a text", &value);
    return value.get<std::string>();
}

// A template because to_json fills a platform::Json and jsonLine an ordered_json. The latter keeps
// insertion order, so the order of the assignments below is the key order of the line; moving one
// changes that output. A new key must also be read in from_json.
template <class J>
void encode(J& json, const SearchResult& result) {
    json = J::object();
    if (result.diskKey) json["diskKey"] = *result.diskKey;
    json["url"] = result.url.absoluteString();
    json["isDirectory"] = result.isDirectory;
    json["size"] = result.size;
    json["creationDate"] = result.creationDate;
    json["modDate"] = result.modDate;
    json["lastAccessDate"] = result.lastAccessDate;
    json["checkToSeeIfItExists"] = result.checkToSeeIfItExists;
    json["uuid"] = result.uuid.uuidString();
    json["searchResultSuppliedBy"] = static_cast<std::int64_t>(result.searchResultSuppliedBy);
    json["ignoreSearchLocation"] = result.ignoreSearchLocation;
    json["contentSearchResultsRank"] = result.contentSearchResultsRank;
    json["strikeThroughDisplayNameIfMissing"] = result.strikeThroughDisplayNameIfMissing;
}

}  // namespace

// -1.9 s is stored as -2 s plus 100,000,000 ns; adding one gives -1. Exactly -2 s has no fraction
// and stays -2, and times from 1970 on simply lose their fraction.
std::int64_t wholeSecondsTowardZero(std::int64_t seconds, std::int64_t nanoseconds) {
    // A time before 1970 is stored as a negative second plus a positive fraction.
    if (seconds < 0 && nanoseconds > 0) return seconds + 1;
    return seconds;
}

// The modification date comes before the creation date here, the reverse of the field order. Both
// are plain integers, so swapped arguments compile without complaint. Fields not in the list, such
// as uuid and ignoreSearchLocation, keep their defaults.
SearchResult::SearchResult(SearchResultSupplier supplier, std::optional<std::string> diskKeyText,
                           const std::string& itemPath, bool itemIsDirectory, std::uint64_t itemSize,
                           std::int64_t itemModDate, std::int64_t itemCreationDate, std::int64_t itemLastAccessDate,
                           bool deleteFromResultsIfMissing, bool strikeThrough)
    : diskKey(std::move(diskKeyText)), url(platform::URL::fileURL(itemPath, itemIsDirectory)), size(itemSize),
      creationDate(itemCreationDate), modDate(itemModDate), lastAccessDate(itemLastAccessDate),
      checkToSeeIfItExists(deleteFromResultsIfMissing), isDirectory(itemIsDirectory),
      strikeThroughDisplayNameIfMissing(strikeThrough), searchResultSuppliedBy(supplier) {}

SearchResult SearchResult::file(SearchResultSupplier supplier, const std::string& path, bool checkToSeeIfItExists) {
    const auto values = readDiskValues(path, true);
    return SearchResult(supplier, std::string(), path, false, values.size, values.modDate, values.creationDate, 0,
                        checkToSeeIfItExists, true);
}

SearchResult SearchResult::directory(SearchResultSupplier supplier, const std::string& path, bool checkToSeeIfItExists) {
    const auto values = readDiskValues(path, false);
    return SearchResult(supplier, std::string(), path, true, 0, values.modDate, values.creationDate, 0,
                        checkToSeeIfItExists, true);
}

SearchResult SearchResult::item(SearchResultSupplier supplier, const FSItemAndAttrs& record,
                                std::optional<std::string> diskKey, bool ignoreSearchLocation) {
    SearchResult result(supplier, std::move(diskKey), record.fullPath, record.isDirectory, record.fileSize,
                        wholeSecondsTowardZero(record.modifyTime), wholeSecondsTowardZero(record.createTime),
                        wholeSecondsTowardZero(record.accessTime), false, true);
    // The constructor has no parameter for this flag, so it is set afterwards.
    result.ignoreSearchLocation = ignoreSearchLocation;
    return result;
}

// path() drops a folder URL's trailing "/", so a file result and a folder result for the same path
// hash alike.
std::int64_t SearchResult::hashPath() const { return crc64(path()); }

void to_json(platform::Json& json, const SearchResult& result) { encode(json, result); }

// Decodes into a local value and assigns it last, so a throw at any step leaves `result` as it
// was. On success the whole of `result` is replaced, including fields that are not sent.
void from_json(const platform::Json& json, SearchResult& result) {
    SearchResult decoded;
    if (!json.is_object()) throw Json::type_error::create(302, "search result is not an object", &json);
    // A null key counts as a missing one; both leave diskKey empty.
    if (const auto found = json.find("diskKey"); found != json.end() && !found->is_null()) {
        if (!found->is_string()) throw Json::type_error::create(302, "diskKey is not a text", &*found);
        decoded.diskKey = found->get<std::string>();
    }
    const auto urlText = requiredString(json, "url");
    const auto url = platform::URL::fromString(urlText);
    if (!url || !url->isFileURL()) throw Json::type_error::create(302, "url is not a file URL", &json);
    decoded.url = *url;
    decoded.isDirectory = requiredBool(json, "isDirectory");
    {
        const auto& size = required(json, "size");
        // The second half accepts a non-negative number held as signed, as happens when the JSON
        // was built in code rather than parsed. A negative one must stop here, since -1 would
        // convert to 18446744073709551615. Sizes above the signed limit are allowed, unlike in
        // requiredInteger().
        const bool unsignedInteger = size.is_number_unsigned() || (size.is_number_integer() && size.get<std::int64_t>() >= 0);
        if (!unsignedInteger) throw Json::type_error::create(302, "size is not an unsigned integer", &size);
        decoded.size = size.get<std::uint64_t>();
    }
    decoded.creationDate = requiredInteger(json, "creationDate");
    decoded.modDate = requiredInteger(json, "modDate");
    decoded.lastAccessDate = requiredInteger(json, "lastAccessDate");
    decoded.checkToSeeIfItExists = requiredBool(json, "checkToSeeIfItExists");
    const auto uuid = platform::UUID::fromString(requiredString(json, "uuid"));
    if (!uuid) throw Json::type_error::create(302, "uuid is malformed", &json);
    decoded.uuid = *uuid;
    // get() calls the supplier's own from_json, which rejects non-integers and numbers outside 0
    // to 11.
    decoded.searchResultSuppliedBy = required(json, "searchResultSuppliedBy").get<SearchResultSupplier>();
    decoded.ignoreSearchLocation = requiredBool(json, "ignoreSearchLocation");
    decoded.contentSearchResultsRank = requiredInteger(json, "contentSearchResultsRank");
    decoded.strikeThroughDisplayNameIfMissing = requiredBool(json, "strikeThroughDisplayNameIfMissing");
    result = std::move(decoded);
}

std::string jsonLine(const SearchResult& result) {
    nlohmann::ordered_json json;
    encode(json, result);
    // dump() without an indent writes no line breaks, and escapes those inside strings, so one
    // result is always one line.
    return json.dump();
}

}  // namespace corvix
