#include "Corvix/search/DiskMountUnmountNotification.h"

#include "Corvix/core/DiskInfo.h"

namespace corvix {

DiskMountUnmountNotification::Registration DiskMountUnmountNotification::onNotification(std::function<void()> update) {
    DiskInfoManager::shared();  // its mount watcher is what reports
    auto& center = platform::NotificationCenter::defaultCenter();
    auto call = [update = std::move(update)](const platform::Notification&) { update(); };
    Registration registration;
    // The manager posts on the main thread: without a queue the closure runs there, inside the post.
    registration.unmount = platform::ObserverRegistration(
        center, center.addObserver(DiskInfoManager::kVolumeDidUnmountNotification, nullptr, nullptr, call));
    registration.mount = platform::ObserverRegistration(
        center, center.addObserver(DiskInfoManager::kVolumeDidMountNotification, nullptr, nullptr, std::move(call)));
    return registration;
}

}  // namespace corvix
