#include "Wordsift/ServiceDelegate.h"

#include "Corvix/textextraction/WordsInFileProtocol.h"

#include <unistd.h>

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

ServiceDelegate::ServiceDelegate(corvix::ExtractionLimits limits)
    : limits_(limits), watchdog_(limits.timeLimit, kWatchdogGrace) {}

bool ServiceDelegate::isOurApplication(const platform::xpc::Connection& connection) {
    const auto peer = connection.peerCredentials();
    return peer && peer->uid == ::getuid() && peer->pid == ::getppid();
}

bool ServiceDelegate::shouldAcceptNewConnection(platform::xpc::Connection& connection) {
    if (!isOurApplication(connection)) return false;
    process_ = std::make_unique<corvix::WordsiftProcess>(limits_);
    auto exported = corvix::exportedInterface(*process_);
    connection.setExportedHandler([this, exported = std::move(exported)](platform::xpc::Value&& message) {
        watchdog_.requestStarted();
        // A reader that runs out of memory or fails in a way we did not foresee
        // takes the process down with this one request, and never answers with
        // a half-made reply; the application starts a fresh service.
        try {
            auto result = exported(std::move(message));
            watchdog_.requestEnded();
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
