#pragma once
// A set of LMDB flag bits over their signed 32-bit raw value, typed per use so
// that environment, database, put and transaction flags cannot be mixed up.

namespace corvix::lmdb {

template <class Tag>
struct OptionSet {
    int rawValue = 0;

    constexpr OptionSet() = default;
    constexpr explicit OptionSet(int raw) : rawValue(raw) {}

    friend constexpr OptionSet operator|(OptionSet a, OptionSet b) { return OptionSet(a.rawValue | b.rawValue); }
    constexpr bool contains(OptionSet other) const { return (rawValue & other.rawValue) == other.rawValue; }
    constexpr bool operator==(const OptionSet&) const = default;
};

}  // namespace corvix::lmdb
