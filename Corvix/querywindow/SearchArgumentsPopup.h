#pragma once
// The add-criteria button of a search window, a pull-down button whose first
// menu item is its title. Its menu is the criteria catalogue over the window's
// model: check marks follow the query text each time it opens, a checked row
// takes its command out, an unchecked one puts it in with the part to edit
// selected, and nothing here starts a search. It also keeps the window's
// sound-alike switch, which every search of the window reads and which starts
// off in every new window. GUI thread.

#include "platform/ui/PopUpButtonTracking.h"

#include <memory>

namespace corvix {

class SearchArgumentsMenu;
class SearchArgumentsViewModel;

class SearchArgumentsPopupVC final : public platform::PopUpButtonTracking {
public:
    static constexpr const char* kTitle = "Add Criteria";

    explicit SearchArgumentsPopupVC(QWidget* parent = nullptr);
    // The rows come from this model (the window's); none shows only the title.
    void setModel(std::shared_ptr<SearchArgumentsViewModel> model);
    SearchArgumentsMenu* criteriaMenu() const { return menu_; }

    // Sound-alike matching of the query's words.
    bool soundexOn() const;
    void setSoundexOn(bool on);

private:
    SearchArgumentsMenu* menu_ = nullptr;
    bool soundexOn_ = false;
};

}  // namespace corvix
