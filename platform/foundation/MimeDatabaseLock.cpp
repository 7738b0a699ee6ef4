#include "platform/foundation/MimeDatabaseLock.h"

namespace platform {

std::unique_lock<std::mutex> lockMimeDatabase() {
    static std::mutex& lock = *new std::mutex;  // never destroyed: lookups may run while statics go
    return std::unique_lock(lock);
}

}  // namespace platform
