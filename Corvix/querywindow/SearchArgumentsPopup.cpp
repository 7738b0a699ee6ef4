#include "Corvix/querywindow/SearchArgumentsPopup.h"

#include "Corvix/querywindow/ShellWindowOpeners.h"
#include "platform/ui/SymbolIcons.h"

#include <QMenu>

namespace corvix {

SearchArgumentsPopupVC::SearchArgumentsPopupVC(QWidget* parent) : QToolButton(parent) {
    setObjectName("searchArgumentsPopup");
    setText("Options");
    setIcon(platform::symbolIcon("slider.horizontal.3"));
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(this);
    soundexAction_ = menu->addAction("Sound-alike Matching");
    soundexAction_->setObjectName("soundexAction");
    soundexAction_->setCheckable(true);
    if (const auto& show = ShellWindowOpeners::shared().showImageCategories) {
        menu->addAction("Image Recognition Categories…", this, show)->setObjectName("imageCategoriesAction");
    }
    setMenu(menu);
}

bool SearchArgumentsPopupVC::soundexOn() const { return soundexAction_->isChecked(); }
void SearchArgumentsPopupVC::setSoundexOn(bool on) { soundexAction_->setChecked(on); }

}  // namespace corvix
