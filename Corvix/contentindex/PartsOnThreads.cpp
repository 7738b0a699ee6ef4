#include "Corvix/contentindex/PartsOnThreads.h"

#include <algorithm>
#include <atomic>
#include <barrier>
#include <exception>
#include <thread>

namespace corvix {

void onThreads(std::size_t parts, const std::function<void(std::size_t part)>& work,
               const std::function<void(std::size_t part)>& notStarted) {
    std::vector<std::exception_ptr> failures(parts);
    const auto run = [&](std::size_t part) {
        try {
            work(part);
        } catch (...) {
            failures[part] = std::current_exception();
        }
    };
    {
        std::vector<std::jthread> helpers;
        helpers.reserve(parts);
        for (std::size_t part = 1; part < parts; ++part) {
            try {
                helpers.emplace_back(run, part);
            } catch (...) {
                // The parts started may wait for the others (in steps): they
                // are told, and part 0 still runs, before the joins below.
                failures[part] = std::current_exception();
                if (notStarted) {
                    for (std::size_t left = part; left < parts; ++left) notStarted(left);
                }
                break;
            }
        }
        if (parts > 0) run(0);
    }  // the helpers are joined here
    for (const auto& failure : failures) {
        if (failure) std::rethrow_exception(failure);
    }
}

void inSteps(std::size_t parts, const std::vector<std::function<void(std::size_t part, std::size_t parts)>>& steps) {
    parts = std::max<std::size_t>(parts, 1);
    std::barrier<> stepDone(static_cast<std::ptrdiff_t>(parts));
    std::atomic<bool> failed{false};
    onThreads(
        parts,
        [&](std::size_t part) {
            std::exception_ptr failure;
            for (const auto& step : steps) {
                // A part that comes to a step after a failure in it leaves it
                // out; after the barrier every part sees the failure.
                if (!failed.load()) {
                    try {
                        step(part, parts);
                    } catch (...) {
                        failure = std::current_exception();
                        failed.store(true);
                    }
                }
                stepDone.arrive_and_wait();
            }
            if (failure) std::rethrow_exception(failure);
        },
        // Told before part 0 has run, so while the first step is not yet over:
        // the part leaves the barrier's count, and no later step runs.
        [&](std::size_t) {
            failed.store(true);
            stepDone.arrive_and_drop();
        });
}

}  // namespace corvix
