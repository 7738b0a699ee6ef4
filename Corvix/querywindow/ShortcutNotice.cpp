#include "Corvix/querywindow/ShortcutNotice.h"

#include "platform/ui/PlainMessageBox.h"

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
