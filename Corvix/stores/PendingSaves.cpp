#include "Corvix/stores/PendingSaves.h"

#include "Corvix/stores/GroupStore.h"
#include "Corvix/stores/Statistics.h"
#include "platform/foundation/UserDefaults.h"

namespace corvix {

void waitForPendingStoreSaves() {
    // The group store is not created here only to be waited for.
    if (GroupStore::defaultStoreExists()) GroupStore::defaultStore().waitForPendingSaves();
    if (QueryStatisticsController::sharedExists()) QueryStatisticsController::shared().waitForPendingSaves();
    platform::UserDefaults::standard().synchronize();
}

}  // namespace corvix
