// Asking for a rebuild of an index: one queued build per index at a time, all of
// them on the one build queue, and the period after which an index is due.

#include "Corvix/contentindex/ContentIndex.h"

#include "Corvix/contentindex/ContentIndexErrors.h"
#include "Corvix/contentindex/ContentIndexManager.h"
#include "Corvix/core/DiskInfo.h"
#include "Corvix/core/Logger.h"

namespace corvix {

namespace {

std::atomic<bool> refreshesSuspended{false};

}  // namespace

void ContentIndex::setRefreshesSuspended(bool suspended) { refreshesSuspended.store(suspended); }

bool ContentIndex::refreshesAreSuspended() { return refreshesSuspended.load(); }

void ContentIndex::refresh(bool userInitiated) {
    const auto self = weak_from_this().lock();
    if (!self) {
        LogFunc("An index that is not shared cannot be refreshed: " + id_.uuidString());
        return;
    }
    const bool queued = state_.access([&](ContentIndexLMDBState& state) {
        // Tested under the state's lock, which cancelAll() takes to read the state:
        // a refresh either sees the program quitting or is seen and cancelled.
        if (state != ContentIndexLMDBState::none || refreshesSuspended.load()) return false;
        state = ContentIndexLMDBState::waitingToBuild;
        // A cancel belongs to the build it was meant for: a new request starts clean.
        shouldCancel_.store(false);
        return true;
    });
    if (!queued) return;
    indexBuildQueue().addOperation([self, userInitiated] { self->runRefresh(userInitiated); });
}

void ContentIndex::runRefresh(bool userInitiated) {
    const auto target = targetURL();
    if (shouldCancel() || !target || !isTargetMounted()) {
        setState(ContentIndexLMDBState::none);
    } else {
        resolveTargetBookmarkForSandbox(userInitiated);
        DiskInfoManager::postRebuildLocationPopupNotification();
        try {
            build({targetURL().value_or(*target)}, userInitiated, documentInfo().lastIndexMode);
        } catch (const std::exception& failure) {
            showErrorAlertUnlessCancelled(errorFromException(failure));
        }
        DiskInfoManager::postRebuildLocationPopupNotification();
    }
    // Through the main queue: the shared list is made and changed there only.
    platform::OperationQueue::main().addOperation([] { ContentIndexManager::shared().performNextTimedIndexRefresh(); });
}

Preferences::CachingUpdatesTag ContentIndex::updateTiming() const {
    const auto own = updatesEvery();
    if (own != Preferences::CachingUpdatesTag::defaultTiming) return own;
    const auto global = Preferences::cachingUpdatesTag(Preferences::integer(Preferences::Keys::updateCachesEvery));
    // The global setting must name a period: a value that names none (or names the
    // default itself) would leave the index without one.
    if (!global || *global == Preferences::CachingUpdatesTag::defaultTiming) return Preferences::CachingUpdatesTag::week;
    return *global;
}

}  // namespace corvix
