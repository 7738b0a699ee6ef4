#pragma once
// What name words of the query field complete to: the names the desktop shows
// for the installed applications (a desktop entry's Name, not its file name).

#include <string>
#include <vector>

namespace corvix {

class ShowAppsCommandDataSource;

// The Name of every application entry `source` has gathered so far, each once,
// sorted; entries hidden from menus (NoDisplay) are left out. An entry file is
// read once per run. Main thread.
std::vector<std::string> applicationNames(const ShowAppsCommandDataSource& source);

}  // namespace corvix
