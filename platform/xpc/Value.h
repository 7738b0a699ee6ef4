#pragma once
// The values that travel between the two programs: a small tree of typed values
// (null, Boolean, signed and unsigned 64-bit integers, UTF-8 strings, raw data,
// arrays and dictionaries with string keys), the role the platform's XPC objects
// and keyed archives play. Archive.h writes and reads its byte form.

#include "platform/foundation/Data.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace platform::xpc {

class Value {
public:
    enum class Type : std::uint8_t { null = 0, boolean, int64, uint64, string, data, array, dictionary };

    using Array = std::vector<Value>;
    // Keys are unique; the order of insertion is kept (and written).
    using Dictionary = std::vector<std::pair<std::string, Value>>;

    Value() = default;
    Value(bool value) : storage_(value) {}                     // NOLINT: implicit by design
    Value(std::int64_t value) : storage_(value) {}             // NOLINT
    Value(std::uint64_t value) : storage_(value) {}            // NOLINT
    Value(std::string value) : storage_(std::move(value)) {}   // NOLINT
    Value(const char* value) : storage_(std::string(value)) {} // NOLINT
    Value(Data value) : storage_(std::move(value)) {}          // NOLINT
    Value(Array value) : storage_(std::move(value)) {}         // NOLINT
    Value(Dictionary value) : storage_(std::move(value)) {}    // NOLINT

    static Value dictionary() { return Value(Dictionary{}); }

    Type type() const { return static_cast<Type>(storage_.index()); }
    bool isNull() const { return type() == Type::null; }

    // The value as that type; none (or nullptr) when it holds another type.
    std::optional<bool> boolValue() const;
    std::optional<std::int64_t> int64Value() const;
    std::optional<std::uint64_t> uint64Value() const;
    const std::string* stringValue() const { return std::get_if<std::string>(&storage_); }
    const Data* dataValue() const { return std::get_if<Data>(&storage_); }
    const Array* arrayValue() const { return std::get_if<Array>(&storage_); }
    const Dictionary* dictionaryValue() const { return std::get_if<Dictionary>(&storage_); }
    // The same, to move a large string or data value out.
    std::string* mutableString() { return std::get_if<std::string>(&storage_); }
    Data* mutableData() { return std::get_if<Data>(&storage_); }
    Array* mutableArray() { return std::get_if<Array>(&storage_); }
    Dictionary* mutableDictionary() { return std::get_if<Dictionary>(&storage_); }

    // Dictionary access. find() answers nullptr for a missing key or when this is
    // no dictionary; set() replaces an existing key, and requires a dictionary.
    const Value* find(std::string_view key) const;
    Value* find(std::string_view key);
    void set(std::string key, Value value);

    bool operator==(const Value&) const = default;

private:
    std::variant<std::monostate, bool, std::int64_t, std::uint64_t, std::string, Data, Array, Dictionary> storage_;
};

}  // namespace platform::xpc
