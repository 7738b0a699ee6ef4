/*
 * Holds the object only weakly while waiting, so the check does not keep it alive itself. A
 * pointer that has expired by then ends the check silently; otherwise some owner is still left.
 */
#include "Corvix/querywindow/LeakDetector.h"

#include "Corvix/core/GCDAdditions.h"
#include "Corvix/core/Logger.h"

namespace corvix {

void LeakDetector::check(std::weak_ptr<const void> object, std::string description,
                         std::function<void(const std::string&)> onLeak) {
    GCDAdditions::perform(kDelay, std::nullopt,
                          [object = std::move(object), description = std::move(description), onLeak = std::move(onLeak)] {
                              if (object.expired()) return;
                              LogFunc("•••• Memory Leak! " + description);
                              if (onLeak) onLeak(description);
                          });
}

}  // namespace corvix
