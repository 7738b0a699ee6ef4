/*
 * Runs blocks on the main queue after a delay and lets a newer keyed request replace one still
 * waiting. perform() wraps the block in an operation that a timer hands to the main queue;
 * cancelPreviousThenPerform() cancels the old operation and records the new one in a shared map.
 * One mutex guards that map, and a keyed body takes it to remove its own entry.
 */
#include "Corvix/core/GCDAdditions.h"

#include "Corvix/core/SourceNames.h"
#include "platform/foundation/Timers.h"

#include <algorithm>
#include <cmath>

namespace corvix {
namespace {
constexpr double kLongestDelay = 24 * 3600;

// NaN is tested first because its comparisons are all false and clamp would return it unchanged.
// Otherwise -5 becomes 0 and 100000 becomes 86400.
double clampedDelay(double delay) {
    if (std::isnan(delay)) return 0;
    return std::clamp(delay, 0.0, kLongestDelay);
}
}  // namespace

std::mutex& GCDAdditions::lock() {
    static std::mutex mutex;
    return mutex;
}

std::map<std::string, std::shared_ptr<platform::Operation>>& GCDAdditions::keysAndOperations() {
    static std::map<std::string, std::shared_ptr<platform::Operation>> map;
    return map;
}

std::shared_ptr<platform::Operation> GCDAdditions::perform(double afterDelay, std::optional<std::string> key,
                                                           Block block) {
    // The body refers to its own operation weakly, so the entry can be matched
    // without a cycle.
    auto self = std::make_shared<std::weak_ptr<platform::Operation>>();
    // The weak pointer in self is still empty here, as the operation does not exist yet. It is
    // filled before the timer is set, so the body finds it in place.
    auto operation = platform::BlockOperation::make([block = std::move(block), key, self] {
        // Runs before the mutex is taken, so the block may itself schedule under the same key; the
        // mutex is not recursive.
        block();
        if (!key) return;
        std::lock_guard guard(lock());
        auto& map = keysAndOperations();
        // Only this request's own entry goes; a newer request registered while
        // this one ran stays cancellable.
        if (auto it = map.find(*key); it != map.end() && it->second == self->lock()) map.erase(it);
    });
    *self = operation;

    platform::Timers::shared().scheduleAfter(platform::Seconds(clampedDelay(afterDelay)), [operation] {
        // A request cancelled during its delay ends here and never reaches the main queue.
        if (operation->isCancelled()) return;
        platform::OperationQueue::main().addOperation(operation);
    });
    return operation;
}

std::shared_ptr<platform::Operation> GCDAdditions::cancelPreviousThenPerform(const std::string& key,
                                                                             double afterDelay, Block block) {
    std::lock_guard guard(lock());
    auto& map = keysAndOperations();
    if (auto it = map.find(key); it != map.end()) {
        // The old entry is replaced in the map below whether or not it was cancelled.
        if (!it->second->isFinished() && !it->second->isExecuting()) it->second->cancel();
    }
    // Called with the mutex held. Even with a delay of 0 the finished block must wait for it
    // before looking up its entry, so removal cannot come before the registration below.
    auto operation = perform(afterDelay, key, std::move(block));
    operation->setName(key);
    map[key] = operation;
    return operation;
}

std::shared_ptr<platform::Operation> GCDAdditions::cancelPreviousThenPerform(double afterDelay, Block block,
                                                                             std::source_location location) {
    return cancelPreviousThenPerform(sourceFileName(location.file_name()) + ":" + std::to_string(location.line()),
                                     afterDelay, std::move(block));
}

std::shared_ptr<platform::Operation> GCDAdditions::performBlockAfterTinyDelay(Block block) {
    return perform(0.01, std::nullopt, std::move(block));
}

std::shared_ptr<platform::Operation> GCDAdditions::operationForKey(const std::string& key) {
    std::lock_guard guard(lock());
    auto& map = keysAndOperations();
    auto it = map.find(key);
    return it == map.end() ? nullptr : it->second;
}

}  // namespace corvix
