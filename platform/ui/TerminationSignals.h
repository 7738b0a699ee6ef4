#pragma once
// SIGTERM, SIGINT and SIGHUP (the session ending, Ctrl+C in a terminal) as a
// call on the GUI thread, so that the program ends through its own termination
// steps. The signal handler only writes a byte to a pipe.

#include <functional>

namespace platform {

// From now on the signals no longer end the process at once: each waits for the
// handler that onTerminationSignal() installs, so one that comes while the
// program is still starting is not lost. Needs no QCoreApplication. Main thread;
// calling it again does nothing.
void catchTerminationSignals();

// Gives the signals back their default action, for a process that turns out not
// to need its termination steps; one caught meanwhile takes effect now.
void releaseTerminationSignals();

// Catches the signals (if not yet) and runs `handler` on the GUI thread for each,
// including one caught before this call. Requires a QCoreApplication. Call once.
void onTerminationSignal(std::function<void()> handler);

}  // namespace platform
