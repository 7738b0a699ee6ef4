#pragma once
// Typed reads of values in a dictionary of property values.

#include "Corvix/core/Error.h"
#include "platform/foundation/PropertyValue.h"

#include <string>

namespace corvix {

// The key's value as T (bool, std::int64_t, double, std::string, Data, Date,
// Array, Dictionary). Throws Error with the domain "valueForKey failed: <key>" and
// code 0 when the key is missing or holds another kind.
template <class T>
T valueForKey(const std::string& key, const platform::PropertyValue::Dictionary& dictionary) {
    if (auto it = dictionary.find(key); it != dictionary.end()) {
        if (auto value = it->second.get<T>()) return *value;
    }
    throw Error("valueForKey failed: " + key, 0);
}

// The same lookup with a default in place of the error.
template <class T>
T valueForKey(const std::string& key, const platform::PropertyValue::Dictionary& dictionary, T defaultValue) {
    if (auto it = dictionary.find(key); it != dictionary.end()) {
        if (auto value = it->second.get<T>()) return *value;
    }
    return defaultValue;
}

}  // namespace corvix
