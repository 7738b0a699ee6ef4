#pragma once
// The add-criteria button of a search window, a pull-down button whose first
// menu item is its title. For now it offers the sound-alike switch that each
// search reads. GUI thread.

#include "platform/ui/PopUpButtonTracking.h"

class QAction;

namespace corvix {

class SearchArgumentsPopupVC final : public platform::PopUpButtonTracking {
public:
    explicit SearchArgumentsPopupVC(QWidget* parent = nullptr);
    // Sound-alike matching of the query's words.
    bool soundexOn() const;
    void setSoundexOn(bool on);

private:
    QAction* soundexAction_;
};

}  // namespace corvix
