#pragma once
// The named symbol images the interface asks for ("trash", "magnifyingglass",
// ...), taken from the desktop's icon theme, with the widget style's own icons
// where the theme has none (as under the offscreen platform). GUI thread.

#include <QColor>
#include <QIcon>

#include <string_view>
#include <vector>

namespace platform {

// The icon for a symbol name; never a null icon: where the theme has none,
// the program's own drawing of the symbol (the query field's buttons), else
// the style's icon for it, else the style's generic file icon.
QIcon symbolIcon(std::string_view symbolName);

// The freedesktop icon name used for a symbol, or "" when the table has none.
std::string_view themeIconName(std::string_view symbolName);

// The icon of the theme for a symbol, else the named image `imageName`: "folder"
// is the style's folder icon, other names are the program's own images
// (":/images/<name>.png"); else the icon-view template image.
QIcon symbolIconOrNamed(std::string_view symbolName, std::string_view imageName);

// The images of the sidebar's rows, each a symbol with an image of its own for
// where the theme has none.
enum class SidebarImage {
    sidebarChanged,
    sidebarRecent,
    sidebarToday,
    sidebarRecentOther,
    sidebarFavouritesGroup,
    sidebarFolder,
    sidebarGroup,
    sidebarSavedSearchesGroup,
};

// The symbol name of a sidebar image and its image for where the theme has none.
std::string_view sidebarSymbolName(SidebarImage image);
std::string_view sidebarFallbackImageName(SidebarImage image);

// The sidebar image, drawn in the first colour of `palette` (the shape kept, its
// colours replaced) when the palette is not empty. Never a null icon.
QIcon sidebarImage(SidebarImage image, const std::vector<QColor>& palette = {});

// The palette of the sidebar's folder images: the one system blue.
const std::vector<QColor>& sidebarFolderColor();

}  // namespace platform
