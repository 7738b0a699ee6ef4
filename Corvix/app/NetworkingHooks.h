#pragma once
// Fills the shell's networking hooks with the remote-search server: its
// start-up at launch, ending every accepted connection, and the listener's
// state for the General pane. Main thread, once at launch.

namespace corvix {

void installNetworkingHooks();

}  // namespace corvix
