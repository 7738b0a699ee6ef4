#pragma once
// Remembers a window's frame between launches under an autosave name, in the
// user defaults. GUI thread.

#include <QWidget>

#include <string>

namespace platform {

// Stores the window's geometry under `autosaveName`.
void saveWindowFrame(const QWidget& window, const std::string& autosaveName);
// Applies the geometry stored under `autosaveName`; false (window unchanged)
// when none is stored or it cannot be applied.
bool restoreWindowFrame(QWidget& window, const std::string& autosaveName);

}  // namespace platform
