/*
 * Turns symbol names into icons by trying a chain of sources, and the order of that chain is what
 * the functions differ in. Both lookups start from the desktop theme through one table.
 * symbolIcon() then goes on to a built-in drawing and the widget style, while symbolIconOrNamed()
 * goes on to a named image and ends at a template. Sidebar rows map their enumerator to a symbol
 * and a fallback image, take the second route, and may be recoloured. Recoloured icons are kept in
 * a static map that is not locked, so calls belong on the GUI thread.
 */
#include "platform/ui/SymbolIcons.h"

#include "platform/image/ImageOperations.h"

#include <QApplication>
#include <QFile>
#include <QPainter>
#include <QPixmap>
#include <QStyle>

#include <array>
#include <map>
#include <tuple>

// The resources compiled into this static library are registered on first use.
static void registerImages() { Q_INIT_RESOURCE(images); }

namespace platform {
namespace {
// One row of the symbol table. The views point at string literals, so a view handed out by
// themeIconName() stays valid for the whole run.
struct SymbolEntry {
    std::string_view symbol;
    std::string_view themeName;
    QStyle::StandardPixmap fallback;
};

// Searched from the top by exact name, so a symbol needs just one row. Several symbols may share a
// theme icon: "magnifyingglass" and "plus.magnifyingglass" both ask for "edit-find". The style
// icon in the third column is used by symbolIcon() alone; symbolIconOrNamed() reads only the theme
// name.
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
    // The settings window's list of panes.
    SymbolEntry{"switch.2", "preferences-system", QStyle::SP_ComputerIcon},
    SymbolEntry{"sidebar.squares.left", "view-split-left-right", QStyle::SP_FileDialogListView},
    SymbolEntry{"sidebar.trailing", "document-properties", QStyle::SP_MessageBoxInformation},
    SymbolEntry{"rectangle.split.3x1", "view-list-details", QStyle::SP_FileDialogDetailedView},
    SymbolEntry{"nosign", "action-unavailable", QStyle::SP_DialogCancelButton},
    SymbolEntry{"wrench.and.screwdriver", "applications-utilities", QStyle::SP_FileDialogInfoView},
    // The sidebar's images.
    SymbolEntry{"chart.bar.doc.horizontal", "document-properties", QStyle::SP_FileDialogDetailedView},
    SymbolEntry{"clock", "document-open-recent", QStyle::SP_FileDialogContentsView},
    SymbolEntry{"calendar.day.timeline.left", "x-office-calendar", QStyle::SP_FileDialogContentsView},
    SymbolEntry{"calendar", "x-office-calendar", QStyle::SP_FileDialogContentsView},
    SymbolEntry{"heart", "emblem-favorite", QStyle::SP_DirIcon},
    // The status line's warning.
    SymbolEntry{"exclamationmark.triangle.fill", "dialog-warning", QStyle::SP_MessageBoxWarning},
    // The Groups window's buttons and the Text Search window's rows.
    SymbolEntry{"plus", "list-add", QStyle::SP_FileDialogNewFolder},
    SymbolEntry{"x.circle", "window-close", QStyle::SP_DialogCloseButton},
    SymbolEntry{"text.document", "text-x-generic", QStyle::SP_FileIcon},
    SymbolEntry{"text.document.fill", "text-x-generic", QStyle::SP_FileIcon},
};

// The program's own drawings of the symbols its query field's buttons show,
// for themes that have no icon for them: a pencil over a square (the visual
// editor) and a magnifying glass (the search button).
QIcon drawnSymbol(std::string_view symbolName) {
    // A null icon for other names tells symbolIcon() to go on to the style. "return" has no row in
    // the table, so it reaches this drawing without a theme lookup.
    const bool pencil = symbolName == "square.and.pencil";
    const bool glass = symbolName == "return" || symbolName == "magnifyingglass";
    if (!pencil && !glass) return {};
    QIcon icon;
    for (const int side : {16, 22, 32, 48}) {
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        // The shapes are laid out on a 32 by 32 grid and scaled to each size. At side 16 the
        // factor is 0.5, so the 2.5 wide pen comes out 1.25 pixels wide.
        painter.scale(side / 32.0, side / 32.0);
        const QColor ink(70, 70, 70);
        painter.setPen(QPen(ink, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        if (pencil) {
            painter.drawRoundedRect(QRectF(4, 8, 20, 20), 3, 3);
            // Set only after the square is drawn, so the square stays an outline while the pencil
            // is filled.
            painter.setBrush(ink);
            const QPointF shaft[] = {QPointF(14, 22), QPointF(27, 9), QPointF(23, 5), QPointF(10, 18)};
            painter.drawPolygon(shaft, 4);
            // The tip shares the edge from (10, 18) to (14, 22) with the shaft, so the two
            // polygons join without a gap.
            const QPointF tip[] = {QPointF(10, 18), QPointF(14, 22), QPointF(8.5, 23.5)};
            painter.drawPolygon(tip, 3);
        } else {
            painter.drawEllipse(QRectF(5, 5, 16, 16));
            // The handle starts at the rim: the circle has its centre at (13, 13) and radius 8, so
            // its lower right point is near (18.7, 18.7).
            painter.setPen(QPen(ink, 4, Qt::SolidLine, Qt::RoundCap));
            painter.drawLine(QPointF(19, 19), QPointF(27, 27));
        }
        // Painting has to end before the pixmap is handed to the icon, as the painter still holds
        // it until then.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

// Null when no row matches, which callers must check. The pointer refers to the static table and
// needs no freeing.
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

namespace {
// The size is passed along because a string_view need not end in a null character.
QString qText(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Null both when the symbol has no row and when the theme lacks the icon, so the caller needs a
// single isNull() test to move on.
QIcon themeIcon(std::string_view symbolName) {
    const auto name = themeIconName(symbolName);
    return name.empty() ? QIcon() : QIcon::fromTheme(qText(name));
}

// `symbol` is looked up in kSymbols, whereas `fallback` is an image name for symbolIconOrNamed().
// The two are separate sets of names, even where both say "folder".
struct SidebarEntry {
    SidebarImage image;
    std::string_view symbol;
    std::string_view fallback;
};

// Rows are matched by their enumerator and not by position, so their order is free. A new
// enumerator needs a row here, or it silently gets the first row's image.
constexpr std::array kSidebarImages{
    SidebarEntry{SidebarImage::sidebarChanged, "chart.bar.doc.horizontal", "folder"},
    SidebarEntry{SidebarImage::sidebarRecent, "clock", "magnifyingglass_copy"},
    SidebarEntry{SidebarImage::sidebarToday, "calendar.day.timeline.left", "magnifyingglass_copy"},
    SidebarEntry{SidebarImage::sidebarRecentOther, "calendar", "magnifyingglass_copy"},
    SidebarEntry{SidebarImage::sidebarFavouritesGroup, "heart", "folder"},
    SidebarEntry{SidebarImage::sidebarFolder, "folder", "folder"},
    SidebarEntry{SidebarImage::sidebarGroup, "rectangle.3.group", "folder"},
    SidebarEntry{SidebarImage::sidebarSavedSearchesGroup, "magnifyingglass", "magnifyingglass_copy"},
};

const SidebarEntry& sidebarEntry(SidebarImage image) {
    for (const auto& entry : kSidebarImages) {
        if (entry.image == image) return entry;
    }
    return kSidebarImages.front();  // every enumerator has a row
}

// The shape of `icon` in `colour`, at the sizes rows and menus use.
QIcon tinted(const QIcon& icon, const QColor& colour) {
    // SourceIn keeps the alpha already in the pixmap and takes the colour from the fill. With an
    // opaque blue, a half transparent grey pixel becomes half transparent blue, and an empty pixel
    // stays empty.
    QIcon result;
    for (const int side : {16, 22, 32}) {
        QPixmap pixmap = icon.pixmap(side, side);
        if (pixmap.isNull()) continue;
        QPainter painter(&pixmap);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(pixmap.rect(), colour);
        painter.end();
        result.addPixmap(pixmap);
    }
    // If no size gave a pixmap, the icon is returned in its own colours rather than as a null
    // icon.
    return result.isNull() ? icon : result;
}
}  // namespace

QIcon symbolIconOrNamed(std::string_view symbolName, std::string_view imageName) {
    // The theme wins over the named image. "folder" is tested before the resources because it
    // stands for the style's icon and not for a file.
    QIcon icon = themeIcon(symbolName);
    if (!icon.isNull()) return icon;
    if (imageName == "folder") return QApplication::style()->standardIcon(QStyle::SP_DirIcon);
    // The comma expression runs the registration once, on the first call that gets this far, and
    // must come before the resource path is tested.
    static const bool registered = (registerImages(), true);
    (void)registered;
    // An image name "clock" would give ":/images/clock.png". Checking that the file exists lets an
    // unknown name fall through to the template image below.
    const QString resource = QStringLiteral(":/images/%1.png").arg(qText(imageName));
    if (!imageName.empty() && QFile::exists(resource)) return QIcon(resource);
    return QIcon(QPixmap::fromImage(imageops::iconViewTemplate()));
}

std::string_view sidebarSymbolName(SidebarImage image) { return sidebarEntry(image).symbol; }

std::string_view sidebarFallbackImageName(SidebarImage image) { return sidebarEntry(image).fallback; }

// Only the first colour of the palette is used. Without a palette the icon keeps its own colours
// and bypasses the map.
QIcon sidebarImage(SidebarImage image, const std::vector<QColor>& palette) {
    const auto& entry = sidebarEntry(image);
    if (palette.empty()) return symbolIconOrNamed(entry.symbol, entry.fallback);
    // Rows ask for their image on every paint, and tinting draws each size
    // anew: one tinted icon per image, colour, pixel ratio and icon theme.
    using Key = std::tuple<int, QRgb, qreal, QString>;
    static std::map<Key, QIcon> made;
    // Everything that changes the result has to be in the key. With the theme name left out, a
    // switch of icon theme would go on showing the old shapes. Entries are not removed, so the map
    // grows with each new combination.
    const Key key{int(image), palette.front().rgba(), qApp->devicePixelRatio(), QIcon::themeName()};
    // One lookup serves both cases: a missing key gets a null icon as placeholder, which the next
    // line replaces before anyone sees it.
    auto [found, isNew] = made.try_emplace(key);
    if (isNew) found->second = tinted(symbolIconOrNamed(entry.symbol, entry.fallback), palette.front());
    return found->second;
}

const std::vector<QColor>& sidebarFolderColor() {
    // Static, so the returned reference stays valid after the call.
    static const std::vector<QColor> colours{QColor(0, 122, 255)};
    return colours;
}

// "trash" gives the theme's "user-trash", or else SP_TrashIcon, as there is no drawing for it. A
// name with neither row nor drawing ends at SP_FileIcon.
QIcon symbolIcon(std::string_view symbolName) {
    const auto* entry = entryFor(symbolName);
    if (entry) {
        QIcon themed = QIcon::fromTheme(QString::fromUtf8(entry->themeName.data(),
                                                          static_cast<qsizetype>(entry->themeName.size())));
        if (!themed.isNull()) return themed;
    }
    if (QIcon drawn = drawnSymbol(symbolName); !drawn.isNull()) return drawn;
    return QApplication::style()->standardIcon(entry ? entry->fallback : QStyle::SP_FileIcon);
}

}  // namespace platform
