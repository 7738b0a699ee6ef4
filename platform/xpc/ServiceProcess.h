#pragma once
// A service program started on demand by the application, with its
// connections: the application makes a socket pair for each, starts the
// program with one end of the first as its descriptor kConnectionDescriptor
// (an argument vector, never a shell) and keeps the other ends. No socket has a name, so only the program that started the service
// can talk to it. Ending the object ends and reaps the process.

#include "platform/foundation/Clock.h"
#include "platform/xpc/Connection.h"

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace platform::xpc {

class ServiceProcess {
public:
    // The service's end of the connection, in the service.
    static constexpr int kConnectionDescriptor = 3;
    // Where inheritedDescriptors[i] appears in the service.
    static constexpr int childDescriptor(std::size_t index) { return kConnectionDescriptor + 1 + static_cast<int>(index); }

    struct Launch {
        std::string executable;              // an absolute path
        std::vector<std::string> arguments;  // after the program name
        // Descriptors of this process the service gets as well (not taken over).
        std::vector<int> inheritedDescriptors;
        // The longest message this side accepts from the service.
        std::size_t maxIncomingBytes = std::size_t(16) << 20;
        // Connections to the service: the first at kConnectionDescriptor, the
        // others at moreConnectionsDescriptor() and the numbers after it.
        std::size_t connections = 1;
    };
    // Where the service finds its second connection, with `inheritedCount`
    // inherited descriptors.
    static constexpr int moreConnectionsDescriptor(std::size_t inheritedCount) { return childDescriptor(inheritedCount); }

    // Starts the service. Its standard input reads /dev/null, its standard output
    // and error are ours, and every descriptor but those named above is closed in
    // it. None, with the reason in `whyNot`, when it cannot be started. Any thread.
    static std::unique_ptr<ServiceProcess> launch(const Launch& launch, std::string* whyNot = nullptr);

    // end(0): the process is killed at once if it still runs, and reaped.
    ~ServiceProcess();
    ServiceProcess(const ServiceProcess&) = delete;
    ServiceProcess& operator=(const ServiceProcess&) = delete;

    // Connection `index`, below connectionCount(); 0 is the first.
    Connection& connection(std::size_t index = 0) { return *connections_.at(index); }
    std::size_t connectionCount() const { return connections_.size(); }
    pid_t pid() const { return pid_; }

    // Invalidates the connections (the service sees their ends close), waits up to
    // `grace` for the process to exit by itself, then kills it, and reaps it.
    // Answers the wait status. Blocks for at most about `grace`; calling it again
    // answers the same status.
    int end(Seconds grace);
    // Waits up to `timeout` for the process to exit by itself and reaps it; true
    // when it did (end() then answers its wait status at once).
    bool waitForExit(Seconds timeout);

private:
    ServiceProcess(pid_t pid, int processDescriptor, std::vector<std::unique_ptr<Connection>> connections);

    const pid_t pid_;
    const int processDescriptor_;  // pidfd, or -1 where the kernel has none
    std::vector<std::unique_ptr<Connection>> connections_;
    bool reaped_ = false;
    int status_ = 0;
};

}  // namespace platform::xpc
