/*
 * Puts the criteria menu behind the pull-down button and swaps it for a new one whenever a model
 * is set, installing the new menu before the old one goes.
 */
#include "Corvix/querywindow/SearchArgumentsPopup.h"

#include "Corvix/querywindow/SearchArgumentsMenu.h"

namespace corvix {

SearchArgumentsPopupVC::SearchArgumentsPopupVC(QWidget* parent) : platform::PopUpButtonTracking(parent, true) {
    setObjectName("searchArgumentsPopup");
    setAccessibleName("addCriteriaPopup");
    setToolTip("Add search criteria and options");
}

void SearchArgumentsPopupVC::setModel(std::shared_ptr<SearchArgumentsViewModel> model) {
    auto* old = menu_;
    menu_ = new SearchArgumentsMenu(std::move(model), this);
    menu_->setTitleItem(kTitle);
    setItemsMenu(menu_);
    // Deletion waits for the event loop, so a handler of the old menu that is still running can
    // finish first.
    if (old) old->deleteLater();
}

bool SearchArgumentsPopupVC::soundexOn() const { return soundexOn_; }
void SearchArgumentsPopupVC::setSoundexOn(bool on) { soundexOn_ = on; }

}  // namespace corvix
