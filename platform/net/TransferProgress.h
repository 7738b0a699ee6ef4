#pragma once
// The progress of one file transfer: the total announced, the bytes done so
// far, and a cancel mark the sending loop looks at before each chunk. Any
// thread.

#include <atomic>
#include <cstdint>

namespace platform::net {

class TransferProgress {
public:
    explicit TransferProgress(std::int64_t totalUnitCount) : total_(totalUnitCount) {}

    std::int64_t totalUnitCount() const { return total_; }
    std::int64_t completedUnitCount() const { return completed_.load(std::memory_order_relaxed); }
    void addCompleted(std::int64_t count) { completed_.fetch_add(count, std::memory_order_relaxed); }

    // Asks the transfer to stop; a sending transfer then ends with
    // "User Canceled." before its next chunk.
    void cancel() { cancelled_.store(true, std::memory_order_relaxed); }
    bool isCancelled() const { return cancelled_.load(std::memory_order_relaxed); }

private:
    const std::int64_t total_;
    std::atomic<std::int64_t> completed_{0};
    std::atomic<bool> cancelled_{false};
};

}  // namespace platform::net
