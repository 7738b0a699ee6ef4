#pragma once
// Reading the argument values a factory receives: the values of a phrase's
// variables, of any type, in phrase order.

#include <any>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace corvix {

// The argument at `index` when there is one of type T; else null.
template <class T>
const T* argumentAt(const std::vector<std::any>& args, std::size_t index = 0) {
    return index < args.size() ? std::any_cast<T>(&args[index]) : nullptr;
}

// A whole number, whether the parser gave it as std::int64_t or int; none for anything else.
inline std::optional<std::int64_t> integerValue(const std::any& value) {
    if (const auto* wide = std::any_cast<std::int64_t>(&value)) return *wide;
    if (const auto* narrow = std::any_cast<int>(&value)) return *narrow;
    return std::nullopt;
}

}  // namespace corvix
