// The daily timed pass over all indexes, the questions whether any is being
// built, and cancelling every build when the program quits.

#include "Corvix/contentindex/ContentIndexManager.h"

#include "Corvix/core/GCDAdditions.h"
#include "Corvix/core/Logger.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Timers.h"
#include "platform/foundation/UserDefaults.h"

#include <cmath>
#include <ctime>
#include <memory>
#include <mutex>

namespace corvix {

namespace {

platform::UserDefaults& defaults() { return platform::UserDefaults::standard(); }

// The hour and minute of a date in local time.
std::pair<int, int> localHourAndMinute(const platform::Date& date) {
    const auto seconds = static_cast<std::time_t>(std::floor(date.timeIntervalSince1970()));
    std::tm local{};
    ::localtime_r(&seconds, &local);
    return {local.tm_hour, local.tm_min};
}

std::string withoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// The repeating timer of the pass: each tick schedules the next one 50 seconds
// after its own deadline, so the ticks keep their pace however late one runs.
struct RefreshTimer {
    std::mutex mutex;
    bool running = false;
    std::uint64_t generation = 0;  // a stopped timer's pending tick does nothing
    platform::Timers::TimerId pending = 0;

    static RefreshTimer& shared() {
        static RefreshTimer* const timer = new RefreshTimer;  // ticks may fire during exit
        return *timer;
    }

    void scheduleLocked(platform::MonotonicTime deadline, std::uint64_t forGeneration) {
        pending = platform::Timers::shared().schedule(deadline, [this, deadline, forGeneration] {
            {
                std::lock_guard hold(mutex);
                if (!running || generation != forGeneration) return;
                scheduleLocked(deadline + std::chrono::duration_cast<platform::MonotonicTime::duration>(
                                              platform::Seconds(ContentIndexManager::kRefreshTimerInterval)),
                               forGeneration);
            }
            platform::OperationQueue::main().addOperation([] {
                auto& manager = ContentIndexManager::shared();
                manager.startScheduldedRefreshIfNeeded();
                manager.performNextTimedIndexRefresh();
            });
        });
    }
};

}  // namespace

void ContentIndexManager::startRefreshTimer() {
    auto& timer = RefreshTimer::shared();
    std::lock_guard hold(timer.mutex);
    if (timer.running) return;
    timer.running = true;
    timer.scheduleLocked(platform::Clock::now() + std::chrono::duration_cast<platform::MonotonicTime::duration>(
                                                      platform::Seconds(kRefreshTimerInterval)),
                         ++timer.generation);
}

void ContentIndexManager::stopRefreshTimer() {
    auto& timer = RefreshTimer::shared();
    std::lock_guard hold(timer.mutex);
    timer.running = false;
    ++timer.generation;
    platform::Timers::shared().cancel(timer.pending);
}

void ContentIndexManager::startScheduldedRefreshIfNeeded() {
    if (!defaults().boolForKey(kTimeUpdatesEnabledKey)) return;
    if (timedRefreshCurrentIndex_ || !timedRefreshIndexes_.empty()) return;  // a pass is under way
    const platform::Date now = platform::Date::now();
    if (const auto last = defaults().dateForKey(kUpdateLastTimeKey); last && now.timeIntervalSince(*last) <= kPassRestartGuard) {
        return;  // a second tick within the same minute
    }
    const auto time = defaults().dateForKey(kUpdateTimeKey);
    if (!time) return;
    if (localHourAndMinute(*time) != localHourAndMinute(now)) return;

    defaults().set(kUpdateLastTimeKey, now);
    timedRefreshIndexes_.clear();
    for (const auto& index : indexes()) {
        // An index meant never to be refreshed, or one without a folder to walk,
        // sits the pass out.
        if (!index->targetURL() || index->updateTiming() == Preferences::CachingUpdatesTag::never) continue;
        timedRefreshIndexes_.push_back(index);
    }
    LogFunc("Timed refresh of " + std::to_string(timedRefreshIndexes_.size()) + " indexes");
}

void ContentIndexManager::performNextTimedIndexRefresh() {
    platform::OperationQueue::main().addOperation([this] {
        if (timedRefreshCurrentIndex_) {
            if (timedRefreshCurrentIndex_->state() != ContentIndexLMDBState::none) return;  // still waiting or building
            const auto finished = std::move(timedRefreshCurrentIndex_);
            timedRefreshCurrentIndex_.reset();
            if (finished->shouldCancel()) timedRefreshIndexes_.clear();  // a cancel ends the whole pass
        }
        if (timedRefreshIndexes_.empty()) return;
        timedRefreshCurrentIndex_ = timedRefreshIndexes_.front();
        timedRefreshIndexes_.erase(timedRefreshIndexes_.begin());
        timedRefreshCurrentIndex_->refresh(false);
    });
}

bool ContentIndexManager::isIndexing() const {
    for (const auto& index : indexes()) {
        if (index->state() != ContentIndexLMDBState::none) return true;
    }
    return false;
}

bool ContentIndexManager::isIndexing(const platform::URL& diskURL) const {
    const std::string wanted = withoutTrailingSlash(diskURL.path());
    for (const auto& index : indexes()) {
        const auto target = index->targetURL();
        if (target && withoutTrailingSlash(target->path()) == wanted && index->state() != ContentIndexLMDBState::none) {
            return true;
        }
    }
    return false;
}

void ContentIndexManager::cancelAll() {
    timedRefreshCurrentIndex_.reset();
    timedRefreshIndexes_.clear();
    for (const auto& index : indexes()) {
        if (index->state() != ContentIndexLMDBState::none) index->cancel();
    }
}

void ContentIndexManager::cancelAllAndAwaitTermination(std::function<void()> reply) {
    ContentIndex::setRefreshesSuspended(true);
    cancelAll();
    const auto deadline = platform::Clock::now() + std::chrono::duration_cast<platform::MonotonicTime::duration>(
                                                       platform::Seconds(kTerminationWaitLimit));
    // Checks on the main queue, every 0.1 seconds, without blocking it.
    auto check = std::make_shared<std::function<void()>>();
    *check = [this, deadline, reply = std::move(reply), weakCheck = std::weak_ptr(check)] {
        if (isIndexing() && platform::Clock::now() < deadline) {
            if (auto again = weakCheck.lock()) GCDAdditions::perform(kTerminationPollInterval, std::nullopt, [again] { (*again)(); });
            return;
        }
        if (isIndexing()) LogFunc("An index is still being built; quitting anyway.");
        if (reply) reply();
    };
    platform::OperationQueue::main().addOperation([check] { (*check)(); });
}

}  // namespace corvix
