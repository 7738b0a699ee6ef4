/*
 * Copies the title and identifier of each entry in kVisibilityMenuItems, in table order, into
 * string pairs the caller owns.
 */
#include "Corvix/querywindow/ColumnVisibility.h"

#include "Corvix/results/views/ResultColumns.h"

namespace corvix {

std::vector<std::pair<std::string, std::string>> columnVisibilityMenuItems() {
    std::vector<std::pair<std::string, std::string>> result;
    for (const auto& item : kVisibilityMenuItems) result.emplace_back(item.title, item.identifier);
    return result;
}

}  // namespace corvix
