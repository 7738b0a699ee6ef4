#pragma once
// TEMPORARY: the few core and store services this folder calls whose own
// implementations (Munge, DateHelper, FavoriteFolders) are being built
// elsewhere. Each stand-in follows the interface those types document and is
// removed, with this file, as soon as the real one is on main.

#include "platform/foundation/Data.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace corvix::pending {

// Munge.munge(data:maxBytes:multiplier:): XORs each whole little-endian 64-bit
// word with a key word from a fixed table times the multiplier; its own inverse.
platform::Data munge(const platform::Data& data, std::optional<std::int64_t> maxBytes, std::uint64_t multiplier);

// DateHelper.shared.monthIndexFromWord(_:): the 0-based month of a lower-case
// full or short month name of the user's locale.
std::optional<int> monthIndexFromWord(const std::string& word);

// FavoriteFolders().keyFolderPairs: the remembered folders, key to path, read
// from the user defaults on every call.
std::map<std::string, std::string> favoriteFolderPairs();

}  // namespace corvix::pending
