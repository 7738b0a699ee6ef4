/*
 * Turns the icon key of a result row into a QIcon. A key leads to a MIME type, the type to an icon
 * of the desktop's theme, and where the theme has none a drawn page or folder takes its place;
 * resized() then brings the result to the side asked for. icon16() puts a cache in front of that
 * path for file types, while icon() walks it on each call. The theme must be chosen before the
 * first lookup, so the constructor does that first.
 */
#include "Corvix/results/UINodeIconCache.h"

#include <QFile>
#include <QMimeDatabase>
#include <QMimeType>
#include <QPainter>
#include <QPixmap>
#include <QStandardPaths>

#include <algorithm>

namespace corvix {
namespace {

// The shapes below are given in pixels of a square of this side, so changing it alone would shift
// them within the picture.
constexpr int kDrawnSide = 256;

// A page or a folder drawn plainly, for desktops without an icon theme.
QIcon drawnIcon(bool folder) {
    QPixmap pixmap(kDrawnSide, kDrawnSide);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // Wide because the picture is mostly seen reduced: at 16 pixels the 8 become 8 * 16 / 256 =
    // half a pixel.
    painter.setPen(QPen(QColor(110, 110, 110), 8));
    if (folder) {
        painter.setBrush(QColor(232, 196, 120));
        painter.drawRoundedRect(QRectF(16, 40, 96, 40), 12, 12);
        // Painted after the tab, whose lower part (y 64 to 80) it covers, so the two read as one
        // shape.
        painter.drawRoundedRect(QRectF(16, 64, 224, 160), 16, 16);
    } else {
        painter.setBrush(Qt::white);
        painter.drawRect(QRectF(48, 16, 160, 224));
    }
    painter.end();
    return QIcon(pixmap);
}

const QIcon& drawnDocumentIcon() {
    static const QIcon icon = drawnIcon(false);
    return icon;
}

QIcon themeIcon(const QMimeType& type) {
    QIcon icon = QIcon::fromTheme(type.iconName());
    // The generic name covers a whole family: for text/plain, "text-plain" is tried and then
    // "text-x-generic". The result may still be null, which unresizedIcon() handles.
    if (icon.isNull()) icon = QIcon::fromTheme(type.genericIconName());
    return icon;
}

QIcon systemFolderImage() {
    QIcon icon = QIcon::fromTheme(QStringLiteral("folder"));
    return icon.isNull() ? drawnIcon(true) : icon;
}

}  // namespace

void useInstalledIconTheme() {
    static bool done = false;
    if (done) return;
    done = true;
    const QString installed = QStringLiteral("Adwaita");
    // Without a desktop's platform theme Qt looks only in its own resources:
    // the icon folders of the data folders (XDG_DATA_DIRS) are added.
    QStringList folders = QIcon::themeSearchPaths();
    for (const QString& folder : QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("icons"),
                                                           QStandardPaths::LocateDirectory)) {
        if (!folders.contains(folder)) folders.append(folder);
    }
    QIcon::setThemeSearchPaths(folders);
    const bool present = std::any_of(folders.begin(), folders.end(), [&](const QString& folder) {
        return QFile::exists(folder + QLatin1Char('/') + installed + QStringLiteral("/index.theme"));
    });
    // The added search folders stay even then; only the theme names are left as they were.
    if (!present) return;
    const QString named = QIcon::themeName();
    if (named.isEmpty() || named == QLatin1String("hicolor")) QIcon::setThemeName(installed);
    else QIcon::setFallbackThemeName(installed);
}

UINodeIconCache& UINodeIconCache::shared() {
    static UINodeIconCache cache;
    return cache;
}

// The comma expression runs useInstalledIconTheme() while the first member is made, ahead of the
// two folder icons that look in the theme. This relies on cache_ being declared before them.
UINodeIconCache::UINodeIconCache()
    : cache_((useInstalledIconTheme(), kCountLimit)),
      folderIconFullSize_(resized(systemFolderImage(), 256)),
      folderIconSmall_(resized(systemFolderImage(), 16)) {}

