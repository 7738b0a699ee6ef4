/*
 * Translates columns to names and back by scanning one shared table, so the two directions cannot
 * disagree.
 */
#include "Corvix/results/Column.h"

#include <array>
#include <utility>

namespace corvix {
namespace {
// The count must equal the number of entries: a spare slot would be zero-filled, and
// columnNamed("") would then return image instead of none.
constexpr std::array<std::pair<Column, std::string_view>, 11> kColumnNames{{
    {Column::image, "image"},
    {Column::name, "name"},
    {Column::size, "size"},
    {Column::modDate, "modDate"},
    {Column::created, "created"},
    {Column::lastAccessDate, "lastAccessDate"},
    {Column::kind, "kind"},
    {Column::inside, "inside"},
    {Column::tags, "tags"},
    {Column::path, "path"},
    {Column::rank, "rank"},
}};
}  // namespace

std::string_view columnName(Column column) {
    for (const auto& [each, name] : kColumnNames) {
        if (each == column) return name;
    }
    return {};
}

// The match is exact, case included: "modDate" is found, "moddate" is not.
std::optional<Column> columnNamed(std::string_view name) {
    for (const auto& [each, eachName] : kColumnNames) {
        if (eachName == name) return each;
    }
    return std::nullopt;
}

}  // namespace corvix
