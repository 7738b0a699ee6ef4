#include "platform/foundation/Json.h"

namespace platform {

Json propertyValueToJson(const PropertyValue& value) {
    return std::visit(
        [](const auto& v) -> Json {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                return nullptr;
            } else if constexpr (std::is_same_v<T, Data>) {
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
                    object[key.starts_with('$') ? "$" + key : key] = propertyValueToJson(element);
                }
                return object;
            } else {
                return v;
            }
        },
        value.storage());
}

std::optional<PropertyValue> propertyValueFromJson(const Json& json) {
    switch (json.type()) {
    case Json::value_t::boolean: return PropertyValue(json.get<bool>());
    case Json::value_t::number_integer: return PropertyValue(json.get<std::int64_t>());
    case Json::value_t::number_unsigned: {
        const auto value = json.get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(INT64_MAX)) return PropertyValue(static_cast<double>(value));
        return PropertyValue(static_cast<std::int64_t>(value));
    }
    case Json::value_t::number_float: return PropertyValue(json.get<double>());
    case Json::value_t::string: return PropertyValue(json.get<std::string>());
    case Json::value_t::array: {
        PropertyValue::Array array;
        for (const auto& element : json) {
            if (auto value = propertyValueFromJson(element)) array.push_back(std::move(*value));
        }
        return PropertyValue(std::move(array));
    }
    case Json::value_t::object: {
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
            if (auto value = propertyValueFromJson(element)) {
                dictionary[key.starts_with("$$") ? key.substr(1) : key] = std::move(*value);
            }
        }
        return PropertyValue(std::move(dictionary));
    }
    default: return std::nullopt;
    }
}

}  // namespace platform
