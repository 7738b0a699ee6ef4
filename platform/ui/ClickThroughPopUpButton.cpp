#include "platform/ui/ClickThroughPopUpButton.h"

#include <QAction>
#include <QMenu>
#include <QStyleOptionToolButton>
#include <QStylePainter>

namespace platform {

ClickThroughPopUpButton::ClickThroughPopUpButton(QWidget* parent) : QToolButton(parent) {
    // No menu is given to the tool button itself, so it never opens one.
    connect(this, &QToolButton::clicked, this, [this] { performFirstItem(); });
}

void ClickThroughPopUpButton::performFirstItem() {
    if (!itemsMenu_) return;
    const auto actions = itemsMenu_->actions();
    if (actions.isEmpty()) return;
    QAction* first = actions.front();
    if (first->isEnabled() && !first->isSeparator()) first->trigger();
}

void ClickThroughPopUpButton::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    // Drawn with the small arrow of a button that has a menu.
    option.features |= QStyleOptionToolButton::HasMenu;
    painter.drawComplexControl(QStyle::CC_ToolButton, option);
}

}  // namespace platform
