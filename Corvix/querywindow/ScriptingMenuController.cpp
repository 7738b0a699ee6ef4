/*
 * Builds the Scripts menu and carries out what is chosen in it. On opening, menuNeedsUpdate()
 * reloads the scripts and turns them into rows; a chosen row's data comes back to chosen(), where
 * a string is a script path and a number is one of the head items. Files to run on come from the
 * delegate, asked once to enable the rows and again when a script runs. The delegate is held
 * weakly, so a window that has gone away leaves the script rows disabled and a run without effect.
 */
#include "Corvix/querywindow/ScriptingMenuController.h"

#include "Corvix/app/AvailableHelpFileNames.h"
#include "Corvix/core/GCDAdditions.h"
#include "Corvix/core/Logger.h"
#include "Corvix/querywindow/ShellWindowOpeners.h"
#include "Corvix/querywindow/ShortcutNotice.h"
#include "Corvix/scripts/Scripter.h"
#include "platform/ui/Alert.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMenu>

namespace corvix {

// The presenters are set on the shared runner, not on a controller, so one installation serves all
// windows. The parent of a failure alert is the window active when the script fails. Output is
// dropped while no log opener is set.
void ScriptingMenuController::installScriptPresenters() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    Scripter::shared().setFailurePresenter([](const std::string& name, const std::string& message) {
        notifyScriptFailed(name, message, QApplication::activeWindow());
    });
    Scripter::shared().setOutputPresenter([](const std::string&, const std::string& text) {
        if (const auto& showInLog = ShellWindowOpeners::shared().showInLog) showInLog(text);
    });
}

ScriptingMenuController::ScriptingMenuController() : ScriptingMenuController(Scripter::shared()) {
    installScriptPresenters();
}

// This constructor leaves the runner's presenters alone; only the default one installs them.
// openURL starts as the desktop's handler and can be replaced by the caller.
ScriptingMenuController::ScriptingMenuController(Scripter& scripter)
    : openURL([](const QUrl& url) { return QDesktopServices::openUrl(url); }), scripter_(scripter) {}

// Uses only its arguments, so it needs no controller or menu. Script rows carry the path as a
// string and head rows a number, the difference chosen() relies on.
std::vector<MenuRow> ScriptingMenuController::menuRows(const std::vector<std::filesystem::path>& scripts, bool hasItems,
                                                       const std::optional<std::string>& folderRefusal,
                                                       bool helpAvailable,
                                                       const std::vector<std::filesystem::path>& appleScripts) {
    std::vector<MenuRow> rows;
    rows.push_back({kOpenScriptsFolderTitle, int(HeadItem::openScriptsFolder), QStringLiteral("folder-open")});
    rows.push_back({kScriptsHelpTitle, int(HeadItem::scriptsHelp), QStringLiteral("help-contents"), helpAvailable});
    rows.push_back(MenuRow::makeSeparator());
    // A refused folder ends the list here, whatever scripts were passed in. A reason of "Wrong
    // owner\nchown ..." gives the row "No scripts: Wrong owner"; without a line break the whole
    // text is used.
    if (folderRefusal) {
        // The first line only: the rest is the command that mends it, shown when a run is refused.
        const std::string reason = folderRefusal->substr(0, folderRefusal->find('\n'));
        rows.push_back({QString::fromStdString("No scripts: " + reason), QVariant(), QString(), false});
        return rows;
    }
    for (const auto& script : scripts) {
        if (Scripter::isRemoteScript(script.filename().string())) continue;
        rows.push_back({QString::fromStdString(scriptDisplayName(script)), QString::fromStdString(script.string()),
                        QString(), hasItems});
    }
    for (const auto& script : appleScripts) {
        if (Scripter::isRemoteScript(script.filename().string())) continue;
        rows.push_back({QString::fromStdString(scriptDisplayName(script) + " (" + Scripter::kAppleScriptRefusal + ")"),
                        QVariant(), QString(), false});
    }
    return rows;
}

// The controller must already be owned by a shared_ptr, otherwise weak_from_this() is empty. For
// that reason this cannot be done in the constructor.
void ScriptingMenuController::attach(QMenu* menu) { rebuildBeforeEachOpening(menu, weak_from_this()); }

void ScriptingMenuController::menuNeedsUpdate(QMenu& menu) {
    // The folder is small and the user may have just added a script to it.
    scripter_.reloadScripts();
    auto owner = delegate.lock();
    const bool hasItems = owner && !owner->relevantItems().empty();
    // A refusal is asked for only when there is a folder to refuse.
    const auto refusal = scripter_.folder() ? scripter_.folderRefusal() : std::nullopt;
    fillMenu(menu, menuRows(scripter_.scripts(), hasItems, refusal, bool(ShellWindowOpeners::shared().showHelp),
                            scripter_.appleScripts()),
             [weak = weak_from_this()](const QVariant& data) {
                 if (auto self = weak.lock()) self->chosen(data);
             });
}

// Rows without data convert to 0, which matches neither head item (1 and 2), so they would do
// nothing here.
void ScriptingMenuController::chosen(const QVariant& data) {
    if (data.typeId() == QMetaType::QString) {
        runScript(data.toString().toStdString());
    } else if (data.toInt() == int(HeadItem::openScriptsFolder)) {
        openScriptsFolder();
    } else if (data.toInt() == int(HeadItem::scriptsHelp)) {
        if (const auto& showHelp = ShellWindowOpeners::shared().showHelp) showHelp(rawValue(AvailableHelpFileNames::Scripts));
    }
}

// The items are collected now, not when the menu opened, so the script gets what is relevant at
// the moment of the run.
void ScriptingMenuController::runScript(const std::filesystem::path& script) {
    auto owner = delegate.lock();
    if (!owner) return;
    std::vector<std::string> files;
    for (const auto& item : owner->relevantItems()) files.push_back(item->fileURL().path());
    if (files.empty()) return;
    scripter_.runScript(script, files, {});
    // The check comes whether or not the script has ended by then.
    GCDAdditions::perform(kRefreshDelay, std::nullopt, [weak = delegate] {
        if (auto window = weak.lock()) window->refreshSelection();
    });
}

// Two failures are told apart: no folder is set, or openURL returned false. The second alert names
// the path so the user can go there by other means.
void ScriptingMenuController::openScriptsFolder() {
    const auto& folder = scripter_.folder();
    if (!folder) {
        platform::showErrorAlert(kOpenFolderFailedText, "There is no scripts folder.", parentWindow);
        return;
    }
    if (!openURL(QUrl::fromLocalFile(QString::fromStdString(folder->string())))) {
        platform::showErrorAlert(kOpenFolderFailedText, "No file manager answered. The folder is " + folder->string(),
                                 parentWindow);
    }
}

}  // namespace corvix