QString UINodeIconCache::cacheKey(UINode::Kind kind, const std::string& extension) {
    // Files with summary lines are files: one icon per type serves both.
    const int kindKey = kind == UINode::Kind::fileWithContentSummary ? static_cast<int>(UINode::Kind::file)
                                                                     : static_cast<int>(kind);
    return QString::number(kindKey) + QLatin1Char(':') + QString::fromStdString(extension);
}

void UINodeIconCache::store(const QIcon& icon, UINode::Kind kind, const std::string& extension) {
    if (extension.empty() || extension == "app") return;
    if (kind != UINode::Kind::file && kind != UINode::Kind::fileWithContentSummary) return;
    // The cache owns the new icon and deletes it when it gives way or is replaced. Each insert
    // costs the default 1, so kCountLimit counts icons.
    cache_.insert(cacheKey(kind, extension), new QIcon(icon));
}

std::optional<QIcon> UINodeIconCache::fetchIconFromCache(UINode::Kind kind, const std::string& extension) {
    // Returned as a copy, since a later insert may delete the cached object.
    if (const QIcon* icon = cache_.object(cacheKey(kind, extension))) return *icon;
    return std::nullopt;
}

QIcon UINodeIconCache::resized(const QIcon& icon, int side) {
    QPixmap pixmap = icon.pixmap(QSize(side, side));
    if (pixmap.isNull()) {
        // Without a usable icon the drawn page stands in (itself never null once
        // the application runs).
        if (icon.cacheKey() == drawnDocumentIcon().cacheKey()) return icon;
        // Goes one level deep at most: the second call has the drawn page and returns above if
        // that yields nothing either.
        return resized(drawnDocumentIcon(), side);
    }
    // A theme may have the icon only smaller than asked for.
    if (pixmap.width() != side && pixmap.height() != side) {
        // One matching side is enough to leave a pixmap alone, so 16 x 12 stays as it is for side
        // 16, while 48 x 24 becomes 256 x 128 for side 256.
        pixmap = pixmap.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    return QIcon(pixmap);
}

QIcon UINodeIconCache::unresizedIcon(const NodeIconKey& key) {
    static const QMimeDatabase database;
    QIcon icon;
    switch (key.source) {
    case NodeIconKey::Source::folder: return shared().folderIconFullSize();
    case NodeIconKey::Source::typeOfExtension:
        // Only the made-up name is matched, so no file need exist: "txt" is looked up as
        // "file.txt".
        icon = themeIcon(database.mimeTypeForFile(QStringLiteral("file.") + QString::fromStdString(key.extension),
                                                  QMimeDatabase::MatchExtension));
        break;
    case NodeIconKey::Source::itemItself:
        // The default match mode may also read the item's content, unlike the lookup by extension.
        icon = themeIcon(database.mimeTypeForFile(QString::fromStdString(key.path)));
        break;
    }
    return icon.isNull() ? drawnDocumentIcon() : icon;
}

QIcon UINodeIconCache::icon16(const NodeIconKey& key) {
    const UINode::Kind kind = key.source == NodeIconKey::Source::typeOfExtension ? UINode::Kind::file
                              : key.source == NodeIconKey::Source::folder        ? UINode::Kind::folder
                                                                                 : UINode::Kind::package;
    if (kind == UINode::Kind::folder) return folderIconSmall_;
    if (auto cached = fetchIconFromCache(kind, key.extension)) return *cached;
    QIcon icon = resized(unresizedIcon(key), 16);
    // store() refuses packages and the extensions it excludes, so their icons are loaded anew on
    // each call.
    store(icon, kind, key.extension);
    return icon;
}

QIcon UINodeIconCache::icon(const NodeIconKey& key, int side) { return resized(unresizedIcon(key), side); }

std::optional<QIcon> UINodeIconCache::loadIcon16xPreferingExtension(const std::string& path, UINode::Kind kind) {
    const auto key = UINode::iconKeyPreferingExtension(path, kind);
    if (!key) return std::nullopt;
    return shared().icon16(*key);
}

}  // namespace corvix
