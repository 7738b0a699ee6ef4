#pragma once
// The engine that produced a search result. Stored and sent as its integer raw
// value; a number outside 0 to 11 does not read back.

#include "platform/foundation/Json.h"

#include <cstdint>
#include <optional>
#include <string_view>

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

// The case's name as written above ("CompactContentIndex"), the supplier's form in log lines.
constexpr std::string_view caseName(SearchResultSupplier supplier) {
    switch (supplier) {
        case SearchResultSupplier::none: return "none";
        case SearchResultSupplier::fileSystem: return "fileSystem";
        case SearchResultSupplier::spotlight: return "spotlight";
        case SearchResultSupplier::spotlightContent: return "spotlightContent";
        case SearchResultSupplier::recentItem: return "recentItem";
        case SearchResultSupplier::FSCompactSearch: return "FSCompactSearch";
        case SearchResultSupplier::KnownDirectoriesSearch: return "KnownDirectoriesSearch";
        case SearchResultSupplier::sqlCache: return "sqlCache";
        case SearchResultSupplier::showAppsCmd: return "showAppsCmd";
        case SearchResultSupplier::sidebar: return "sidebar";
        case SearchResultSupplier::CompactContentIndex: return "CompactContentIndex";
        case SearchResultSupplier::MailSearchDataSource: return "MailSearchDataSource";
    }
    return "unknown";  // a value cast from a number outside the enumeration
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
