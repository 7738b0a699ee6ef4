/*
 * Checks the small helpers that sit between the program and Qt's widgets: shortened labels,
 * remembered window sizes, hiding that keeps the layout, icons with fallbacks, a button that acts
 * at once and the reading of dragged files. The tests are independent of each other and work on
 * real widgets of the offscreen application. Where a result depends on layout or painting, the
 * widget is shown and pending events are processed before it is read.
 */
#include "platform/ui/ClickThroughPopUpButton.h"
#include "platform/ui/DraggedURLs.h"
#include "platform/ui/ElidedLabel.h"
#include "platform/ui/HiddenConditionally.h"
#include "platform/ui/SymbolIcons.h"
#include "platform/ui/WindowFrameAutosave.h"
#include "tests/support/UiTestSupport.h"

#include <QApplication>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QUrl>

#include <gtest/gtest.h>

using quorvel::testing::processUiEvents;
using quorvel::testing::uiApplication;

TEST(WidgetAdapters, ElidedLabelShortensInTheMiddleAndKeepsTheWholeText) {
    uiApplication();
    platform::ElidedLabel label;
    const QString full = "Caching “Home”: /home/user/Documents/Projects/2024/Quarterly Report Final.pdf";
    label.setFullText(full);
    label.resize(120, 20);
    // Qt holds back the resize event of a hidden widget until it is shown, so the label is shown
    // before its shortened text is read.
    label.show();
    processUiEvents();
    EXPECT_EQ(label.fullText(), full);
    // The ellipsis together with the kept start and end shows that the cut is in the middle, so
    // the file's extension stays readable.
    EXPECT_TRUE(label.text().contains(QChar(0x2026))) << label.text().toStdString();
    EXPECT_TRUE(label.text().startsWith("Cach"));
    EXPECT_TRUE(label.text().endsWith(".pdf"));
    EXPECT_EQ(label.toolTip(), full);

    // Shortening must start from the whole text each time; from the text already cut, the full one
    // could not come back.
    label.resize(2000, 20);
    processUiEvents();
    EXPECT_EQ(label.text(), full);
}

TEST(WidgetAdapters, WindowFramesAreRememberedUnderTheirAutosaveName) {
    uiApplication();
    QWidget first;
    first.resize(512, 333);
    first.show();
    processUiEvents();
    platform::saveWindowFrame(first, "TestFrame");

    QWidget second;
    // The size is found by the name alone: another widget gets 512 by 333. A name never saved
    // returns false.
    EXPECT_TRUE(platform::restoreWindowFrame(second, "TestFrame"));
    EXPECT_EQ(second.size(), QSize(512, 333));
    QWidget third;
    EXPECT_FALSE(platform::restoreWindowFrame(third, "NeverSaved"));
}

TEST(WidgetAdapters, AConditionallyHiddenWidgetKeepsItsPlace) {
    uiApplication();
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    auto* hidden = new QLabel("hidden");
    auto* after = new QLabel("after");
    layout->addWidget(hidden);
    layout->addWidget(after);
    window.show();
    processUiEvents();
    // Both labels are laid out by now, so this is the place to compare with. A plain hide() would
    // give the room of the first label away and move the second to the left.
    const int placeBefore = after->x();

    platform::hiddenConditionally(*hidden, true);
    processUiEvents();
    EXPECT_FALSE(hidden->isVisible());
    EXPECT_EQ(after->x(), placeBefore);
    platform::hiddenConditionally(*hidden, false);
    EXPECT_TRUE(hidden->isVisible());
}

TEST(WidgetAdapters, EverySymbolTheWindowsUseHasAnIcon) {
    uiApplication();
    for (const char* name : {"externaldrive", "magnifyingglass", "document.on.document", "trash",
                             "document.on.clipboard", "xmark", "pause.circle", "no.such.symbol"}) {
        // An unknown symbol gets an icon as well, so a caller always has something to draw for the
        // names listed here.
        EXPECT_FALSE(platform::symbolIcon(name).isNull()) << name;
    }
    EXPECT_EQ(platform::themeIconName("trash"), "user-trash");
    // An empty name says that there is no theme icon for the symbol.
    EXPECT_EQ(platform::themeIconName("no.such.symbol"), "");
}

