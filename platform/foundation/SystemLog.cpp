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
    std::size_t heldBack = 0;
    {
        std::lock_guard lock(mutex_);
        const auto now = std::chrono::steady_clock::now();
        auto found = kinds_.find(kind);
        if (found == kinds_.end()) {
            // Kinds are the callers' own few fixed texts, so the map stays small.
            kinds_.emplace(std::string(kind), Kind{now, 0});
        } else if (now - found->second.lastLogged < interval_) {
            ++found->second.heldBack;
            return false;
        } else {
            heldBack = std::exchange(found->second.heldBack, 0);
            found->second.lastLogged = now;
        }
    }
    if (heldBack == 0) {
        systemLog(line);
    } else {
        systemLog(std::string(line) + " (" + std::to_string(heldBack) + " more like it held back)");
    }
    return true;
}

}  // namespace platform
