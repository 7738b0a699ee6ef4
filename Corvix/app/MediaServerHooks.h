#pragma once
// Fills the shell's media-server hooks with the program's one media server:
// started at launch (it decides from the settings whether it runs) and shut
// down at termination. Main thread, once at launch.

namespace corvix {

void installMediaServerHooks();

}  // namespace corvix
