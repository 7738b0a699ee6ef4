#pragma once
// What the search window tells the user about Shortcuts and scripts: one that
// does not exist, one that could not run, and one asked for from outside. GUI
// thread.

#include <cstddef>
#include <string>

class QWidget;

namespace corvix {

// A non-blocking message box over `parent` (or alone without one).
void notifyShortcutNotFound(const std::string& name, QWidget* parent);

// Gives the Shortcuts integration its windowed alerts (once; later calls do nothing).
void installShortcutsAlerts();

// A non-blocking message that a script could not run, and why.
void notifyScriptFailed(const std::string& scriptName, const std::string& message, QWidget* parent);

// Asks, modally over `parent`, whether a script named in a query from another
// program (a link, the command line) may run on `itemCount` items; true: run it.
bool askToRunOutsideScript(const std::string& scriptTitle, std::size_t itemCount, QWidget* parent);

}  // namespace corvix
