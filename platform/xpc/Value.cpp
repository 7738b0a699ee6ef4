/*
 * Reads scalars out of a value and looks up or changes dictionary entries by key. Reads convert
 * nothing: a signed 5 asked for as unsigned gives none.
 */
#include "platform/xpc/Value.h"

#include <cassert>

namespace platform::xpc {

std::optional<bool> Value::boolValue() const {
    if (const auto* value = std::get_if<bool>(&storage_)) return *value;
    return std::nullopt;
}

std::optional<std::int64_t> Value::int64Value() const {
    if (const auto* value = std::get_if<std::int64_t>(&storage_)) return *value;
    return std::nullopt;
}

std::optional<std::uint64_t> Value::uint64Value() const {
    if (const auto* value = std::get_if<std::uint64_t>(&storage_)) return *value;
    return std::nullopt;
}

const Value* Value::find(std::string_view key) const {
    const auto* entries = dictionaryValue();
    if (!entries) return nullptr;
    for (const auto& [entryKey, value] : *entries) {
        if (entryKey == key) return &value;
    }
    return nullptr;
}

Value* Value::find(std::string_view key) {
    // Casting const away is sound here, since this overload runs only on a value that is not
    // const.
    return const_cast<Value*>(static_cast<const Value&>(*this).find(key));
}

void Value::set(std::string key, Value value) {
    auto* entries = mutableDictionary();
    assert(entries && "set() on a value that is no dictionary");
    if (!entries) return;
    // Scanning first keeps keys unique; a replaced entry keeps its place in the order.
    for (auto& [entryKey, entryValue] : *entries) {
        if (entryKey == key) {
            entryValue = std::move(value);
            return;
        }
    }
    // Appending may reallocate the vector, so pointers find() gave earlier may dangle afterwards.
    entries->emplace_back(std::move(key), std::move(value));
}

}  // namespace platform::xpc
