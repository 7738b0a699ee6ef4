#pragma once
// A delayed check that an object was freed: 5 seconds after the call, on the
// main queue, logs "•••• Memory Leak! " and the description when the object is
// still alive. Main thread.

#include <functional>
#include <memory>
#include <string>

namespace corvix {

struct LeakDetector {
    static constexpr double kDelay = 5.0;
    // `onLeak`, when given, is also called with the description (tests).
    static void check(std::weak_ptr<const void> object, std::string description,
                      std::function<void(const std::string&)> onLeak = {});
};

}  // namespace corvix
