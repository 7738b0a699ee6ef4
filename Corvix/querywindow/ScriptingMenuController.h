#pragma once
// The Scripts menu of a window: "Open Scripts Folder" (in the file manager),
// "Scripts Help", then one item per script of the scripts folder, listed
// afresh each time the menu opens. Scripts meant for paired devices (".remote."
// in the name) are not offered. Choosing a script runs it on the window's
// relevant items, and a moment later has the window check those items again,
// since the script may have renamed, moved or changed them. The runner shows
// failures and output. Main thread only.

#include "Corvix/querywindow/MenuRows.h"
#include "Corvix/results/UINodeModel.h"

#include <QPointer>
#include <QUrl>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QMenu;
class QWidget;

namespace corvix {

class Scripter;

class ScriptingMenuController : public std::enable_shared_from_this<ScriptingMenuController> {
public:
    static constexpr const char* kOpenScriptsFolderTitle = "Open Scripts Folder";
    static constexpr const char* kScriptsHelpTitle = "Scripts Help";
    static constexpr const char* kOpenFolderFailedText = "The scripts folder could not be opened.";
    // How long after a script starts its items are checked again, in seconds.
    static constexpr double kRefreshDelay = 1.0;

    enum class HeadItem { openScriptsFolder = 1, scriptsHelp = 2 };

    // Has the shared runner show failures in an alert and output in the log
    // (the log window opens for error output). Once is enough; any window
    // with a Scripts menu calls it.
    static void installScriptPresenters();

    // Over `scripter` (tests); the program uses Scripter::shared().
    ScriptingMenuController();
    explicit ScriptingMenuController(Scripter& scripter);

    std::weak_ptr<UINodeSelectionDelegate> delegate;
    QPointer<QWidget> parentWindow;
    // How folders are opened in the file manager; true when one answered.
    std::function<bool(const QUrl&)> openURL;

    // The rows for these scripts: the head, then a row per script not meant
    // for paired devices (its data the script's path), enabled only with
    // relevant items; then a disabled row per AppleScript file, saying it
    // cannot run here; when the folder is refused, one disabled row saying why.
    static std::vector<MenuRow> menuRows(const std::vector<std::filesystem::path>& scripts, bool hasItems,
                                         const std::optional<std::string>& folderRefusal, bool helpAvailable,
                                         const std::vector<std::filesystem::path>& appleScripts = {});

    // Keeps `menu` rebuilt before each opening (while this controller lives).
    void attach(QMenu* menu);
    void menuNeedsUpdate(QMenu& menu);

    // Runs the script on the relevant items; nothing without any.
    void runScript(const std::filesystem::path& script);
    // Opens the scripts folder in the file manager; a failure is shown.
    void openScriptsFolder();

private:
    void chosen(const QVariant& data);
    Scripter& scripter_;
};

}  // namespace corvix
