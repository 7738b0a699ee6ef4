#pragma once
// The columns the user can show or hide, as the Columns menus list them: a
// title and the column's identifier, whose "<identifier>IsVisible" default
// the result list reads.

#include <string>
#include <utility>
#include <vector>

namespace corvix {

// Eight pairs, in menu order: Date Modified, Date Created, Date Last Opened,
// Size, Kind, Inside, Tags, Path. The identifiers are the result list's own
// column names, so a toggle reaches the column it names.
std::vector<std::pair<std::string, std::string>> columnVisibilityMenuItems();

}  // namespace corvix
