#pragma once
// The pre-filter values that the search engines may push into their native
// queries. The parsed query fills one record from its commands; each engine
// uses what its native query can express. Narrowing must never drop an item
// that the commands' own tests would accept.

#include "Corvix/Language/Ranges.h"
#include "platform/foundation/Date.h"

#include <cstdint>
#include <optional>
#include <string>

namespace corvix {

struct QuerySearchArguments {
    bool checkPathForResults = true;                           // results must lie inside the search location
    std::optional<std::string> word;                           // one plain word for a native name search
    std::optional<HalfOpenRange<platform::Date>> modificationDate;
    std::optional<HalfOpenRange<platform::Date>> creationDate;
    std::optional<HalfOpenRange<std::int64_t>> fileSize;       // bytes

    bool operator==(const QuerySearchArguments&) const = default;
};

}  // namespace corvix
