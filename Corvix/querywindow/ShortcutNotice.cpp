/*
 * Shows the user the messages about Shortcuts and scripts, and plugs some of them into
 * ShortcutsIntegration through an adapter object. The plain notices open without blocking and
 * delete themselves when closed. The questions run modally, because their callers need the answer
 * as a return value. The adapter's interface passes no widget, so it takes the window that is
 * active at the time of the call as parent.
 */
#include "Corvix/querywindow/ShortcutNotice.h"

#include "Corvix/querywindow/ShortcutsIntegration.h"
#include "Corvix/scripts/Scripter.h"
#include "platform/ui/Alert.h"
#include "platform/ui/PlainMessageBox.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QPushButton>
#include <QUrl>

namespace corvix {

// The box lives on the heap because open() returns at once; a local one would be destroyed before
// the user saw it.
void notifyShortcutNotFound(const std::string& name, QWidget* parent) {
    auto* box = new platform::PlainMessageBox(QMessageBox::Information, "Shortcut Not Found", "Shortcut not found",
                                              QMessageBox::Ok, parent);
    box->setObjectName("shortcutNotFoundAlert");
    box->setInformativeText(
        QString::fromStdString("There's no shortcut named \"" + name + "\" in the Shortcuts folder."));
    // Nobody keeps the pointer, so closing has to free the box. Without this it would stay until
    // its parent goes, or for good without a parent.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

namespace {

class WindowShortcutsAlerts final : public ShortcutsAlerts {
public:
    bool prePrompt() override {
        platform::Alert alert("Allow Quorvel to use your Shortcuts?", "Continue", std::string("Not Now"), std::nullopt,
                              std::string("Quorvel lists the programs in its Shortcuts folder so you can run them "
                                          "from a search."),
                              QApplication::activeWindow());
        // Only "Continue" counts as consent; with another response engageShortcuts lists nothing.
        return alert.runModal() == platform::AlertResponse::firstButton;
    }
    bool deniedNotice() override {
        platform::Alert alert("Shortcuts access is turned off", "Open Settings", std::string("OK"), std::nullopt,
                              std::string("To run your Shortcuts from Quorvel, put them as executable programs in "
                                          "Quorvel's Shortcuts folder."),
                              QApplication::activeWindow());
        // True makes showDeniedNotice go on to openShortcutsFolder.
        return alert.runModal() == platform::AlertResponse::firstButton;
    }
    void notFound(const std::string& name) override { notifyShortcutNotFound(name, QApplication::activeWindow()); }
    void openShortcutsFolder() override {
        const auto folder = Scripter::shared().folder();
        // Without a scripts folder there is no place for Shortcuts, so nothing opens.
        if (!folder) return;
        const auto shortcuts = *folder / ShortcutsEventsHelper::kShortcutsFolderName;
        // Creates missing parent folders too and accepts an existing folder, so the file manager
        // has something to show on first use.
        QDir().mkpath(QString::fromStdString(shortcuts.string()));
        QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(shortcuts.string())));
    }
};

}  // namespace

void installShortcutsAlerts() {
    // A plain flag without a lock, which relies on the GUI thread being the only caller.
    static bool installed = false;
    if (installed) return;
    installed = true;
    ShortcutsIntegration::shared().installAlerts(std::make_shared<WindowShortcutsAlerts>());
}

}  // namespace corvix

namespace corvix {

void notifyScriptFailed(const std::string& scriptName, const std::string& message, QWidget* parent) {
    auto* box = new platform::PlainMessageBox(QMessageBox::Warning, "Script Did Not Run",
                                              QString::fromStdString("The script “" + scriptName + "” could not run."),
                                              QMessageBox::Ok, parent);
    box->setObjectName("scriptFailedAlert");
    box->setInformativeText(QString::fromStdString(message));
    // Same ownership as in notifyShortcutNotFound: closing the box frees it.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

bool askToRunOutsideScript(const std::string& scriptTitle, std::size_t itemCount, QWidget* parent) {
    // A local box will do here, since exec() blocks until the user has answered. One item reads
    // "on 1 item.", while 0 or 2 read "items.".
    platform::PlainMessageBox box(
        QMessageBox::Warning, "Run Script?",
        QString::fromStdString("A link or another program asks Quorvel to run the script “" + scriptTitle + "” on " +
                               std::to_string(itemCount) + (itemCount == 1 ? " item." : " items.") +
                               " Run it only if you started this yourself."),
        QMessageBox::Cancel, parent);
    box.setObjectName("outsideScriptRunAlert");
    auto* run = box.addButton("Run Script", QMessageBox::AcceptRole);
    // Pressing Enter without reading must not start the script, so Cancel is the default.
    box.setDefaultButton(QMessageBox::Cancel);
    box.exec();
    // exec() gives no usable standard code for a custom button, so the clicked button itself is
    // compared. Escape or closing the window counts as Cancel and gives false.
    return box.clickedButton() == static_cast<QAbstractButton*>(run);
}

}  // namespace corvix
