#pragma once
// The view other parts of the program have of a content index: what identifies
// it and what it is called. Searching and listing come with the index itself.

#include "platform/foundation/UUID.h"

#include <functional>
#include <string>

namespace corvix {

class CacheVC_IndexInterface {
public:
    virtual ~CacheVC_IndexInterface() = default;
    // Fixed at creation; two indexes with equal ids are the same index.
    virtual const platform::UUID& id() const = 0;
    virtual std::string displayName() const = 0;
};

// Indexes are the same index when their ids are equal, whatever objects hold them.
inline bool operator==(const CacheVC_IndexInterface& first, const CacheVC_IndexInterface& second) {
    return first.id() == second.id();
}

}  // namespace corvix

// Hashes only the id, so that equal indexes hash alike.
template <>
struct std::hash<corvix::CacheVC_IndexInterface> {
    std::size_t operator()(const corvix::CacheVC_IndexInterface& index) const noexcept {
        return std::hash<platform::UUID>()(index.id());
    }
};
