#pragma once
// "Show in File Manager": the items selected in the file manager's window;
// where no file manager answers on the session bus, the folder of each item
// opened with the desktop's default file manager instead. Main thread.

#include "platform/foundation/URL.h"

#include <QUrl>

#include <functional>
#include <string>
#include <vector>

namespace platform {

// The title of the alert that tells the user nothing could be shown.
inline constexpr const char* kRevealFailedTitle = "Could Not Show in File Manager";

// Answers at once; `failed` hears later, on the event loop, a sentence for the
// user when neither the file manager nor the default opener showed anything.
// An empty `failed` leaves a failure untold.
void revealInFileManager(const std::vector<std::string>& paths, std::function<void(const std::string&)> failed);
void revealInFileManager(const std::vector<URL>& items, std::function<void(const std::string&)> failed);

// How a folder is opened with the default file manager: QDesktopServices
// unless replaced (tests). Answers whether it was opened.
std::function<bool(const QUrl&)>& defaultFolderOpener();

}  // namespace platform
