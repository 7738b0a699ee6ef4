/*
 * Turns one saved index entry into a JSON object and back. Writing sends the plain texts through a
 * UTF-8 repair, encodes the bookmarks as Base64 and leaves out optional fields that are unset.
 * Reading goes through small helpers that test presence or type and throw one kind of error naming
 * the key, so the first bad value ends the read and no half-filled entry is returned.
 */
#include "Corvix/contentindex/SavedIndexInfo.h"

#include "Corvix/core/Error.h"
#include "platform/foundation/ExtendedAttributes.h"

#include <cstdint>

namespace corvix {

namespace {

Error corrupted(const std::string& why) {
    return Error(SavedIndexInfo::kErrorDomain, SavedIndexInfo::kDataCorruptedCode, "A saved index entry is damaged: " + why);
}

// The reference points into `object` and is good only as long as that object lives unchanged. A
// null counts as present here and is refused by the type test that follows.
const platform::Json& required(const platform::Json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end()) throw corrupted(std::string("no \"") + key + "\"");
    return *found;
}

// Absent and null both read as none.
const platform::Json* optional(const platform::Json& object, const char* key) {
    const auto found = object.find(key);
    return found == object.end() || found->is_null() ? nullptr : &*found;
}

std::string text(const platform::Json& value, const char* key) {
    if (!value.is_string()) throw corrupted(std::string("\"") + key + "\" is no string");
    return value.get<std::string>();
}

std::int64_t integer(const platform::Json& value, const char* key) {
    if (!value.is_number_integer()) throw corrupted(std::string("\"") + key + "\" is no integer");
    // A number above INT64_MAX is held as unsigned, and get<std::int64_t> would wrap it without
    // complaint: 9223372036854775808 would read as -9223372036854775808.
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
        throw corrupted(std::string("\"") + key + "\" is out of range");
    }
    return value.get<std::int64_t>();
}

}  // namespace

std::string withInvalidUTF8Replaced(std::string_view text) {
    if (platform::isValidUTF8(text)) return std::string(text);
    // The JSON writer does the replacing, as its default handler would throw on bad bytes. It also
    // adds quotes and escapes, which parsing the result takes off again.
    const std::string quoted = platform::Json(std::string(text)).dump(-1, ' ', false, platform::Json::error_handler_t::replace);
    return platform::parseJson(quoted).get<std::string>();
}

platform::Json SavedIndexInfo::toJSON() const {
    platform::Json object = platform::Json::object();
    object["displayName"] = withInvalidUTF8Replaced(displayName);
    object["localDBFilePath"] = withInvalidUTF8Replaced(localDBFilePath);
    object["updatesEvery"] = updatesEvery;
    object["indexMode"] = static_cast<int>(indexMode);
    if (targetURL) object["targetURL"] = targetURL->absoluteString();
    if (targetBookmark) object["targetBookmark"] = platform::base64Encode(*targetBookmark);
    if (remoteDBBookmark) object["remoteDBBookmark"] = platform::base64Encode(*remoteDBBookmark);
    if (uuidString) object["uuidString"] = withInvalidUTF8Replaced(*uuidString);
    return object;
}

SavedIndexInfo SavedIndexInfo::fromJSON(const platform::Json& object) {
    if (!object.is_object()) throw corrupted("not an object");
    SavedIndexInfo info;
    info.displayName = text(required(object, "displayName"), "displayName");
    info.localDBFilePath = text(required(object, "localDBFilePath"), "localDBFilePath");
    info.updatesEvery = integer(required(object, "updatesEvery"), "updatesEvery");
    const auto mode = contentIndexMode(integer(required(object, "indexMode"), "indexMode"));
    if (!mode) throw corrupted("unknown index mode " + required(object, "indexMode").dump());
    info.indexMode = *mode;
    if (const auto* target = optional(object, "targetURL")) {
        auto url = platform::URL::fromString(text(*target, "targetURL"));
        if (!url) throw corrupted("\"targetURL\" is no URL");
        info.targetURL = std::move(*url);
    }
    // Both bookmarks are read alike: absent or null gives none, but text that is present and does
    // not decode is an error, so a damaged bookmark is not mistaken for a missing one.
    auto bookmark = [&](const char* key) -> std::optional<platform::Data> {
        const auto* value = optional(object, key);
        if (!value) return std::nullopt;
        auto bytes = platform::base64Decode(text(*value, key));
        if (!bytes) throw corrupted(std::string("\"") + key + "\" is no Base64 text");
        return bytes;
    };
    info.targetBookmark = bookmark("targetBookmark");
    info.remoteDBBookmark = bookmark("remoteDBBookmark");
    if (const auto* id = optional(object, "uuidString")) info.uuidString = text(*id, "uuidString");
    return info;
}

}  // namespace corvix
