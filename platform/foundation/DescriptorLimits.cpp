#include "platform/foundation/DescriptorLimits.h"

#include <sys/resource.h>

#include <algorithm>

namespace platform {

std::size_t descriptorLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kDescriptorLimitCeiling;
    return static_cast<std::size_t>(limit.rlim_cur);
}

std::size_t raiseDescriptorLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        const rlim_t wanted = std::min<rlim_t>(limit.rlim_max, kDescriptorLimitCeiling);
        if (wanted > limit.rlim_cur) {
            limit.rlim_cur = wanted;
            ::setrlimit(RLIMIT_NOFILE, &limit);  // on refusal the old limit stays, and the reserve follows it
        }
    }
    return descriptorLimit();
}

namespace {

// A quarter of a small limit, 256 of a large one: the program's own stores,
// the text service's sockets and the file dialogs need far fewer.
std::size_t reserveOf(std::size_t limit) { return std::min<std::size_t>(256, limit / 4); }

}  // namespace

std::size_t descriptorReserve() { return reserveOf(descriptorLimit()); }

bool descriptorInReserve(int descriptor) {
    if (descriptor < 0) return false;
    const std::size_t limit = descriptorLimit();
    return static_cast<std::size_t>(descriptor) + reserveOf(limit) >= limit;
}

}  // namespace platform
