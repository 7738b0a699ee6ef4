// The icon cache: one 16-point icon per file type, never a folder's or a
// package's icon under an extension, at most 256 kept. Offscreen Qt platform.

#include "Corvix/results/UINodeIconCache.h"
#include "tests/support/UiTestSupport.h"

#include <QApplication>
#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <vector>

using corvix::UINode;
using corvix::UINodeIconCache;
using Kind = corvix::UINode::Kind;

namespace {

QIcon icon16(const std::string& path, Kind kind) {
    auto icon = UINodeIconCache::loadIcon16xPreferingExtension(path, kind);
    return icon ? *icon : QIcon();
}

}  // namespace

TEST(IconCacheUi, FilesOfOneTypeShareOneIcon) {
    quorvel::testing::uiApplication();
    const QIcon first = icon16("/d/a.ictxt", Kind::file);
    const QIcon second = icon16("/d/b.ictxt", Kind::fileWithContentSummary);
    EXPECT_FALSE(first.isNull());
    EXPECT_EQ(first.cacheKey(), second.cacheKey());
    EXPECT_EQ(first.pixmap(QSize(16, 16)).size(), QSize(16, 16));

    // Without an extension, and for applications, every row gets a fresh icon.
    EXPECT_NE(icon16("/d/README", Kind::file).cacheKey(), icon16("/d/LICENSE", Kind::file).cacheKey());
    icon16("/d/Tool.app", Kind::file);
    EXPECT_FALSE(UINodeIconCache::shared().fetchIconFromCache(Kind::file, "app"));
    EXPECT_FALSE(UINodeIconCache::shared().fetchIconFromCache(Kind::file, ""));

    EXPECT_FALSE(UINodeIconCache::loadIcon16xPreferingExtension("/d/a.txt", Kind::contentSummary));
}

TEST(IconCacheUi, FolderAndPackageIconsNeverStandForAType) {
    quorvel::testing::uiApplication();
    auto& cache = UINodeIconCache::shared();
    const QIcon folder = icon16("/d/Photos.y2024", Kind::folder);
    EXPECT_EQ(folder.cacheKey(), cache.folderIconSmall().cacheKey());
    icon16("/d/Report.ypages", Kind::package);
    EXPECT_FALSE(cache.fetchIconFromCache(Kind::file, "y2024"));
    EXPECT_FALSE(cache.fetchIconFromCache(Kind::file, "ypages"));

    const QIcon file = icon16("/d/notes.y2024", Kind::file);
    EXPECT_NE(file.cacheKey(), folder.cacheKey());
    ASSERT_TRUE(cache.fetchIconFromCache(Kind::file, "y2024"));
    EXPECT_EQ(cache.fetchIconFromCache(Kind::file, "y2024")->cacheKey(), file.cacheKey());
    EXPECT_EQ(icon16("/d/Other.y2024", Kind::folder).cacheKey(), folder.cacheKey());

    EXPECT_EQ(cache.folderIconFullSize().pixmap(QSize(256, 256)).size(), QSize(256, 256));
}

TEST(IconCacheUi, AtMost256TypesAreKept) {
    quorvel::testing::uiApplication();
    auto& cache = UINodeIconCache::shared();
    for (int i = 0; i < 300; ++i) icon16("/d/f.limit" + std::to_string(i), Kind::file);
    EXPECT_FALSE(cache.fetchIconFromCache(Kind::file, "limit0"));
    EXPECT_TRUE(cache.fetchIconFromCache(Kind::file, "limit299"));
}

// Without a desktop (no XDG_CURRENT_DESKTOP, the offscreen platform) the rows
// still get the file types' own icons, from the theme installed with the
// program: a text file, a picture, a PDF and a folder each look different (the
// plain page drawn where no theme has an icon would be the same for the three
// files), and none is blank.
TEST(IconCacheUi, FileTypesHaveTheirOwnIconsWithoutADesktop) {
    unsetenv("XDG_CURRENT_DESKTOP");
    quorvel::testing::uiApplication();
    auto image = [](const QIcon& icon) { return icon.pixmap(QSize(32, 32)).toImage(); };
    struct Case {
        const char* path;
        Kind kind;
    } cases[] = {{"/d/notes.txt", Kind::file}, {"/d/photo.png", Kind::file}, {"/d/paper.pdf", Kind::file},
                 {"/d/Folder", Kind::folder}};
    std::vector<QImage> images;
    for (const auto& each : cases) {
        SCOPED_TRACE(each.path);
        const QImage shown = image(icon16(each.path, each.kind));
        ASSERT_FALSE(shown.isNull());
        // Not blank: a good part of it drawn, in more than one colour.
        int opaque = 0;
        std::set<QRgb> colours;
        for (int y = 0; y < shown.height(); ++y) {
            for (int x = 0; x < shown.width(); ++x) {
                const QRgb pixel = shown.pixel(x, y);
                if (qAlpha(pixel) < 128) continue;
                ++opaque;
                colours.insert(pixel);
            }
        }
        EXPECT_GT(opaque, shown.width() * shown.height() / 10);
        EXPECT_GT(colours.size(), 2u);
        for (const auto& other : images) EXPECT_NE(shown, other);
        images.push_back(shown);
    }
}
