#include "platform/ui/ElidedLabel.h"
#include "platform/ui/HiddenConditionally.h"
#include "platform/ui/SymbolIcons.h"
#include "platform/ui/WindowFrameAutosave.h"
#include "tests/support/UiTestSupport.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>

#include <gtest/gtest.h>

using quorvel::testing::processUiEvents;
using quorvel::testing::uiApplication;

TEST(WidgetAdapters, ElidedLabelShortensInTheMiddleAndKeepsTheWholeText) {
    uiApplication();
    platform::ElidedLabel label;
    const QString full = "Caching “Home”: /home/user/Documents/Projects/2024/Quarterly Report Final.pdf";
    label.setFullText(full);
    label.resize(120, 20);
    label.show();
    processUiEvents();
    EXPECT_EQ(label.fullText(), full);
    EXPECT_TRUE(label.text().contains(QChar(0x2026))) << label.text().toStdString();
    EXPECT_TRUE(label.text().startsWith("Cach"));
    EXPECT_TRUE(label.text().endsWith(".pdf"));
    EXPECT_EQ(label.toolTip(), full);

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
        EXPECT_FALSE(platform::symbolIcon(name).isNull()) << name;
    }
    EXPECT_EQ(platform::themeIconName("trash"), "user-trash");
    EXPECT_EQ(platform::themeIconName("no.such.symbol"), "");
}
