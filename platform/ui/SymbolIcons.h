#pragma once
// The named symbol images the interface asks for ("trash", "magnifyingglass",
// ...), taken from the desktop's icon theme, with the widget style's own icons
// where the theme has none (as under the offscreen platform). GUI thread.

#include <QIcon>

#include <string_view>

namespace platform {

// The icon for a symbol name; never a null icon: an unknown name gives the
// style's generic file icon.
QIcon symbolIcon(std::string_view symbolName);

// The freedesktop icon name used for a symbol, or "" when the table has none.
std::string_view themeIconName(std::string_view symbolName);

}  // namespace platform
