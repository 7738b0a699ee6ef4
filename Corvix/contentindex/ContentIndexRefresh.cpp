// Asking for a rebuild of an index: one queued build per index at a time, all of
// them on the one build queue, and the period after which an index is due.

#include "Corvix/contentindex/ContentIndex.h"

#include "Corvix/contentindex/ContentIndexErrors.h"
#include "Corvix/contentindex/ContentIndexManager.h"
#include "Corvix/core/DiskInfo.h"
#include "Corvix/core/Logger.h"
#include "platform/foundation/Date.h"

#include <cmath>
#include <ctime>
#include <optional>
#include <tuple>

namespace corvix {

namespace {

std::atomic<bool> refreshesSuspended{false};

// Whether two dates fall on the same day of the local calendar.
bool isSameLocalDay(platform::Date first, platform::Date second) {
    auto day = [](platform::Date date) -> std::optional<std::tuple<int, int, int>> {
        const double seconds = date.timeIntervalSince1970();
        // The distant past and other dates outside years 1 to 9999 are no day to compare.
        if (!(seconds > -62135596800.0 && seconds < 253402300799.0)) return std::nullopt;
        const auto time = static_cast<std::time_t>(std::floor(seconds));
        std::tm local{};
        if (!localtime_r(&time, &local)) return std::nullopt;
        return std::tuple<int, int, int>{local.tm_year, local.tm_mon, local.tm_mday};
    };
    const auto firstDay = day(first);
    return firstDay && firstDay == day(second);
}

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

bool ContentIndex::scheduleRefreshIfNeeded() {
    if (!Preferences::boolean(Preferences::Keys::diskCatalogCaching)) return false;
    if (state() != ContentIndexLMDBState::none) return false;
    using Tag = Preferences::CachingUpdatesTag;
    const Tag timing = updateTiming();
    const platform::Date lastUpdated = documentInfo().lastUpdated;
    const platform::Date now = platform::Date::now();
    bool due = false;
    switch (timing) {
        case Tag::never: return false;
        case Tag::appRestart:
            // Once per run of the program: the first search that uses the index.
            due = !hasBeenUpdated_.exchange(true);
            break;
        case Tag::day: due = !isSameLocalDay(lastUpdated, now); break;
        default: break;
    }
    if (!due) {
        const auto seconds = Preferences::seconds(timing);
        if (!seconds) return false;
        due = std::abs(now.timeIntervalSince(lastUpdated)) > *seconds;
    }
    if (!due) return false;
    refresh(false);
    return true;
}

}  // namespace corvix
