#pragma once
// The Sharing menus of a search window (the submenu of the selection commands
// and the toolbar's menu): rebuilt each time one opens, for the first
// relevant item only. "Email…" hands it to the desktop's mail program as an
// attachment (xdg-email, offered only when installed); "Copy File" puts it on
// the clipboard as a file, so a file manager or another program can paste it.
// Main thread only.

#include "Corvix/querywindow/MenuRows.h"
#include "Corvix/results/UINodeModel.h"

#include <QPointer>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QMenu;
class QWidget;

namespace corvix {

class SharingMenuController : public std::enable_shared_from_this<SharingMenuController> {
public:
    static constexpr const char* kEmailTitle = "Email…";
    static constexpr const char* kCopyFileTitle = "Copy File";
    static constexpr const char* kEmailFailedText = "“%1” could not be handed to the mail program.";
    static constexpr const char* kMailProgram = "xdg-email";

    enum class Target { email, copyFile };

    std::weak_ptr<UINodeSelectionDelegate> delegate;
    QPointer<QWidget> parentWindow;

    // The rows for a window with or without a relevant item, with or without
    // the mail program; a row's data is its Target.
    static std::vector<MenuRow> menuRows(bool hasItem, bool mailProgramInstalled);

    // Keeps `menu` rebuilt before each opening (while this controller lives).
    void attach(QMenu* menu);
    void menuNeedsUpdate(QMenu& menu);

    // Shares the first relevant item with the target; answers the failure shown, if any.
    std::optional<std::string> share(Target target);
};

// Puts files on the clipboard as files: their URLs, and the form GNOME-style
// file managers paste from.
void copyFilesToClipboard(const std::vector<std::string>& paths);

}  // namespace corvix
