#pragma once
// The service's listener delegate: it serves only the program that started the
// service, and exports a WordsiftProcess on each of its connections. A service
// with several readers has a connection for each, served on a thread of its
// own with an engine of its own: as many requests are read side by side.

#include "Corvix/textextraction/ExtractionLimits.h"
#include "Corvix/textextraction/WordsiftProcess.h"
#include "Wordsift/RequestWatchdog.h"
#include "platform/xpc/Listener.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

namespace wordsift {

class ServiceDelegate final : public platform::xpc::ListenerDelegate {
public:
    explicit ServiceDelegate(corvix::ExtractionLimits limits, std::size_t readers = 1);

    // Accepts the connection only when the kernel's record of its other end (not
    // a process number looked up afterwards) names our parent, running as our
    // user: the program that made the socket pair and started us. Any thread;
    // at most `readers` connections.
    bool shouldAcceptNewConnection(platform::xpc::Connection& connection) override;

    static bool isOurApplication(const platform::xpc::Connection& connection);

private:
    const corvix::ExtractionLimits limits_;
    const std::size_t readers_;
    std::atomic<std::size_t> accepted_{0};
    // One for each connection, made on its thread at its first request; touched
    // only by that thread.
    std::vector<std::unique_ptr<corvix::WordsiftProcess>> processes_;
    RequestWatchdog watchdog_;
};

}  // namespace wordsift
