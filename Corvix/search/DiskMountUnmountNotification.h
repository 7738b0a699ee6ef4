#pragma once
// Calls a closure whenever a volume is mounted or unmounted.

#include "platform/foundation/NotificationCenter.h"

#include <functional>

namespace corvix {

struct DiskMountUnmountNotification {
    // Both observers of one closure; destroying it (with its owner) ends the calls,
    // so a closure never outlives what it captured.
    struct Registration {
        platform::ObserverRegistration unmount;
        platform::ObserverRegistration mount;
    };

    // Calls `update` on the main thread after every unmount and every mount the
    // volume list hears of, until the registration is destroyed. Starts watching the
    // mount table if nothing did yet. Any thread; each call registers one more closure.
    [[nodiscard]] static Registration onNotification(std::function<void()> update);
};

}  // namespace corvix
