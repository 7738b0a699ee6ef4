#include "platform/ui/PlainMessageBox.h"

#include <QChildEvent>
#include <QLabel>

namespace platform {

PlainMessageBox::PlainMessageBox(Icon icon, const QString& title, const QString& text, StandardButtons buttons,
                                 QWidget* parent)
    : QMessageBox(icon, title, text, buttons, parent) {
    setTextFormat(Qt::PlainText);
}

void PlainMessageBox::childEvent(QChildEvent* event) {
    // The box's labels are its icon, its text and its informative text; the
    // detailed text is a plain-text editor already.
    if (event->type() == QEvent::ChildPolished) {
        if (auto* label = qobject_cast<QLabel*>(event->child())) label->setTextFormat(Qt::PlainText);
    }
    QMessageBox::childEvent(event);
}

}  // namespace platform
