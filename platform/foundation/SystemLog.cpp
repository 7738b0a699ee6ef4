#include "platform/foundation/SystemLog.h"

#include <cstdio>
#include <mutex>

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

}  // namespace platform
