#pragma once
// The view other parts of the program have of a content index: what identifies
// it and what it is called. Searching and listing come with the index itself.

#include "platform/foundation/UUID.h"

#include <string>

namespace corvix {

class CacheVC_IndexInterface {
public:
    virtual ~CacheVC_IndexInterface() = default;
    // Fixed at creation; two indexes with equal ids are the same index.
    virtual const platform::UUID& id() const = 0;
    virtual std::string displayName() const = 0;
};

}  // namespace corvix
