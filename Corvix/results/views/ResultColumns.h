#pragma once
// What the result list knows of its columns beyond their names: the order of
// the list's columns, their header titles, the settings that show or hide
// them, and the items of the header's Columns menu.

#include "Corvix/results/Column.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace corvix {

// The list's columns, in the order the list holds them. The name column comes
// first: the tree's disclosure arrows stand in the first column. The image
// column has no content and is never shown.
inline constexpr std::array<Column, 11> kListColumns{Column::name,     Column::size,   Column::modDate,
                                                    Column::created,  Column::lastAccessDate, Column::kind,
                                                    Column::inside,   Column::tags,   Column::path,
                                                    Column::rank,     Column::image};

// The list's column index of a column (its position in kListColumns).
int listColumnIndex(Column column);
// The column at a list column index; none outside 0 ..< 11.
std::optional<Column> listColumnAt(int index);

// The header title of a column ("Name", "Size", "Date Modified", ...).
std::string_view columnTitle(Column column);

// The Bool setting that shows the column ("sizeIsVisible", ..., "rankInVisible");
// none for image and name, which are always shown.
std::optional<std::string> visibilityPreferenceKey(Column column);

// One item of the header's Columns menu: its title and the stem of its
// setting (stem + "IsVisible" is the key).
struct ColumnVisibilityMenuItem {
    std::string_view title;
    std::string_view identifier;
};
inline constexpr std::array<ColumnVisibilityMenuItem, 8> kVisibilityMenuItems{{
    {"Date Modified", "dateModified"},
    {"Date Created", "dateCreated"},
    {"Date Last Opened", "lastAccess"},
    {"Size", "size"},
    {"Kind", "kind"},
    {"Inside", "inside"},
    {"Tags", "tags"},
    {"Path", "path"},
}};

// Whether the column is shown by the settings (true for image and name; the
// rank column follows `rankVisible` rather than a setting, see the list).
bool columnVisibleByPreferences(Column column, bool rankVisible);

// The saved sort: "highlightedTableColumn" and "currentColumnReversed".
inline constexpr const char* kHighlightedTableColumnKey = "highlightedTableColumn";
inline constexpr const char* kCurrentColumnReversedKey = "currentColumnReversed";
inline constexpr const char* kListTextSizeKey = "listTextSize";
inline constexpr int kDefaultListTextSize = 12;
// "listTextSize" in points (12 when not set or not positive).
int listTextSize();

}  // namespace corvix
