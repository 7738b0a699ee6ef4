/*
 * Connects the shell's hooks to the preview, timeline and audio player classes, and tears such
 * windows down at the end of the run. Filling the hooks builds no window; each lambda reaches its
 * class only when called.
 */
#include "Corvix/app/FileViewHooks.h"

#include "Corvix/app/AccessoriesWC.h"
#include "Corvix/app/ShellHooks.h"
#include "Corvix/app/TimelineWC.h"
#include "Corvix/fileviews/AudioPlayerVC.h"
#include "Corvix/fileviews/PreviewWindowController.h"
#include "Corvix/querywindow/ShellWindowOpeners.h"
#include "Corvix/results/views/PreviewPanel.h"

namespace corvix {

void installFileViewHooks() {
    auto& hooks = ShellHooks::shared();
    hooks.showTextPreview = [] { PreviewWindowController::show(); };
    hooks.showTimeline = [] { TimelineWC::showTimelineWindow(); };
    hooks.makeAudioPlayer = []() -> QWidget* { return new AudioPlayerVC; };
    ShellWindowOpeners::shared().followSelectionInTextPreview = [](const platform::URL& file,
                                                                   const std::vector<std::string>& words) {
        // shared() can be null, in which case a changed selection opens no preview.
        if (auto* preview = PreviewWindowController::shared()) preview->show(file, words);
    };
}

void releaseFileViewWindows() {
    TimelineWC::releaseSharedTimelineWindow();
    // Deleting a null pointer does nothing, so a run without a preview needs no check.
    delete PreviewWindowController::shared();
    AccessoriesWC::releaseShared();
    PreviewPanel::releaseShared();
}

}  // namespace corvix
