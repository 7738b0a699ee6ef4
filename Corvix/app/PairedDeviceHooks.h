#pragma once
// Fills the General pane's paired-device hooks with the keychain: whether any
// device is paired, and forgetting them all. Main thread, once at launch.

namespace corvix {

void installPairedDeviceHooks();

}  // namespace corvix
