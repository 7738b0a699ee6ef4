#include "platform/ui/WindowPlacement.h"

#include <QApplication>
#include <QEvent>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace platform {
namespace {

constexpr const char* kFittedProperty = "quorvelFittedOnScreen";
// Before the window manager has framed a window its frame is not known: a
// title bar and borders of about this size are allowed for.
constexpr int kAssumedFrameWidth = 8;
constexpr int kAssumedTitleHeight = 32;

bool isPlacedWindow(const QWidget& widget) {
    if (!widget.isWindow()) return false;
    switch (widget.windowType()) {
    case Qt::Window:
    case Qt::Dialog:
    case Qt::Tool:
    case Qt::Sheet: return true;
    default: return false;  // pop-ups, tool tips, splash screens, the desktop
    }
}

class WindowPlacementFilter final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(watched);
            if (isPlacedWindow(*widget) && !widget->property(kFittedProperty).toBool()) {
                widget->setProperty(kFittedProperty, true);
                fitWindowOnScreen(*widget);
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

QRect fittedFrame(const QRect& frame, const QRect& available) {
    if (available.isEmpty()) return frame;
    QRect fitted = frame;
    fitted.setWidth(std::min(frame.width(), available.width()));
    fitted.setHeight(std::min(frame.height(), available.height()));
    const int x = std::clamp(fitted.x(), available.left(), available.right() + 1 - fitted.width());
    const int y = std::clamp(fitted.y(), available.top(), available.bottom() + 1 - fitted.height());
    fitted.moveTo(x, y);
    return fitted;
}

void fitWindowOnScreen(QWidget& window) {
    QScreen* screen = window.screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect available = screen->availableGeometry();
    const QRect inner = window.geometry();
    QRect frame = window.frameGeometry();
    if (frame.size() == inner.size()) {
        // Not framed yet: what the frame will most likely take.
        frame = QRect(window.pos(), inner.size() + QSize(2 * kAssumedFrameWidth, kAssumedTitleHeight + kAssumedFrameWidth));
    }
    const QRect fitted = fittedFrame(frame, available);
    if (fitted == frame) return;
    const QSize size(std::max(window.minimumWidth(), fitted.width() - (frame.width() - inner.width())),
                     std::max(window.minimumHeight(), fitted.height() - (frame.height() - inner.height())));
    if (size != inner.size()) window.resize(size);
    // Moving a window that nobody placed would take its placing from the desktop.
    if (window.testAttribute(Qt::WA_Moved) && fitted.topLeft() != frame.topLeft()) window.move(fitted.topLeft());
}

void keepNewWindowsOnScreen() {
    auto* application = QCoreApplication::instance();
    if (!application) return;
    application->installEventFilter(new WindowPlacementFilter(application));
}

}  // namespace platform
