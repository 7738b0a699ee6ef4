#pragma once
// Tells the user that a query named a shortcut that does not exist. GUI thread.

#include <cstddef>
#include <string>

class QWidget;

namespace corvix {

// A non-blocking message box over `parent` (or alone without one).
void notifyShortcutNotFound(const std::string& name, QWidget* parent);

// Asks, modally over `parent`, whether a script named in a query from another
// program (a link, the command line) may run on `itemCount` items; true: run it.
bool askToRunOutsideScript(const std::string& scriptTitle, std::size_t itemCount, QWidget* parent);

}  // namespace corvix
