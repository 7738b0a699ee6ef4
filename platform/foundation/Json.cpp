/*
 * Converts property values to and from a tagged JSON form and parses JSON text under a depth
 * limit. JSON has no data or date type, so these travel as objects with the single key "$data" or
 * "$date", and real keys starting with "$" get one more "$" to stay distinct. The conversions are
 * recursive, so depth is what must be bounded: parseJson stops deep text while reading, fromJson
 * counts levels down, and propertyValueFitsJsonDepth lets a writer test a value before
 * propertyValueToJson, which has no limit of its own.
 */
#include "platform/foundation/Json.h"

#include <algorithm>

namespace platform {

Json propertyValueToJson(const PropertyValue& value) {
    return std::visit(
        [](const auto& v) -> Json {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                return nullptr;
            } else if constexpr (std::is_same_v<T, Data>) {
                // The inner braces are a pair starting with a string, which the library turns into
                // an object with one member, not an array.
                return Json{{"$data", base64Encode(v)}};
            } else if constexpr (std::is_same_v<T, Date>) {
                return Json{{"$date", v.timeIntervalSinceReferenceDate}};
            } else if constexpr (std::is_same_v<T, PropertyValue::Array>) {
                Json array = Json::array();
                for (const auto& element : v) array.push_back(propertyValueToJson(element));
                return array;
            } else if constexpr (std::is_same_v<T, PropertyValue::Dictionary>) {
                Json object = Json::object();
                for (const auto& [key, element] : v) {
                    // Without the extra "$", a dictionary whose one entry is "$data" with a text
                    // value would be read back as data. "$data" becomes "$$data", and "$$x"
                    // becomes "$$$x".
                    object[key.starts_with('$') ? "$" + key : key] = propertyValueToJson(element);
                }
                return object;
            } else {
                return v;
            }
        },
        value.storage());
}

namespace {

// `depthLeft` is how many more levels of arrays and objects may follow; past
// that, `tooDeep` is set and the whole value reads as none.
std::optional<PropertyValue> fromJson(const Json& json, std::size_t depthLeft, bool& tooDeep) {
    // Scalars cost no level. With one level left "[]" is accepted, but in "[[]]" the inner array
    // finds none and fails. The count is passed by value, so siblings each get the same allowance.
    if (json.is_structured()) {
        if (depthLeft == 0) {
            tooDeep = true;
            return std::nullopt;
        }
        --depthLeft;
    }
    switch (json.type()) {
    case Json::value_t::boolean: return PropertyValue(json.get<bool>());
    case Json::value_t::number_integer: return PropertyValue(json.get<std::int64_t>());
    case Json::value_t::number_unsigned: {
        const auto value = json.get<std::uint64_t>();
        // Whole numbers up to 9223372036854775807 stay integers; 9223372036854775808 no longer
        // fits in 64 signed bits and becomes a double, which may round larger values.
        if (value > static_cast<std::uint64_t>(INT64_MAX)) return PropertyValue(static_cast<double>(value));
        return PropertyValue(static_cast<std::int64_t>(value));
    }
    case Json::value_t::number_float: return PropertyValue(json.get<double>());
    case Json::value_t::string: return PropertyValue(json.get<std::string>());
    case Json::value_t::array: {
        PropertyValue::Array array;
        for (const auto& element : json) {
            auto value = fromJson(element, depthLeft, tooDeep);
            // Tested before the value itself: excess depth must fail the whole conversion, whereas
            // an element that merely reads as none is skipped.
            if (tooDeep) return std::nullopt;
            // A null has no property value and is left out, so [1, null, 2] gives an array of two
            // elements.
            if (value) array.push_back(std::move(*value));
        }
        return PropertyValue(std::move(array));
    }
    case Json::value_t::object: {
        // Only an object with exactly one member can be a tag. If the tag's value has the wrong
        // type, such as a number under "$data", the object is read as an ordinary dictionary.
        if (json.size() == 1) {
            if (auto it = json.find("$data"); it != json.end() && it->is_string()) {
                if (auto data = base64Decode(it->get<std::string>())) return PropertyValue(std::move(*data));
                return std::nullopt;
            }
            if (auto it = json.find("$date"); it != json.end() && it->is_number()) {
                return PropertyValue(Date(it->get<double>()));
            }
        }
        PropertyValue::Dictionary dictionary;
        for (const auto& [key, element] : json.items()) {
            auto value = fromJson(element, depthLeft, tooDeep);
            if (tooDeep) return std::nullopt;
            // Takes off the one "$" the writer added: "$$data" becomes "$data". A key with a
            // single "$" is kept as it stands.
            if (value) dictionary[key.starts_with("$$") ? key.substr(1) : key] = std::move(*value);
        }
        return PropertyValue(std::move(dictionary));
    }
    default: return std::nullopt;
    }
}

}  // namespace

Json parseJson(std::string_view text, std::size_t maxDepth) {
    const Json::parser_callback_t limitDepth = [maxDepth](int depth, Json::parse_event_t event, Json&) {
        // `depth` counts the arrays and objects around the one that starts; the
        // parser itself keeps its own stack, so only the values it builds are at risk.
        const bool opens = event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start;
        // The outermost array or object starts at depth 0, so with a limit of 1 "[]" passes and
        // the inner array of "[[]]" throws before it is built.
        if (opens && static_cast<std::size_t>(depth) >= maxDepth) {
            throw Json::out_of_range::create(
                410, "JSON text nested deeper than " + std::to_string(maxDepth) + " levels", nullptr);
        }
        // True keeps the value; false would make the parser drop it silently.
        return true;
    };
    return Json::parse(text, limitDepth);
}

std::optional<PropertyValue> propertyValueFromJson(const Json& json) {
    bool tooDeep = false;
    auto value = fromJson(json, kMaxJsonDepth, tooDeep);
    return tooDeep ? std::nullopt : value;
}

bool propertyValueFitsJsonDepth(const PropertyValue& value, std::size_t maxDepth) {
    return std::visit(
        [maxDepth](const auto& v) -> bool {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, Data> || std::is_same_v<T, Date>) {
                // The tag object is a level of its own, so an array holding a date needs a limit
                // of 2.
                return maxDepth > 0;
            } else if constexpr (std::is_same_v<T, PropertyValue::Array>) {
                if (maxDepth == 0) return false;
                return std::all_of(v.begin(), v.end(), [maxDepth](const PropertyValue& element) {
                    // The allowance shrinks with each level and the test ends at 0, so the
                    // recursion is bounded by the limit, not by the value's depth.
                    return propertyValueFitsJsonDepth(element, maxDepth - 1);
                });
            } else if constexpr (std::is_same_v<T, PropertyValue::Dictionary>) {
                if (maxDepth == 0) return false;
                return std::all_of(v.begin(), v.end(), [maxDepth](const auto& entry) {
                    return propertyValueFitsJsonDepth(entry.second, maxDepth - 1);
                });
            } else {
                return true;
            }
        },
        value.storage());
}

}  // namespace platform
