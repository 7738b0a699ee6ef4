#pragma once
// The Sharing menus of a search window (the submenu of the selection commands
// and the toolbar's menu): rebuilt each time one opens, for the first
// relevant item only. "Email…" hands it to the desktop's mail program as an
// attachment (xdg-email), or says there is none; "Copy File" puts it on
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
    static constexpr const char* kNoMailClientText = "There is no mail program on this computer.";
    static constexpr const char* kNoMailClientInformative =
        "Quorvel hands a file to the mail program set for mailto: links (through xdg-email). Install or choose a "
        "mail program in the desktop's settings, or use Copy File and attach the file yourself.";

    enum class Target { email, copyFile };

    std::weak_ptr<UINodeSelectionDelegate> delegate;
    QPointer<QWidget> parentWindow;

    // The rows for a window with or without a relevant item; a row's data is
    // its Target. "Email…" is there without a mail program too: choosing it
    // then says so.
    static std::vector<MenuRow> menuRows(bool hasItem);
    // Whether a mail program would take a file: xdg-email is installed and an
    // application handles mailto: links.
    static bool mailClientAvailable();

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
