#include "Corvix/querywindow/ShortcutNotice.h"

#include "platform/ui/PlainMessageBox.h"

#include <QPushButton>

namespace corvix {

void notifyShortcutNotFound(const std::string& name, QWidget* parent) {
    auto* box = new platform::PlainMessageBox(QMessageBox::Information, "Shortcut Not Found",
                                              QString::fromStdString("There is no shortcut named “" + name + "”."),
                                              QMessageBox::Ok, parent);
    box->setObjectName("shortcutNotFoundAlert");
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

}  // namespace corvix

namespace corvix {

void notifyScriptFailed(const std::string& scriptName, const std::string& message, QWidget* parent) {
    auto* box = new platform::PlainMessageBox(QMessageBox::Warning, "Script Did Not Run",
                                              QString::fromStdString("The script “" + scriptName + "” could not run."),
                                              QMessageBox::Ok, parent);
    box->setObjectName("scriptFailedAlert");
    box->setInformativeText(QString::fromStdString(message));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

bool askToRunOutsideScript(const std::string& scriptTitle, std::size_t itemCount, QWidget* parent) {
    platform::PlainMessageBox box(
        QMessageBox::Warning, "Run Script?",
        QString::fromStdString("A link or another program asks Quorvel to run the script “" + scriptTitle + "” on " +
                               std::to_string(itemCount) + (itemCount == 1 ? " item." : " items.") +
                               " Run it only if you started this yourself."),
        QMessageBox::Cancel, parent);
    box.setObjectName("outsideScriptRunAlert");
    auto* run = box.addButton("Run Script", QMessageBox::AcceptRole);
    box.setDefaultButton(QMessageBox::Cancel);
    box.exec();
    return box.clickedButton() == static_cast<QAbstractButton*>(run);
}

}  // namespace corvix
