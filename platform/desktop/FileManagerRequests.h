#pragma once
// Requests to the desktop's file manager over the session bus
// (org.freedesktop.FileManager1): show items selected in their folder, show
// their properties window. The calls never wait: the answer comes to `done` on
// the calling thread's event loop (the GUI thread's for the program), with an
// empty text when the file manager took the request, else why it did not (no
// file manager on the bus, no session bus, an error reply).
// The items travel as URI arguments of the call, never as command text.

#include <QStringList>

#include <functional>
#include <string>
#include <vector>

namespace platform::desktop {

using FileManagerDone = std::function<void(const std::string& failure)>;

// ShowItems: the items selected in the file manager's window(s).
void showItemsInFileManager(const std::vector<std::string>& paths, FileManagerDone done);
// ShowItemProperties: the file manager's properties window for the items.
void showItemPropertiesInFileManager(const std::vector<std::string>& paths, FileManagerDone done);

}  // namespace platform::desktop
