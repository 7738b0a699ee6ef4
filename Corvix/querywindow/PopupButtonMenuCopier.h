#pragma once
// Fills an action pop-up's menu from the menu it mirrors (the selection
// commands, also the results' context menu), just before it opens. The pop-up
// shows the template's own actions, not copies, so shortcuts with all their
// modifiers, enabled and checked states stay the same in both. Submenus are
// left out; an action without a title becomes a separator. GUI thread.

class QMenu;

namespace corvix {

// Cuts `popUp` back to its first `fixedItems` items, then appends the items of
// `templateMenu` (none when it is null).
void copyPopupMenuItems(QMenu& popUp, const QMenu* templateMenu, int fixedItems = 0);

}  // namespace corvix
