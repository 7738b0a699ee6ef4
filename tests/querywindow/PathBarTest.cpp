// The path bar: its arithmetic as tables, and the bar itself as a widget on
// the offscreen platform over real folders.

#include "Corvix/querywindow/PathComponents.h"
#include "Corvix/querywindow/PathVC.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UiTestSupport.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QCoreApplication>

#include <gtest/gtest.h>

namespace quorvel::testing {
namespace {

using namespace corvix::pathbar;
using Strings = std::vector<std::string>;

// Two kinds of test share this code. The table tests call the path functions directly with plain
// strings and widths. The PathBar fixture shows a 900-pixel-wide bar, records the heights it
// reports and the folders it is asked to open, and feeds it paths through show(). An update is
// built on a later turn of the event loop, so a check of names, runs or the bubble has to come
// after processUiEvents(). Some paths name items that are not on disk, because the bar's text
// follows from the path string.
TEST(PathComponents, FoldersAndLinksOfAPath) {
    // The shown path is the folder that holds the item, while the links also include the item
    // itself. For "/notes.txt" that leaves no names but one link. In "/a//b/" the last slash does
    // not count as a name, and the doubled one stays inside the link "/a//b".
    const struct {
        const char* full;
        const char* shown;
        Strings names;
        Strings links;
    } cases[] = {
        {"/Users/ann/Documents/a.txt", "/Users/ann/Documents", {"Users", "ann", "Documents"},
         {"/Users", "/Users/ann", "/Users/ann/Documents", "/Users/ann/Documents/a.txt"}},
        {"/notes.txt", "/", {}, {"/notes.txt"}},
        {"/Volumes/Data/x/y.pdf", "/Volumes/Data/x", {"Volumes", "Data", "x"},
         {"/Volumes", "/Volumes/Data", "/Volumes/Data/x", "/Volumes/Data/x/y.pdf"}},  // no prefix cut on Linux
        {"/a//b/", "/a", {"a"}, {"/a", "/a//b"}},
        {"/", "/", {}, {}},
        {"", "", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.full);
        EXPECT_EQ(displayPath(c.full), c.shown);
        EXPECT_EQ(components(displayPath(c.full)), c.names);
        EXPECT_EQ(allPathsFrom(c.full), c.links);
    }
}

TEST(PathComponents, FirstChangedName) {
    // The index counts names in the second path. When it equals the number of names there, no name
    // is left to mark: from "/a/b/c" to "/a/b" it is 2, one past the last name "b".
    const struct {
        const char* before;
        const char* after;
        std::size_t index;
    } cases[] = {
        {"/a/b", "/a/b/c", 2},  // deeper: the new name
        {"/a/b/c", "/a/b", 2},  // an ancestor: past its last name, nothing marked
        {"/a/b", "/a/x", 1},
        {"/a/b", "/a/b", 2},
        {"", "/a/b", 0},        // after clear(): the first name
        {"/a/b", "/z", 0},
        {"/a/b", "/", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(firstNonMatchingPathInDisplayString(c.before, c.after), c.index) << c.before << " -> " << c.after;
    }
}

TEST(PathComponents, WrappingAndHeight) {
    const struct {
        std::vector<double> widths;
        double available;
        std::vector<int> lines;
        int count;
    } cases[] = {
        {{}, 100, {}, 1},
        {{40, 40}, 100, {0, 0}, 1},
        {{40, 40, 40}, 100, {0, 0, 1}, 2},   // the third passes the width
        {{50, 50}, 100, {0, 0}, 1},          // exactly full still fits
        {{150, 30}, 100, {0, 1}, 2},         // a wide first run stays on the first line
        {{30, 150, 30}, 100, {0, 1, 2}, 3},
        {{60, 60, 60, 60}, 130, {0, 0, 1, 1}, 2},
    };
    for (const auto& c : cases) {
        const auto wrapping = wrap(c.widths, c.available);
        EXPECT_EQ(wrapping.lineOfRun, c.lines);
        EXPECT_EQ(wrapping.lines, c.count);
    }
    // A line takes the font height plus 3, and the bar adds 16 for one line or 18 for several.
    // With height 13 that gives 16 + 16 = 32, then 2 * 16 + 18 = 50. Zero lines count as one.
    EXPECT_DOUBLE_EQ(barHeight(1, 13), 16 + 16);
    EXPECT_DOUBLE_EQ(barHeight(2, 13), 32 + 18);
    EXPECT_DOUBLE_EQ(barHeight(3, 13), 48 + 18);
    EXPECT_DOUBLE_EQ(barHeight(0, 13), barHeight(1, 13));
}

// Made before the bar: widgets need the application first.
struct WithApplication {
    WithApplication() { uiApplication(); }
};

// Base classes are constructed before members, so WithApplication has made the application by the
// time the member bar is built. A call in the constructor body would come too late.
class PathBar : public ::testing::Test, private WithApplication {
protected:
    PathBar() {
        bar.resize(900, 40);
        // The callbacks are set before show(), so a height reported while the bar first appears is
        // recorded too.
        bar.onHeightChange = [this](double height) { heights.push_back(height); };
        bar.textView()->openLink = [this](const platform::URL& url) {
            opened.push_back(url.path());
            return true;
        };
        bar.show();
        processUiEvents();
    }
    void show(const std::string& full, bool resize = false) {
        bar.updateWithPath(full, resize);
        processUiEvents();
    }
    std::string root() const { return folder.path().string(); }
    // simplified() trims the ends and folds runs of white space into one blank, so the tests can
    // compare names without knowing the exact spacing around them.
    QString text() const { return bar.textView()->plainText().simplified(); }

    TemporaryDirectory folder;
    corvix::PathVC bar;
    std::vector<double> heights;
    Strings opened;
};

TEST_F(PathBar, TheBubbleMarksTheFirstChangedFolder) {
    folder.write("a/b/c/deep.txt");
    folder.write("a/b/one.txt");
    folder.write("a/x/other.txt");
    show(root() + "/a/b/one.txt");
    EXPECT_TRUE(text().endsWith(QStringLiteral("a › b"))) << text().toStdString();
    EXPECT_EQ(bar.lastPath(), root() + "/a/b");

    show(root() + "/a/b/c/deep.txt");
    EXPECT_EQ(bar.bubbleView()->text(), "c");
    EXPECT_TRUE(bar.bubbleView()->isVisible());
    const auto tag = bar.textView()->firstTagRect();
    ASSERT_TRUE(tag);
    // The tag's rectangle is in the text view's coordinates and the bubble's in the bar's, hence
    // mapTo(). The bubble starts 2 pixels left of the tag, give or take one for rounding.
    EXPECT_NEAR(bar.bubbleView()->geometry().x(), bar.textView()->mapTo(&bar, tag->topLeft()).x() - 2, 1);

    const int rebuilds = bar.rebuildCount();
    show(root() + "/a/b/c/other-in-same-folder.txt");
    EXPECT_EQ(bar.rebuildCount(), rebuilds) << "another item of the same folder changes nothing";

    // The bubble still holds "c" here. Emptying it by hand shows whether the step to an ancestor
    // writes to it.
    bar.bubbleView()->setText("");
    show(root() + "/a/b/one.txt");
    EXPECT_FALSE(bar.textView()->firstTagRect()) << "an ancestor marks nothing";
    EXPECT_EQ(bar.bubbleView()->text(), "");

    show(root() + "/a/x/other.txt");
    EXPECT_EQ(bar.bubbleView()->text(), "x");

    // After clear() the same folder is built again and its first name marked.
    bar.clear();
    EXPECT_TRUE(text().isEmpty());
    show(root() + "/a/x/other.txt");
    // After clear() the comparison starts from an empty path, so the first difference is at index
    // 0: the topmost folder of the temporary path, not "x".
    const auto firstName = corvix::pathbar::components(root()).front();
    EXPECT_EQ(bar.bubbleView()->text().toStdString(), firstName);
}

TEST_F(PathBar, ABurstOfUpdatesIsBuiltOnce) {
    folder.write("a/b/one.txt");
    const int before = bar.rebuildCount();
    // No events are processed inside the loop, so the 21 updates pile up across four different
    // folders and the last one alone decides what is built.
    for (int i = 0; i < 20; ++i) bar.updateWithPath(root() + "/a/b/f" + std::to_string(i % 3) + "/x.txt", false);
    bar.updateWithPath(root() + "/a/b/one.txt", false);
    processUiEvents();
    EXPECT_EQ(bar.rebuildCount(), before + 1);
    EXPECT_EQ(bar.lastPath(), root() + "/a/b");
}

TEST_F(PathBar, NamesWrapAndTheBarReportsItsHeight) {
    std::string deep = "/";
    for (int i = 0; i < 14; ++i) deep += "folder-with-a-long-name-" + std::to_string(i) + "/";
    show(deep + "item.txt");
    const double lineHeight = QFontMetricsF(bar.textView()->runs().back().font).height();
    ASSERT_FALSE(heights.empty());
    const int lines = bar.textView()->numberOfLines();
    EXPECT_GT(lines, 1);
    // This is the barHeight() rule for several lines, worked out with the real font of the last
    // run.
    EXPECT_DOUBLE_EQ(heights.back(), (lineHeight + 3) * lines + 18);
    for (const auto& rect : bar.textView()->runRects()) {
        EXPECT_LE(rect.right(), bar.textView()->width()) << "no name runs past the bar";
    }

    // A narrower bar lays the same path out again, on more lines, marking nothing.
    const int rebuilds = bar.rebuildCount();
    bar.resize(450, 40);
    processUiEvents();
    EXPECT_EQ(bar.rebuildCount(), rebuilds + 1);
    EXPECT_GT(bar.textView()->numberOfLines(), lines);
    EXPECT_FALSE(bar.textView()->firstTagRect());

    // An item at the top: no names, one line.
    show("/notes.txt");
    EXPECT_TRUE(text().isEmpty());
    // With a single line the extra is 16 instead of 18.
    EXPECT_DOUBLE_EQ(heights.back(), lineHeight + 3 + 16);
    // No node: only the height is measured and reported.
    heights.clear();
    // No events are processed before the check, so this height has to be reported within the call
    // itself.
    bar.updateWithPath(std::nullopt, false);
    EXPECT_EQ(heights.size(), 1u);
}

TEST_F(PathBar, NamesAndIconsOpenTheirFolderOnly) {
    folder.write("a/b/one.txt");
    show(root() + "/a/b/one.txt");
    const auto& runs = bar.textView()->runs();
    const auto rects = bar.textView()->runRects();
    ASSERT_GE(runs.size(), 4u);
    const auto clickAt = [&](QPoint at) {
        // A press with no release is sent, so the folder has to open on the press.
        QMouseEvent press(QEvent::MouseButtonPress, at, bar.textView()->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(bar.textView(), &press);
    };
    // Each folder gives an icon run followed by a name run, so the last run is the name "b" and
    // the one before it is its icon.
    clickAt(rects[runs.size() - 1].center());  // the name "b"
    clickAt(rects[runs.size() - 2].center());  // its icon
    EXPECT_EQ(opened, (Strings{root() + "/a/b", root() + "/a/b"}));
    opened.clear();
    clickAt(QPoint(bar.textView()->width() - 2, 5));  // no run there
    EXPECT_TRUE(opened.empty());

    // Names are plain text: markup in a folder name is shown as it stands.
    folder.write("<b>bold &amp; x/x.txt");
    show(root() + "/<b>bold &amp; x/x.txt");
    EXPECT_TRUE(text().endsWith("<b>bold &amp; x")) << text().toStdString();
}

}  // namespace
}  // namespace quorvel::testing
