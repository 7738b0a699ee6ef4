#pragma once
// A `quorvel:` link: a search to run in a search window. Only the query items
// count: "q" is the query text and "location" the name of a location-popup entry,
// each the empty text when absent or without a value. The items may follow the
// colon directly ("quorvel:?q=invoice") or a host and path
// ("quorvel://search?q=invoice").

#include <optional>
#include <string>
#include <string_view>

namespace corvix {

struct QueryLink {
    std::string query;
    std::string locationName;

    bool operator==(const QueryLink&) const = default;

    static constexpr std::string_view kPrefix = "quorvel:";

    // The search of a link's text; none when the text does not start with
    // "quorvel:" (case-sensitive) or is no valid URL (an unencoded blank, say).
    // Items are percent-decoded; a "+" stays a "+". When an item is given twice,
    // the first one counts.
    static std::optional<QueryLink> parse(std::string_view text);
};

}  // namespace corvix
