#pragma once
// SIGTERM, SIGINT and SIGHUP (the session ending, Ctrl+C in a terminal) as a
// call on the GUI thread, so that the program ends through its own termination
// steps. The signal handler only writes a byte to a pipe. GUI thread.

#include <functional>

namespace platform {

// Installs the handlers; `handler` runs on the GUI thread for each signal.
// Requires a QCoreApplication. Call once.
void onTerminationSignal(std::function<void()> handler);

}  // namespace platform
