#pragma once
// What the result list tells its owner (the search window, the folder-browser
// window). Called on the GUI thread.

#include "platform/foundation/URL.h"

class QKeyEvent;

namespace corvix {

class ResultsOutlineViewVCDelegate {
public:
    virtual ~ResultsOutlineViewVCDelegate() = default;
    // Space in the list.
    virtual void showQuickLookPanel() = 0;
    // A double click on a row, or Return.
    virtual void resultsDoubleClick() = 0;
    virtual void selectionDidChange() = 0;
    // Tab in the list.
    virtual void tabKeyPressedFromResultsTable() = 0;
    // Alt-Right on a selected folder, Alt-Left on a selected folder, and Alt-Left
    // with no folder first in the selection (the event goes to the query field).
    // An owner without folder listings leaves them as they are.
    virtual void liveDirectoryDescend(const platform::URL& intoFolder) { (void)intoFolder; }
    virtual void liveDirectoryShowParent(const platform::URL& ofFolder) { (void)ofFolder; }
    virtual void sendOptionLeftToSearchField(const QKeyEvent& event) { (void)event; }
};

}  // namespace corvix
