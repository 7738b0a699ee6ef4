#include "Wordsift/ServiceDelegate.h"

#include "Corvix/textextraction/WordsInFileProtocol.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>

namespace wordsift {
namespace {

// Time a request may take beyond the engine's own limit before the watchdog
// ends the process: the engine stops at its next check, which a slow page or
// recognition step may delay.
constexpr platform::Seconds kWatchdogGrace(60);

[[noreturn]] void endAfterFailure(const char* what) {
    std::fprintf(stderr, "wordsift: %s; ending the service\n", what);
    std::fflush(stderr);
    ::_exit(EXIT_FAILURE);
}

}  // namespace

ServiceDelegate::ServiceDelegate(corvix::ExtractionLimits limits, std::size_t readers)
    : limits_(limits), readers_(std::max<std::size_t>(readers, 1)), processes_(readers_),
      watchdog_(limits.timeLimit, kWatchdogGrace, readers_) {}

bool ServiceDelegate::isOurApplication(const platform::xpc::Connection& connection) {
    const auto peer = connection.peerCredentials();
    return peer && peer->uid == ::getuid() && peer->pid == ::getppid();
}

bool ServiceDelegate::shouldAcceptNewConnection(platform::xpc::Connection& connection) {
    if (!isOurApplication(connection)) return false;
    const std::size_t slot = accepted_.fetch_add(1);
    if (slot >= readers_) return false;
    connection.setExportedHandler([this, slot](platform::xpc::Value&& message) {
        watchdog_.requestStarted(slot);
        // A reader that runs out of memory or fails in a way we did not foresee
        // takes the process down, and never answers with a half-made reply;
        // the application starts a fresh service and sends each request that
        // was running again on its own.
        try {
            auto& process = processes_[slot];
            if (!process) process = std::make_unique<corvix::WordsiftProcess>(limits_);
            // Each document of a batch has the time of a request of its own.
            auto result = corvix::exportedInterface(*process, [this, slot] {
                watchdog_.requestEnded(slot);
                watchdog_.requestStarted(slot);
            })(std::move(message));
            watchdog_.requestEnded(slot);
            return result;
        } catch (const std::bad_alloc&) {
            endAfterFailure("out of memory while reading a file");
        } catch (const std::exception& error) {
            endAfterFailure(error.what());
        }
    });
    return true;
}

}  // namespace wordsift
