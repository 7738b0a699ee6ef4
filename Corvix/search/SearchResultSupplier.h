#pragma once
// The engine that produced a search result. Stored and sent as its integer raw
// value; a number outside 0 to 11 does not read back.

#include "platform/foundation/Json.h"

#include <cstdint>
#include <optional>

namespace corvix {

enum class SearchResultSupplier : std::int64_t {
    none = 0,
    fileSystem = 1,
    spotlight = 2,
    spotlightContent = 3,
    recentItem = 4,
    FSCompactSearch = 5,
    KnownDirectoriesSearch = 6,
    sqlCache = 7,
    showAppsCmd = 8,
    sidebar = 9,
    CompactContentIndex = 10,
    MailSearchDataSource = 11,
};

// The case of a raw value; none outside 0 to 11.
inline std::optional<SearchResultSupplier> searchResultSupplier(std::int64_t rawValue) {
    if (rawValue < 0 || rawValue > 11) return std::nullopt;
    return static_cast<SearchResultSupplier>(rawValue);
}

inline void to_json(platform::Json& json, SearchResultSupplier supplier) { json = static_cast<std::int64_t>(supplier); }

// Throws the JSON library's type error for anything but an integer from 0 to 11.
inline void from_json(const platform::Json& json, SearchResultSupplier& supplier) {
    if (!json.is_number_integer()) throw platform::Json::type_error::create(302, "supplier is not an integer", &json);
    const auto known = searchResultSupplier(json.get<std::int64_t>());
    if (!known) throw platform::Json::out_of_range::create(401, "supplier out of range", &json);
    supplier = *known;
}

}  // namespace corvix
