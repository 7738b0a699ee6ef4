// The path bar's two views on their own: where the marked run and the run
// icons are, what a link click does, and how the bubble is drawn.

#include "Corvix/querywindow/TaggedTextView.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UiTestSupport.h"

#include <QImage>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>

namespace quorvel::testing {
namespace {

using corvix::BubbleView;
using corvix::TaggedTextView;

// Builds text runs by hand, gives them to a TaggedTextView and compares the rectangles it reports
// with the pixels it paints and the clicks it answers. The geometry lists run parallel to the
// runs, so index 2 is the same run in each of them. Link clicks end in callbacks that the test
// replaces, so nothing is really opened. A separate test renders a BubbleView into an image and
// samples single pixels.
TaggedTextView::Run run(const char* text, bool hilite = false, QImage image = {}, std::string link = {}) {
    TaggedTextView::Run result;
    result.text = QString::fromUtf8(text);
    result.font = QFont();
    result.image = std::move(image);
    result.link = std::move(link);
    result.hilite = hilite;
    return result;
}

QImage solid(QColor colour) {
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

class TaggedText : public ::testing::Test {
protected:
    TaggedText() { view.resize(600, 40); }
    // Painted on white, so a red or blue pixel can only come from an icon. render() works without
    // the view being shown.
    QImage rendered() {
        QImage image(view.size(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        view.render(&image);
        return image;
    }
    // The application comes before the view, whichever test runs first.
    bool applicationMade = (uiApplication(), true);
    TaggedTextView view;
};

TEST_F(TaggedText, TheMarkedRunIsTheLastOneMarked) {
    // With no marked run the optional is empty. With runs 0 and 2 marked, the rectangle of run 2
    // is returned.
    view.setRuns({run("a "), run("b ")});
    EXPECT_FALSE(view.firstTagRect());
    view.setRuns({run("one ", true), run("two "), run("three", true)});
    const auto rects = view.runRects();
    ASSERT_TRUE(view.firstTagRect());
    EXPECT_EQ(*view.firstTagRect(), rects[2]);
}

TEST_F(TaggedText, IconsAreDrawnFiveThenSeventeenRightOfTheirRunAndFourBelowItsTop) {
    view.setRuns({run("      first", false, solid(Qt::red)), run("      second", false, solid(Qt::blue)), run(" plain")});
    const auto rects = view.runRects();
    const auto images = view.imageRects();
    ASSERT_EQ(images.size(), 3u);
    EXPECT_EQ(images[0].topLeft(), rects[0].topLeft() + QPoint(5, 4));
    EXPECT_EQ(images[1].topLeft(), rects[1].topLeft() + QPoint(17, 4));
    // A run without an icon still has an entry, a null rectangle, which keeps the indexes in step
    // with the runs.
    EXPECT_TRUE(images[2].isNull());
    // And that is where the pixels land.
    const QImage image = rendered();
    // The icons are solid, so one pixel at the centre is enough to identify each.
    EXPECT_EQ(image.pixelColor(images[0].center()), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(images[1].center()), QColor(Qt::blue));
}

TEST_F(TaggedText, ALinkOpensAFolderOrADocumentAndRevealsWhatWouldRun) {
    TemporaryDirectory dir;
    const auto folder = dir.makeFolder("folder").string();
    const auto document = dir.write("notes.txt", "x").string();
    const auto program = dir.write("run-me.sh", "#!/bin/sh\n").string();
    // The execute permission makes this file one that would run, so its click has to reveal it and
    // not open it.
    std::filesystem::permissions(program, std::filesystem::perms::owner_exec, std::filesystem::perm_options::add);
    std::vector<std::string> opened;
    std::vector<std::string> revealed;
    view.openLink = [&](const platform::URL& url) {
        opened.push_back(url.path());
        return true;
    };
    view.revealLink = [&](const platform::URL& url) {
        revealed.push_back(url.path());
        return true;
    };
    // Five runs are clicked but only three paths are expected: the web address and the run without
    // a link must reach neither callback.
    view.setRuns({run("folder ", false, {}, folder), run("notes ", false, {}, document), run("program ", false, {}, program),
                  run("web ", false, {}, "https://example.org/"), run("none ")});
    view.show();
    processUiEvents();
    const auto rects = view.runRects();
    for (const auto& rect : rects) QTest::mouseClick(&view, Qt::LeftButton, {}, rect.center());
    // A click with another button opens nothing.
    QTest::mouseClick(&view, Qt::RightButton, {}, rects[0].center());
    EXPECT_EQ(opened, (std::vector<std::string>{folder, document}));
    EXPECT_EQ(revealed, std::vector<std::string>{program});
}

TEST(Bubble, IsFilledWithTheSelectedTextColourInsideItsRoundedEdge) {
    uiApplication();
    BubbleView bubble;
    bubble.setText("Photos");
    EXPECT_EQ(bubble.text(), "Photos");
    EXPECT_EQ(bubble.tagBackGroundColor(), bubble.palette().color(QPalette::Active, QPalette::Highlight));
    EXPECT_LT(bubble.tagBorderColor().lightness(), bubble.tagBackGroundColor().lightness());

    bubble.resize(80, 20);
    QImage image(bubble.size(), QImage::Format_ARGB32);
    // A transparent start makes alpha 0 in the corner mean that nothing was painted there.
    image.fill(Qt::transparent);
    // The empty flags leave out DrawWindowBackground, which render() would otherwise use to fill
    // the corners too. The fill is sampled at (40, 3), halfway across the 80-pixel width and near
    // the top edge.
    bubble.render(&image, {}, {}, QWidget::RenderFlags());
    // Inside the rounded shape: the fill; the corners stay clear.
    EXPECT_EQ(image.pixelColor(40, 3).rgb(), bubble.tagBackGroundColor().rgb());
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
}

}  // namespace
}  // namespace quorvel::testing
