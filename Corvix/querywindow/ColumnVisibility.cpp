#include "Corvix/querywindow/ColumnVisibility.h"

#include "Corvix/results/Column.h"

namespace corvix {

std::vector<std::pair<std::string, std::string>> columnVisibilityMenuItems() {
    const std::pair<const char*, Column> items[] = {
        {"Date Modified", Column::modDate}, {"Date Created", Column::created}, {"Date Last Opened", Column::lastAccessDate},
        {"Size", Column::size},             {"Kind", Column::kind},            {"Inside", Column::inside},
        {"Tags", Column::tags},             {"Path", Column::path},
    };
    std::vector<std::pair<std::string, std::string>> result;
    for (const auto& [title, column] : items) result.emplace_back(title, std::string(columnName(column)));
    return result;
}

}  // namespace corvix
