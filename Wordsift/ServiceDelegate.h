#pragma once
// The service's listener delegate: it serves only the program that started the
// service, and exports one WordsiftProcess on that connection.

#include "Corvix/textextraction/ExtractionLimits.h"
#include "Corvix/textextraction/WordsiftProcess.h"
#include "Wordsift/RequestWatchdog.h"
#include "platform/xpc/Listener.h"

#include <memory>

namespace wordsift {

class ServiceDelegate final : public platform::xpc::ListenerDelegate {
public:
    explicit ServiceDelegate(corvix::ExtractionLimits limits);

    // Accepts the connection only when the kernel's record of its other end (not
    // a process number looked up afterwards) names our parent, running as our
    // user: the program that made the socket pair and started us.
    bool shouldAcceptNewConnection(platform::xpc::Connection& connection) override;

    static bool isOurApplication(const platform::xpc::Connection& connection);

private:
    const corvix::ExtractionLimits limits_;
    std::unique_ptr<corvix::WordsiftProcess> process_;
    RequestWatchdog watchdog_;
};

}  // namespace wordsift
