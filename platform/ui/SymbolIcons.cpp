#include "platform/ui/SymbolIcons.h"

#include <QApplication>
#include <QStyle>

#include <array>

namespace platform {
namespace {
struct SymbolEntry {
    std::string_view symbol;
    std::string_view themeName;
    QStyle::StandardPixmap fallback;
};

constexpr std::array kSymbols{
    SymbolEntry{"externaldrive", "drive-harddisk", QStyle::SP_DriveHDIcon},
    SymbolEntry{"magnifyingglass", "edit-find", QStyle::SP_FileDialogContentsView},
    SymbolEntry{"document.on.document", "edit-copy", QStyle::SP_FileIcon},
    SymbolEntry{"trash", "user-trash", QStyle::SP_TrashIcon},
    SymbolEntry{"document.on.clipboard", "edit-paste", QStyle::SP_FileDialogDetailedView},
    SymbolEntry{"xmark", "window-close", QStyle::SP_TitleBarCloseButton},
    SymbolEntry{"pause.circle", "media-playback-pause", QStyle::SP_MediaPause},
    // The search window's toolbar, field and sidebar.
    SymbolEntry{"xmark.circle", "process-stop", QStyle::SP_BrowserStop},
    SymbolEntry{"plus.magnifyingglass", "edit-find", QStyle::SP_FileDialogContentsView},
    SymbolEntry{"folder", "folder", QStyle::SP_DirIcon},
    SymbolEntry{"doc", "text-x-generic", QStyle::SP_FileIcon},
    SymbolEntry{"eye", "view-preview", QStyle::SP_FileDialogContentsView},
    SymbolEntry{"photo.artframe", "image-x-generic", QStyle::SP_FileDialogInfoView},
    SymbolEntry{"photo.fill", "image-x-generic", QStyle::SP_DesktopIcon},
    SymbolEntry{"list.bullet.rectangle", "view-list-details", QStyle::SP_FileDialogDetailedView},
    SymbolEntry{"ellipsis.circle", "open-menu", QStyle::SP_ToolBarHorizontalExtensionButton},
    SymbolEntry{"applescript.fill", "text-x-script", QStyle::SP_CommandLink},
    SymbolEntry{"square.and.arrow.up", "document-send", QStyle::SP_ArrowUp},
    SymbolEntry{"slider.horizontal.3", "preferences-other", QStyle::SP_FileDialogListView},
    SymbolEntry{"rectangle.3.group", "folder-publicshare", QStyle::SP_DirLinkIcon},
    SymbolEntry{"square.and.pencil", "document-edit", QStyle::SP_FileDialogDetailedView},
    // The status line's warning.
    SymbolEntry{"exclamationmark.triangle.fill", "dialog-warning", QStyle::SP_MessageBoxWarning},
};

const SymbolEntry* entryFor(std::string_view symbolName) {
    for (const auto& entry : kSymbols) {
        if (entry.symbol == symbolName) return &entry;
    }
    return nullptr;
}
}  // namespace

std::string_view themeIconName(std::string_view symbolName) {
    const auto* entry = entryFor(symbolName);
    return entry ? entry->themeName : std::string_view();
}

QIcon symbolIcon(std::string_view symbolName) {
    const auto* entry = entryFor(symbolName);
    if (entry) {
        QIcon themed = QIcon::fromTheme(QString::fromUtf8(entry->themeName.data(),
                                                          static_cast<qsizetype>(entry->themeName.size())));
        if (!themed.isNull()) return themed;
    }
    return QApplication::style()->standardIcon(entry ? entry->fallback : QStyle::SP_FileIcon);
}

}  // namespace platform
