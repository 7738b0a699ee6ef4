#pragma once
// Which icon a result row shows, decided where the row is made (any thread) and
// turned into an icon only on the main thread (UINodeIconCache), because Qt's
// icon and pixmap types may only be used there.

#include <compare>
#include <string>

namespace corvix {

struct NodeIconKey {
    enum class Source {
        typeOfExtension,  // the desktop's icon for the file type that `extension` names
        folder,           // the folder icon
        itemItself,       // the icon of the item at `path`, from its own contents
    };
    Source source = Source::typeOfExtension;
    std::string extension;  // the path's extension, case kept, no dot; "" for none
    std::string path;       // the item, for itemItself

    bool operator==(const NodeIconKey&) const = default;
};

}  // namespace corvix
