#include "tools/QuickExit.h"

#include "platform/foundation/UserDefaults.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <vector>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QUORVEL_EXIT_THROUGH_TEARDOWN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QUORVEL_EXIT_THROUGH_TEARDOWN 1
#endif
#endif

namespace quorvel::tools {

bool exitsThroughTeardown() {
#ifdef QUORVEL_EXIT_THROUGH_TEARDOWN
    return true;
#else
    return false;
#endif
}

void keepForTheExit(std::shared_ptr<const void> kept) {
#ifdef QUORVEL_EXIT_THROUGH_TEARDOWN
    kept.reset();
#else
    // Never freed: the process ends with it. (An index's store comes from
    // whichever thread closes it.)
    static auto* const holding = new std::mutex();
    static auto* const held = new std::vector<std::shared_ptr<const void>>();
    const std::lock_guard hold(*holding);
    held->push_back(std::move(kept));
#endif
}

int endProcess(int code) {
    // The settings' writer runs on a thread of its own, which _Exit does not wait for.
    platform::UserDefaults::synchronizeStandard();
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
#ifdef QUORVEL_EXIT_THROUGH_TEARDOWN
    return code;
#else
    std::_Exit(code);
#endif
}

}  // namespace quorvel::tools
