#pragma once
// Id lists as the index stores them inside its records: ascending ids delta-coded
// (the first id, then each id minus the one before) and packed as a number list
// (Corvix/core/NumberBuffer.h). Child lists and word postings use this form; the
// dead-id list is packed without delta coding.

#include "Corvix/contentindex/lmdb/DataConvertible.h"
#include "platform/foundation/Data.h"

#include <cstdint>
#include <span>
#include <vector>

namespace corvix {

// Requires: `ascending` is in ascending order (repeats allowed).
platform::Data packAscendingIDs(std::span<const std::uint32_t> ascending);

// The ids in `packed` into `ids` (cleared first). False, with `ids` empty, for a
// value that does not decode or whose running sums leave the 32-bit range.
bool unpackAscendingIDs(lmdb::ByteView packed, std::vector<std::uint32_t>& ids);

}  // namespace corvix
