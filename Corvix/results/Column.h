#pragma once
// The columns of the result list. A column's name is the case name; it is also
// the column's identifier in the list and the sort key of the rows.

#include <optional>
#include <string_view>

namespace corvix {

enum class Column { image, name, size, modDate, created, lastAccessDate, kind, inside, tags, path, rank };

// "image", "name", ... "rank".
std::string_view columnName(Column column);
// The column of a name; none for any other text.
std::optional<Column> columnNamed(std::string_view name);

}  // namespace corvix
