#pragma once
// Fills the shell's hooks for the single-file windows (text preview, audio
// player) and the disk-activity window, and the search windows' hand-over of
// their selection to the text preview. Main thread, before launching finishes.

namespace corvix {

void installFileViewHooks();

}  // namespace corvix
