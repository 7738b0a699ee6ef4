#pragma once
// Delayed blocks on the main queue, optionally under a key so that a newer
// request with the same key replaces an older one that has not run yet
// (debouncing type-ahead search, autocompletion, history recording).

#include "platform/foundation/OperationQueue.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <source_location>
#include <string>

namespace corvix {

class GCDAdditions {
public:
    using Block = std::function<void()>;

    // Runs `block` on the main queue after `afterDelay` seconds (clamped to 0 ...
    // one day; never inside the call). With a key, the key's entry is removed
    // after the block ran, if the entry is still this request. Any thread.
    static std::shared_ptr<platform::Operation> perform(double afterDelay, std::optional<std::string> key, Block block);

    // Cancels the pending request under `key` (one already running is left to
    // finish), then schedules this one under the key. Any thread.
    static std::shared_ptr<platform::Operation> cancelPreviousThenPerform(const std::string& key, double afterDelay,
                                                                          Block block);

    // The same, keyed by the call site: "<file name>:<line>".
    static std::shared_ptr<platform::Operation> cancelPreviousThenPerform(
        double afterDelay, Block block, std::source_location location = std::source_location::current());

    // perform() after 0.01 seconds, without a key.
    static std::shared_ptr<platform::Operation> performBlockAfterTinyDelay(Block block);

    // The operation registered under a key, for tests.
    static std::shared_ptr<platform::Operation> operationForKey(const std::string& key);

private:
    static std::mutex& lock();
    static std::map<std::string, std::shared_ptr<platform::Operation>>& keysAndOperations();
};

}  // namespace corvix
