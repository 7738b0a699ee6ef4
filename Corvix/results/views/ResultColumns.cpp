/*
 * Maps result columns to table positions, titles and visibility preferences, and reads the list's
 * text size from the user defaults. kListColumns is the single source of the column order, which
 * listColumnIndex() and listColumnAt() search in opposite directions.
 */
#include "Corvix/results/views/ResultColumns.h"

#include "platform/foundation/UserDefaults.h"

namespace corvix {

int listColumnIndex(Column column) {
    for (std::size_t index = 0; index < kListColumns.size(); ++index) {
        if (kListColumns[index] == column) return static_cast<int>(index);
    }
    return 0;  // every column is in the table
}

std::optional<Column> listColumnAt(int index) {
    // The bounds are tested while the index is still signed; a negative one cast to size_t would
    // become a huge position.
    if (index < 0 || index >= static_cast<int>(kListColumns.size())) return std::nullopt;
    return kListColumns[static_cast<std::size_t>(index)];
}

std::string_view columnTitle(Column column) {
    switch (column) {
    case Column::image: return "";
    case Column::name: return "Name";
    case Column::size: return "Size";
    case Column::modDate: return "Date Modified";
    case Column::created: return "Date Created";
    case Column::lastAccessDate: return "Date Last Opened";
    case Column::kind: return "Kind";
    case Column::inside: return "Inside";
    case Column::tags: return "Tags";
    case Column::path: return "Path";
    case Column::rank: return "Rank";
    }
    return "";
}

std::optional<std::string> visibilityPreferenceKey(Column column) {
    switch (column) {
    case Column::image:
    // No key means that no preference governs the column; columnVisibleByPreferences() then shows
    // the name but hides the image.
    case Column::name: return std::nullopt;
    case Column::size: return "sizeIsVisible";
    case Column::modDate: return "dateModifiedIsVisible";
    case Column::created: return "dateCreatedIsVisible";
    case Column::lastAccessDate: return "lastAccessIsVisible";
    case Column::kind: return "kindIsVisible";
    case Column::inside: return "insideIsVisible";
    case Column::tags: return "tagsIsVisible";
    case Column::path: return "pathIsVisible";
    case Column::rank: return "rankInVisible";
    }
    return std::nullopt;
}

bool columnVisibleByPreferences(Column column, bool rankVisible) {
    // Must come before the key lookup: the image has no key, and a column without one counts as
    // visible below.
    if (column == Column::image) return false;
    // The caller decides about the rank; its stored preference is not read here.
    if (column == Column::rank) return rankVisible;
    const auto key = visibilityPreferenceKey(column);
    return !key || platform::UserDefaults::standard().boolForKey(*key);
}

int listTextSize() {
    // Looks at the raw object first, to tell a size never stored from a stored number.
    const auto stored = platform::UserDefaults::standard().object(kListTextSizeKey);
    if (!stored) return kDefaultListTextSize;
    const auto size = platform::UserDefaults::standard().integerForKey(kListTextSizeKey);
    // Sizes from 1 to 199 are accepted; 0, -5 or 200 give the default. The range test comes before
    // the cast, so the value fits an int.
    return size > 0 && size < 200 ? static_cast<int>(size) : kDefaultListTextSize;
}

}  // namespace corvix
