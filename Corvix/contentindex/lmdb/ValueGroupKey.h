#pragma once
// One item of a batch write: stored under `group` followed directly by `key`.

#include "platform/foundation/Data.h"

#include <string>

namespace corvix::lmdb {

struct ValueGroupKey {
    platform::Data value;
    std::string group;
    std::string key;
};

}  // namespace corvix::lmdb
