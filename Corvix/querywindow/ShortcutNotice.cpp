#include "Corvix/querywindow/ShortcutNotice.h"

#include <QMessageBox>

namespace corvix {

void notifyShortcutNotFound(const std::string& name, QWidget* parent) {
    auto* box = new QMessageBox(QMessageBox::Information, "Shortcut Not Found",
                                QString::fromStdString("There is no shortcut named “" + name + "”."),
                                QMessageBox::Ok, parent);
    box->setObjectName("shortcutNotFoundAlert");
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

}  // namespace corvix
