#include "Corvix/querywindow/SearchArgumentsPopup.h"

#include "Corvix/querywindow/ShellWindowOpeners.h"

#include <QMenu>

namespace corvix {

SearchArgumentsPopupVC::SearchArgumentsPopupVC(QWidget* parent) : platform::PopUpButtonTracking(parent, true) {
    setObjectName("searchArgumentsPopup");
    setToolTip("Add search criteria and options");
    auto* menu = new QMenu(this);
    menu->addAction("Options");  // the button's title
    soundexAction_ = menu->addAction("Sound-alike Matching");
    soundexAction_->setObjectName("soundexAction");
    soundexAction_->setCheckable(true);
    if (const auto& show = ShellWindowOpeners::shared().showImageCategories) {
        menu->addAction("Image Recognition Categories…", this, show)->setObjectName("imageCategoriesAction");
    }
    setItemsMenu(menu);
}

bool SearchArgumentsPopupVC::soundexOn() const { return soundexAction_->isChecked(); }
void SearchArgumentsPopupVC::setSoundexOn(bool on) { soundexAction_->setChecked(on); }

}  // namespace corvix
