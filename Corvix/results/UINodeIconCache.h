#pragma once
// The icons of result rows: one 16-point icon per file extension, kept for the
// run (at most 256, the least recently used giving way), and the folder icon at
// two sizes (the icon grid's 256 points, the path bar's 16). Rows keep only an
// icon key (NodeIconKey); the views turn keys into icons here.
//
// Main thread only: Qt's icons and pixmaps may not be used on other threads.
// Icons come from the desktop's icon theme; where the theme has none (as under
// the offscreen platform) a plain drawn page or folder stands in.

#include "Corvix/results/NodeIconKey.h"
#include "Corvix/results/UINode.h"

#include <QCache>
#include <QIcon>
#include <QString>

#include <optional>
#include <string>

namespace corvix {

// Makes the icon theme installed with the program (Adwaita,
// scripts/packages/ui.txt) the fallback of whatever theme the desktop names, and
// the theme itself where none is named or only "hicolor" (every theme's last
// fallback, which holds applications' icons only): a plain window manager or
// the offscreen platform name none, and every row would show a blank page.
// Once, after the QApplication exists; later calls do nothing.
void useInstalledIconTheme();

class UINodeIconCache {
public:
    static constexpr int kCountLimit = 256;

    static UINodeIconCache& shared();
    UINodeIconCache();
    UINodeIconCache(const UINodeIconCache&) = delete;
    UINodeIconCache& operator=(const UINodeIconCache&) = delete;

    // Keeps a 16-point icon of a file type. Only file icons are kept, and never
    // under the empty extension or "app": a folder's or package's icon is its own
    // and must not stand for every file that shares its extension.
    void store(const QIcon& icon, UINode::Kind kind, const std::string& extension);
    // The kept icon for files of the extension, or none.
    std::optional<QIcon> fetchIconFromCache(UINode::Kind kind, const std::string& extension);

    const QIcon& folderIconFullSize() const { return folderIconFullSize_; }
    const QIcon& folderIconSmall() const { return folderIconSmall_; }

    // The 16-point icon of a row's key: from the cache, else loaded, resized
    // and kept (file types only).
    QIcon icon16(const NodeIconKey& key);
    // The icon of a key at `side` points, not kept (the icon grid's large icons).
    QIcon icon(const NodeIconKey& key, int side);

    // The 16-point icon of a row of `kind` for `path`; none for summary rows.
    static std::optional<QIcon> loadIcon16xPreferingExtension(const std::string& path, UINode::Kind kind);

private:
    static QIcon unresizedIcon(const NodeIconKey& key);
    static QIcon resized(const QIcon& icon, int side);
    static QString cacheKey(UINode::Kind kind, const std::string& extension);

    QCache<QString, QIcon> cache_;
    QIcon folderIconFullSize_;
    QIcon folderIconSmall_;
};

}  // namespace corvix
