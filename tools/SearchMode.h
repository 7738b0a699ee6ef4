#pragma once
// quorvel-find's search mode: runs a query through a real search manager.

#include "tools/DriverOptions.h"

namespace quorvel::tools {

// Searches the folders of `options` (the home folder when none is given) with
// the program's engines, pumping the main run loop until the search ends. It
// starts no build of an index, even of one that is due.
// Prints each delivered result on its own line of standard output as it
// arrives (its path, a folder without a trailing "/", or with --json its JSON
// form), then "N results in S s" on standard error, after a line saying how
// many files could not be read and why, and one saying how many items could
// not be decided and why, when there were any. On a terminal a path is shown
// as terminalEscaped() writes it; anywhere else, and in the JSON form, it is
// written exactly. Returns kExitSuccess; kExitUnrecognisedWords when some
// command words were not recognised (the query is then reported on standard
// error as --explain prints it, and the rest is still searched), and when a
// command cannot be decided on this computer (the reason goes to standard
// error and nothing is searched); else
// kExitIncomplete when the contents of some files could not be read or some
// items could not be decided; kExitUsage when a given folder is not one.
// Once the search's own objects have ended, the process ends with that status
// through endProcess() (QuickExit.h), which returns it only in sanitizer builds.
// Main thread.
int runSearch(const DriverOptions& options);

}  // namespace quorvel::tools
