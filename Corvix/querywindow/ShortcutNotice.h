#pragma once
// Tells the user that a query named a shortcut that does not exist. GUI thread.

#include <string>

class QWidget;

namespace corvix {

// A non-blocking message box over `parent` (or alone without one).
void notifyShortcutNotFound(const std::string& name, QWidget* parent);

}  // namespace corvix
