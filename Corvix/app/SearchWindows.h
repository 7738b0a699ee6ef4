#pragma once
// What the application shell asks of the search windows: opening, choosing and
// listing them, and starting searches in them. The search window's controller
// answers (an object installed at launch); the shell holds only this interface.
// Main thread.

#include "Corvix/Language/QueryOrigin.h"
#include "platform/foundation/URL.h"

#include <string>
#include <vector>

class QAction;
class QWidget;

namespace corvix {

class SearchWindows {
public:
    virtual ~SearchWindows() = default;

    // Always a new search window.
    virtual void newQueryWindow() = 0;
    // A new search window when none is open (the flag then does nothing); else the
    // one that is the active window, or the oldest open one, whose query field is
    // focused when `selectSearchField` is set. Answers that window.
    virtual QWidget* newQueryWindowIfNoneCurrentlyOpen(bool selectSearchField) = 0;
    // Puts the text in the window's query field, selects the named location and
    // searches when asked. False when the window is gone or has no content yet.
    virtual bool changeCurrentSearchTextAndSearch(QWidget* window, const std::string& query,
                                                  const std::string& locationName, bool performSearch,
                                                  QueryOrigin origin) = 0;
    // Searches for the text in the current (or a new) window.
    virtual void searchUsingText(const std::string& text, QueryOrigin origin) = 0;
    // Searches inside the folders in the current (or a new) window.
    virtual void searchInside(const std::vector<platform::URL>& folders, QueryOrigin origin) = 0;
    // The open search windows, oldest first.
    virtual std::vector<QWidget*> allQueryWindows() const = 0;
    // Sends a window command ("toggleInspectorAction") to the active search window.
    virtual void sendToActiveWindow(const std::string& action) = 0;
    // Whether a window command's menu item is on for the active search window,
    // which may retitle it ("Hide Inspector"); off without a search window in front.
    virtual bool validateInActiveWindow(QAction& item) = 0;
};

}  // namespace corvix
