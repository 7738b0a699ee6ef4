#pragma once
// The Open With menu of a search window: rebuilt each time it opens from the
// applications the desktop associates with the first relevant item's MIME
// type (the default one marked, the others by name, then "Other…"); choosing
// one opens every relevant item with it. A launch that fails is shown, and
// then nothing is recorded as recent and the window stays open.
// Main thread only.

#include "Corvix/querywindow/MenuRows.h"
#include "Corvix/results/UINodeModel.h"
#include "platform/desktop/DesktopEntry.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QMenu;
class QWidget;

namespace corvix {

class OpenWithMenuController : public std::enable_shared_from_this<OpenWithMenuController> {
public:
    static constexpr const char* kDefaultSuffix = " (default)";
    static constexpr const char* kOtherTitle = "Other…";
    static constexpr const char* kChooserTitle = "Choose Application";
    static constexpr const char* kLaunchFailedText = "The files could not be opened with “%1”.";

    std::weak_ptr<UINodeSelectionDelegate> delegate;
    // Called after the files were handed to an application that started.
    std::function<void()> afterOpen;
    // The window over which the chooser and failures are shown.
    QPointer<QWidget> parentWindow;

    // The rows for a default application (if any) and every associated one:
    // default " (default)", separator, the others without the default and
    // without repeats sorted by name regardless of letter case, separator,
    // "Other…". A row's data is the application's desktop file path.
    static std::vector<MenuRow> menuRows(const std::optional<platform::desktop::DesktopEntry>& defaultApplication,
                                         const std::vector<platform::desktop::DesktopEntry>& applications);

    // Keeps `menu` rebuilt before each opening (while this controller lives).
    void attach(QMenu* menu);
    // Rebuilds the menu for the current relevant items (empty without any).
    void menuNeedsUpdate(QMenu& menu);

    // Opens every relevant item with the application of that desktop entry.
    // Answers the failure shown, if any.
    std::optional<std::string> openWithApplication(const platform::desktop::DesktopEntry& application);
    // Opens with the application whose desktop file is at that path (a row's data).
    void openWithApplicationFile(const std::string& desktopFile);
    // Lets the user choose a desktop entry file and opens with it.
    void openWithOtherAction();
};

}  // namespace corvix
