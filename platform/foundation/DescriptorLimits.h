#pragma once
// How many descriptors this process may hold, and the share of them that servers
// facing the network leave to the program's own files. Any thread.

#include <cstddef>

namespace platform {

// Raises the soft limit on open descriptors towards the hard limit (a desktop's
// 1,024 is soon used up by peers), at most to kDescriptorLimitCeiling so that
// code sized by the limit stays cheap. Answers the soft limit now in force.
// Call once, early in main.
inline constexpr std::size_t kDescriptorLimitCeiling = 65536;
std::size_t raiseDescriptorLimit();

// The soft limit in force.
std::size_t descriptorLimit();

// The top descriptor numbers that a server never spends on a peer.
std::size_t descriptorReserve();

// Whether a descriptor just handed out (by accept) lies in the reserve. The
// kernel hands out the lowest free number, so one this high means nearly every
// descriptor is taken: the server closes it and refuses the peer.
bool descriptorInReserve(int descriptor);

}  // namespace platform
