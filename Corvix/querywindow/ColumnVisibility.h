#pragma once
// The columns the user can show or hide, as the Columns menus list them: a
// title and the stem of the column's setting, whose "<stem>IsVisible" default
// the result list reads.

#include <string>
#include <utility>
#include <vector>

namespace corvix {

// Eight pairs, in menu order: Date Modified, Date Created, Date Last Opened,
// Size, Kind, Inside, Tags, Path. The identifiers are the list's own setting
// stems (the header's Columns menu uses the same), so a toggle reaches the
// column it names and the check mark shows what the list shows. For the three
// date columns the stem differs from the column's name ("dateModified", not
// "modDate").
std::vector<std::pair<std::string, std::string>> columnVisibilityMenuItems();

}  // namespace corvix
