/*
 * Sends messages to standard error or to a replacement sink, with one process-wide mutex guarding
 * both the choice of sink and each write. The throttle keeps a limiter per kind and forwards to
 * systemLog only what that limiter lets through.
 */
#include "platform/foundation/SystemLog.h"

#include <cstdio>
#include <mutex>
#include <utility>

namespace platform {
namespace {
std::mutex& sinkMutex() {
    static std::mutex mutex;
    return mutex;
}
std::function<void(const std::string&)>& sink() {
    static std::function<void(const std::string&)> current;
    return current;
}
}  // namespace

void systemLog(std::string_view message) {
    std::lock_guard lock(sinkMutex());
    if (sink()) {
        // The sink runs with the mutex held, so it must not call systemLog or replace the sink
        // itself.
        sink()(std::string(message));
        return;
    }
    std::fprintf(stderr, "Quorvel: %.*s\n", static_cast<int>(message.size()), message.data());
}

void setSystemLogSink(std::function<void(const std::string&)> newSink) {
    std::lock_guard lock(sinkMutex());
    sink() = std::move(newSink);
}

bool SystemLogThrottle::log(std::string_view kind, std::string_view line) {
    LogThrottle* throttle = nullptr;
    {
        std::lock_guard lock(mutex_);
        auto found = kinds_.find(kind);
        if (found == kinds_.end()) {
            // Kinds are the callers' own fixed texts (never a peer's), so the map stays small.
            found = kinds_.emplace(std::string(kind), std::make_unique<LogThrottle>(1, Seconds(interval_))).first;
        }
        throttle = found->second.get();
    }
    // The pointer stays valid after the lock is released: entries are never erased, and each
    // limiter sits behind a unique_ptr.
    auto passed = throttle->pass(std::string(line), Clock::now());
    if (!passed) return false;
    systemLog(*passed);
    return true;
}

}  // namespace platform
