#pragma once
// The byte forms of every stored key and value. Each type has exactly one form,
// written and read here only: numbers little-endian in their own width, text as
// UTF-8 without terminator, dates as the binary64 seconds since 2001. Reading
// accepts exactly that form; any other length (or invalid UTF-8 for text) reads as
// no value, never as an error.
//
// A type of our own becomes storable by providing `platform::Data asData() const`
// and `static std::optional<T> fromData(ByteView)`.

#include "platform/foundation/Data.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/ExtendedAttributes.h"

#include <bit>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace corvix::lmdb {

// Bytes seen but not owned; valid only as long as their owner (for LMDB values:
// the transaction that found them).
using ByteView = std::span<const std::uint8_t>;

inline ByteView bytesOf(std::string_view text) {
    return ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}
inline std::string_view textOf(ByteView bytes) {
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// True when `bytes` is well-formed UTF-8 (no overlong forms, no surrogates, at
// most U+10FFFF).
inline bool isValidUTF8(ByteView bytes) { return platform::isValidUTF8(textOf(bytes)); }

template <class T>
struct DataCoder;  // only the forms below exist

// Types of our own provide their form through members (see above).
template <class T>
    requires requires(const T& value, ByteView bytes) {
        { value.asData() } -> std::same_as<platform::Data>;
        { T::fromData(bytes) } -> std::same_as<std::optional<T>>;
    }
struct DataCoder<T> {
    static platform::Data asData(const T& value) { return value.asData(); }
    static std::optional<T> fromData(ByteView bytes) { return T::fromData(bytes); }
};

template <>
struct DataCoder<platform::Data> {
    static platform::Data asData(const platform::Data& value) { return value; }
    static std::optional<platform::Data> fromData(ByteView bytes) { return platform::Data(bytes.begin(), bytes.end()); }
};

template <>
struct DataCoder<std::string> {
    static platform::Data asData(const std::string& value) { return platform::dataFromString(value); }
    static std::optional<std::string> fromData(ByteView bytes) {
        if (!isValidUTF8(bytes)) return std::nullopt;
        return std::string(textOf(bytes));
    }
};

template <>
struct DataCoder<bool> {
    static platform::Data asData(bool value) { return platform::Data{static_cast<std::uint8_t>(value ? 1 : 0)}; }
    static std::optional<bool> fromData(ByteView bytes) {
        if (bytes.size() != 1) return std::nullopt;
        return bytes[0] != 0;
    }
};

// Little-endian bytes of an unsigned integer; the shared rule of every fixed-width
// number in the index files.
template <std::unsigned_integral U>
inline void storeLittleEndian(U value, std::uint8_t* out) {
    for (std::size_t i = 0; i < sizeof(U); ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}
template <std::unsigned_integral U>
inline U loadLittleEndian(const std::uint8_t* in) {
    U value = 0;
    for (std::size_t i = 0; i < sizeof(U); ++i) value = static_cast<U>(value | static_cast<U>(static_cast<U>(in[i]) << (8 * i)));
    return value;
}

template <class T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
struct DataCoder<T> {
    using Unsigned = std::make_unsigned_t<T>;
    static platform::Data asData(T value) {
        platform::Data bytes(sizeof(T));
        storeLittleEndian(static_cast<Unsigned>(value), bytes.data());
        return bytes;
    }
    static std::optional<T> fromData(ByteView bytes) {
        if (bytes.size() != sizeof(T)) return std::nullopt;
        return static_cast<T>(loadLittleEndian<Unsigned>(bytes.data()));
    }
};

template <class T>
    requires std::is_floating_point_v<T>
struct DataCoder<T> {
    static_assert(sizeof(T) == 4 || sizeof(T) == 8, "IEEE 754 binary32 or binary64 only");
    using Bits = std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>;
    static platform::Data asData(T value) { return DataCoder<Bits>::asData(std::bit_cast<Bits>(value)); }
    static std::optional<T> fromData(ByteView bytes) {
        auto bits = DataCoder<Bits>::fromData(bytes);
        if (!bits) return std::nullopt;
        return std::bit_cast<T>(*bits);
    }
};

template <>
struct DataCoder<platform::Date> {
    static platform::Data asData(platform::Date value) {
        return DataCoder<double>::asData(value.timeIntervalSinceReferenceDate);
    }
    static std::optional<platform::Date> fromData(ByteView bytes) {
        auto seconds = DataCoder<double>::fromData(bytes);
        if (!seconds) return std::nullopt;
        return platform::Date(*seconds);
    }
};

template <class T>
concept DataConvertible = requires(const T& value, ByteView bytes) {
    { DataCoder<T>::asData(value) } -> std::same_as<platform::Data>;
    { DataCoder<T>::fromData(bytes) } -> std::same_as<std::optional<T>>;
};

// The bytes of a key or value: text and byte buffers are seen in place, every
// other type is converted into `storage`.
template <class T>
ByteView viewOf(const T& value, platform::Data& storage) {
    if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>) {
        return bytesOf(value);
    } else if constexpr (std::is_same_v<T, platform::Data>) {
        return ByteView(value);
    } else {
        storage = DataCoder<T>::asData(value);
        return ByteView(storage);
    }
}

}  // namespace corvix::lmdb