TEST(WidgetAdapters, SidebarImagesFallBackToTheirOwnImages) {
    uiApplication();
    using platform::SidebarImage;
    for (auto image : {SidebarImage::sidebarChanged, SidebarImage::sidebarRecent, SidebarImage::sidebarToday,
                       SidebarImage::sidebarRecentOther, SidebarImage::sidebarFavouritesGroup,
                       SidebarImage::sidebarFolder, SidebarImage::sidebarGroup,
                       SidebarImage::sidebarSavedSearchesGroup}) {
        EXPECT_FALSE(platform::sidebarImage(image).isNull()) << platform::sidebarSymbolName(image);
        EXPECT_FALSE(platform::sidebarImage(image, platform::sidebarFolderColor()).isNull());
    }
    EXPECT_EQ(platform::sidebarSymbolName(SidebarImage::sidebarToday), "calendar.day.timeline.left");
    EXPECT_EQ(platform::sidebarFallbackImageName(SidebarImage::sidebarRecent), "magnifyingglass_copy");

    // Where the theme has no such symbol, the program's own image is shown.
    const QImage own(QStringLiteral(":/images/magnifyingglass_copy.png"));
    // If the image were not built into the test's resources, the comparison below would mean
    // nothing, so the test stops here.
    ASSERT_FALSE(own.isNull());
    const QIcon fallback = platform::symbolIconOrNamed("no.such.symbol", "magnifyingglass_copy");
    // The icon is asked for the image's own size so that nothing is scaled, and both sides are
    // brought to one pixel format, because images of different formats do not compare equal.
    EXPECT_EQ(fallback.pixmap(own.size()).toImage().convertToFormat(QImage::Format_ARGB32),
              own.convertToFormat(QImage::Format_ARGB32));
    // Even when neither the symbol nor the image exists, the result is not a null icon.
    EXPECT_FALSE(platform::symbolIconOrNamed("no.such.symbol", "no_such_image").isNull());

    // A palette draws the shape in its colour.
    const QImage tinted = platform::sidebarImage(SidebarImage::sidebarFolder, platform::sidebarFolderColor())
                              .pixmap(32, 32)
                              .toImage();
    bool blue = false;
    for (int y = 0; y < tinted.height() && !blue; ++y) {
        for (int x = 0; x < tinted.width() && !blue; ++x) {
            const QColor pixel = tinted.pixelColor(x, y);
            // Only fully opaque pixels count, since the edges of the shape are blended. One pixel
            // in the first colour of the palette is enough, and both loops then end.
            blue = pixel.alpha() == 255 && pixel.rgb() == platform::sidebarFolderColor().front().rgb();
        }
    }
    EXPECT_TRUE(blue);
    // Tinted once, then the same icon for each paint; another colour is its own.
    const auto again = platform::sidebarImage(SidebarImage::sidebarFolder, platform::sidebarFolderColor());
    // Equal cache keys mean that both calls gave the same icon and not two drawn alike; a second
    // colour must not be served from the first one's entry.
    EXPECT_EQ(again.cacheKey(), platform::sidebarImage(SidebarImage::sidebarFolder, platform::sidebarFolderColor()).cacheKey());
    EXPECT_NE(again.cacheKey(), platform::sidebarImage(SidebarImage::sidebarFolder, {QColor(Qt::red)}).cacheKey());
}

TEST(WidgetAdapters, AClickThroughPopUpButtonPerformsTheFirstItemAndNeverOpensItsMenu) {
    uiApplication();
    QMenu menu;
    int first = 0, second = 0;
    auto* firstItem = menu.addAction("First", [&] { ++first; });
    menu.addAction("Second", [&] { ++second; });
    platform::ClickThroughPopUpButton button;
    button.setItemsMenu(&menu);
    button.show();
    processUiEvents();
    // A click runs the first item straight away: its counter goes to 1, the second stays at 0 and
    // the menu remains closed.
    button.click();
    processUiEvents();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
    EXPECT_FALSE(menu.isVisible());
    // A disabled first item makes the click do nothing, so the count stays at 1.
    firstItem->setEnabled(false);
    button.click();
    EXPECT_EQ(first, 1);

    QMenu empty;
    button.setItemsMenu(&empty);
    button.click();  // nothing to perform, nothing opens
    EXPECT_FALSE(empty.isVisible());
    // Taking the menu away is allowed, and a click must then simply have no effect.
    button.setItemsMenu(nullptr);
    button.click();
}

TEST(WidgetAdapters, DraggedFilesAreTheFileURLsOfTheDrag) {
    QMimeData none;
    // Text that looks like a path is not a URL, so it gives no files; a null drag gives none
    // either.
    none.setText("/not/a/url");
    EXPECT_FALSE(platform::draggedFilePaths(&none));
    EXPECT_FALSE(platform::draggedFilePath(&none));
    EXPECT_FALSE(platform::draggedFilePath(nullptr));
    QMimeData web;
    web.setUrls({QUrl("https://example.com/a")});
    // A drag with web addresses only gives no list at all, not an empty one.
    EXPECT_FALSE(platform::draggedFilePaths(&web));
    QMimeData files;
    files.setUrls({QUrl("https://example.com/a"), QUrl::fromLocalFile("/home/u/Report 1.pdf"),
                   QUrl::fromLocalFile("/home/u/b")});
    // The web address is left out and the files keep their order, with the space in "Report 1.pdf"
    // as it is in the path and not in its URL form.
    EXPECT_EQ(platform::draggedFilePaths(&files), (std::vector<std::string>{"/home/u/Report 1.pdf", "/home/u/b"}));
    // The single path is the first file, not the first URL of the drag.
    EXPECT_EQ(platform::draggedFilePath(&files), "/home/u/Report 1.pdf");
}
