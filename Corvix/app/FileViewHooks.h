#pragma once
// Fills the shell's hooks for the single-file windows (text preview, audio
// player) and the disk-activity window, and the search windows' hand-over of
// their selection to the text preview. Main thread, before launching finishes.

namespace corvix {

void installFileViewHooks();

// The end of the run, after the search and folder windows are gone: the text
// preview, the accessories (the audio player), the disk-activity window and
// the preview panel go while the application object still exists. Left to the
// end of the process, they would be destroyed after it, or never, with their
// players, streams and reads still running while the program's statics go.
void releaseFileViewWindows();

}  // namespace corvix
