#pragma once
// The disk key of the volume that holds an item, as groups and content indexes
// record it: one small seam, so that the volume layer's own key (label, else
// file-system UUID, else device) replaces this lookup in one place.

#include "platform/foundation/URL.h"

#include <string>

namespace corvix {

// The key of the volume holding the item at `url`: the mounted source, its
// capacity in bytes and its file-system type, separated by blanks. The empty text
// when the item or its volume cannot be read.
std::string diskKeyForVolumeOf(const platform::URL& url);

// Equal, non-empty keys: a key that could not be made matches no disk.
inline bool diskKeysMatch(const std::string& left, const std::string& right) {
    return !left.empty() && left == right;
}

}  // namespace corvix
