#pragma once
// The program's JSON conventions (those of the other platform's default JSON
// encoder, which stored files and peers expect): a Date is a number of seconds
// since 2001-01-01 00:00:00 UTC, Data is Base64 text, a UUID is upper-case text
// and a URL is its absolute string.

#include "platform/foundation/Data.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/PropertyValue.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/UUID.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace nlohmann {

template <>
struct adl_serializer<platform::Date> {
    static void to_json(json& j, const platform::Date& date) { j = date.timeIntervalSinceReferenceDate; }
    static void from_json(const json& j, platform::Date& date) {
        if (!j.is_number()) throw json::type_error::create(302, "date is not a number", &j);
        date = platform::Date(j.get<double>());
    }
};

template <>
struct adl_serializer<platform::UUID> {
    static platform::UUID from_json(const json& j) {
        auto id = platform::UUID::fromString(j.get<std::string>());
        if (!id) throw json::type_error::create(302, "malformed UUID text", &j);
        return *id;
    }
    static void to_json(json& j, const platform::UUID& id) { j = id.uuidString(); }
};

template <>
struct adl_serializer<platform::URL> {
    static platform::URL from_json(const json& j) {
        auto url = platform::URL::fromString(j.get<std::string>());
        if (!url) throw json::type_error::create(302, "malformed URL text", &j);
        return *url;
    }
    static void to_json(json& j, const platform::URL& url) { j = url.absoluteString(); }
};

template <>
struct adl_serializer<platform::Data> {
    static void to_json(json& j, const platform::Data& data) { j = platform::base64Encode(data); }
    static void from_json(const json& j, platform::Data& data) {
        auto decoded = platform::base64Decode(j.get<std::string>());
        if (!decoded) throw json::type_error::create(302, "malformed Base64 text", &j);
        data = std::move(*decoded);
    }
};

template <class T>
struct adl_serializer<std::optional<T>> {
    static void to_json(json& j, const std::optional<T>& value) {
        if (value) j = *value; else j = nullptr;
    }
    static void from_json(const json& j, std::optional<T>& value) {
        if (j.is_null()) value.reset(); else value = j.get<T>();
    }
};

}  // namespace nlohmann

namespace platform {

using Json = nlohmann::json;

// How deeply the JSON the program reads may nest arrays and objects ("[]" nests
// one, "[{}]" two). Settings, stored lists and peers' messages nest a handful of
// levels. The value's own recursive code (copying, comparing, writing it out,
// propertyValueFromJson) needs about 1.5 MiB of stack at this depth in the
// sanitizer build and far less in a release build; 20,000 levels overflow the
// main thread's 8 MiB.
inline constexpr std::size_t kMaxJsonDepth = 512;

// The value of JSON text nested at most `maxDepth` deep. Throws Json::parse_error
// for malformed text and Json::out_of_range for text nested deeper, so that a
// value in memory is never deeper than the readers above allow. Every reader of
// files, settings and messages parses through here.
Json parseJson(std::string_view text, std::size_t maxDepth = kMaxJsonDepth);

// Compact JSON text of a value, as the default encoder writes it; none when the
// value cannot be encoded.
template <class T>
std::optional<std::string> toJSON(const T& value) {
    try {
        return Json(value).dump();
    } catch (const Json::exception&) {
        return std::nullopt;
    }
}

// The value decoded from JSON text; none for malformed text, text nested deeper
// than kMaxJsonDepth or a value of the wrong shape.
template <class T>
std::optional<T> fromJSON(std::string_view text) {
    try {
        return parseJson(text).get<T>();
    } catch (const Json::exception&) {
        return std::nullopt;
    }
}

// A property value in the tagged JSON form of the defaults file: data as
// {"$data": base64}, a date as {"$date": seconds}, a dictionary key beginning
// with "$" written with one more "$".
Json propertyValueToJson(const PropertyValue& value);
// The inverse; none for JSON that holds no property value (a null) and for JSON
// nested deeper than kMaxJsonDepth.
std::optional<PropertyValue> propertyValueFromJson(const Json& json);
// Whether the tagged JSON form of `value` nests at most `maxDepth` deep (data and
// dates count one level, for their tag object). Looks no deeper than that, so it
// is safe on any value; writers check with it so that no file is written that
// the next read would refuse.
bool propertyValueFitsJsonDepth(const PropertyValue& value, std::size_t maxDepth = kMaxJsonDepth);

}  // namespace platform
