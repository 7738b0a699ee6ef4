// The icon grid: its geometry as plain arithmetic, and the grid itself as a
// real widget on the offscreen platform over a real result model, with the
// program's clock in the test's hands.

#include "Corvix/core/PreferenceKeys.h"
#include "Corvix/results/views/ResultsCollectionItem.h"
#include "Corvix/results/views/ResultsCollectionLayout.h"
#include "Corvix/results/views/ResultsCollectionVC.h"
#include "Corvix/results/views/ResultsCollectionView.h"
#include "platform/foundation/NotificationCenter.h"
#include "tests/results/views/ViewsTestSupport.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSlider>

#include <thread>

using corvix::ResultsCollectionLayout;

namespace quorvel::testing {
namespace {

TEST(ResultsCollectionLayout, FiguresOfTheGrid) {
    // With side 290 a cell is 290 by 320. An area of 900 by 700 holds 900 / 290 = 3 per row and
    // 700 / 320 = 2 full rows, so 6 are visible at once. With side 128 the cell is 128 by 158:
    // 1600 / 128 = 12 per row, 100 / 12 + 1 = 9 rows, and 6 × 12 = 72 visible.
    const struct {
        int items;
        QSizeF area;
        double side;
        ResultsCollectionLayout::Metrics expected;
    } cases[] = {
        // items, per row, rows (count / per row + 1, so a full last row has an empty one after it), visible at once
        {9, {900, 700}, 290, {9, 3, 4, 6}},
        {8, {900, 700}, 290, {8, 3, 3, 6}},
        {6, {900, 700}, 290, {6, 3, 3, 6}},
        {7, {900, 700}, 290, {7, 3, 3, 6}},
        {0, {900, 700}, 290, {0, 3, 1, 6}},
        {5, {200, 100}, 290, {5, 1, 6, 1}},   // a cell larger than the area still gives one of each
        {100, {1600, 1000}, 128, {100, 12, 9, 72}},
        {3, {0, 0}, 128, {3, 1, 4, 1}},        // not laid out yet
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.items) + " items, side " + std::to_string(c.side));
        const ResultsCollectionLayout layout(c.side);
        EXPECT_EQ(ResultsCollectionLayout::calcLayout(c.items, c.area, layout.cellSize()), c.expected);
    }
}

TEST(ResultsCollectionLayout, FramesOfTheItems) {
    // A frame is its cell less 10 points on each edge: item 1 starts at 290 + 10 = 300 and is 290
    // - 20 = 270 wide, and item 3 opens the second row at 320 + 10 = 330. With side 290.7 the step
    // is cut to 290 while the width stays 270.7.
    const struct {
        double side;
        int item;
        QRectF frame;
    } cases[] = {
        {290, 0, {10, 10, 270, 300}},
        {290, 1, {300, 10, 270, 300}},
        {290, 2, {590, 10, 270, 300}},
        {290, 3, {10, 330, 270, 300}},  // the second row
        {290.7, 1, {300, 10, 270.7, 300.7}},  // placed at whole points, sized exactly
        {290.7, 4, {300, 330, 270.7, 300.7}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.side) + " item " + std::to_string(c.item));
        ResultsCollectionLayout layout(c.side);
        // Frames depend on the item count and the area, so prepare() has to come before any
        // question about them.
        layout.prepare(9, QSizeF(900, 700));
        const auto frame = layout.layoutAttributesForItem(c.item);
        ASSERT_TRUE(frame);
        EXPECT_DOUBLE_EQ(frame->x(), c.frame.x());
        EXPECT_DOUBLE_EQ(frame->y(), c.frame.y());
        EXPECT_DOUBLE_EQ(frame->width(), c.frame.width());
        EXPECT_DOUBLE_EQ(frame->height(), c.frame.height());
    }

    ResultsCollectionLayout layout(290.7);
    layout.prepare(9, QSizeF(900, 700));
    // Nine items fill three rows, but the height counts the empty fourth one too: 4 × 320 = 1280.
    EXPECT_EQ(layout.collectionViewContentSize(), QSizeF(900, 4 * 320)) << "four rows of whole-point steps";
    // Nine items have the indexes 0 to 8; outside that range there is no frame.
    EXPECT_FALSE(layout.layoutAttributesForItem(9));
    EXPECT_FALSE(layout.layoutAttributesForItem(-1));
    EXPECT_EQ(layout.itemAt({305, 15}), 1);
    // Item 0 ends at 10 + 270 = 280 and item 1 begins at 300, so 295 falls in the gap.
    EXPECT_EQ(layout.itemAt({295, 15}), -1) << "between two items";

    // The list shrinks from 100 to 10: only those ten have frames.
    layout.prepare(100, QSizeF(900, 700));
    // The rectangle is far taller than the 34 rows of 320 points, so all 100 items are inside it.
    EXPECT_EQ(layout.layoutAttributesForElements(QRectF(0, 0, 900, 1e6)).size(), 100u);
    layout.prepare(10, QSizeF(900, 700));
    const auto all = layout.layoutAttributesForElements(QRectF(0, 0, 900, 1e6));
    ASSERT_EQ(all.size(), 10u);
    for (std::size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i].first, int(i)) << "in item order";

    // A window of the grid's middle looks at its rows only.
    layout.prepare(100'000, QSizeF(900, 700));
    // Row 5000 begins at 320 × 5000, and with three to a row its first item is 15000. The row
    // above ends 10 points before the rectangle and must be left out.
    const auto middle = layout.layoutAttributesForElements(QRectF(0, 320.0 * 5000, 900, 700));
    ASSERT_FALSE(middle.empty());
    EXPECT_EQ(middle.front().first, 5000 * 3);
    // A height of 700 touches three rows, 9 items; the bound leaves room for one more row but not
    // for a walk through the whole grid.
    EXPECT_LE(middle.size(), 12u);
}

TEST(ResultsCollectionLayout, TheStoredSideIsBounded) {
    // Zero, negative values and NaN count as no setting and give 128. A positive value is held
    // between 64 and 512, so 3 becomes 64 and 100000 becomes 512.
    const struct {
        double stored, side;
    } cases[] = {{290, 290}, {0, 128}, {-5, 128}, {3, 64}, {100000, 512}, {std::nan(""), 128}};
    for (const auto& c : cases) EXPECT_EQ(ResultsCollectionLayout::sideFromSetting(c.stored), c.side) << c.stored;
}

// Stands in for the owner of the grid. Actions are kept by name in the order they came; selection
// changes are only counted, apart from them, so that they don't get in the way when the actions
// are compared.
class RecordingGridOwner : public corvix::ResultsCollectionVCDelegate {
public:
    void resultsDoubleClick() override { calls.push_back("open"); }
    void selectionDidChange() override { ++selectionChanges; }
    void showQuickLookPanel() override { calls.push_back("preview"); }
    void tabKeyPressedFromResultsCollection() override { calls.push_back("tab"); }
    bool showsResultsCollection() const override { return true; }
    std::vector<std::string> calls;
    int selectionChanges = 0;
};

class ResultsCollection : public ::testing::Test {
protected:
    ResultsCollection() {
        resetListSettings();
        // Cleared before the grid is made, because a new grid takes its cell size from this
        // setting and an earlier test may have left one behind.
        corvix::Preferences::defaults().removeObject("iconSizeSlider");
        model = corvix::UINodeModel::make();
        owner = std::make_shared<RecordingGridOwner>();
        grid = std::make_unique<corvix::ResultsCollectionVC>();
        // At the default side of 290 this width gives three items per row, which the positions in
        // the tests below rely on.
        grid->resize(900, 740);
        grid->setDelegate(owner);
        grid->setModel(model);
        grid->show();
        processUiEvents();
    }
    ~ResultsCollection() override {
        // The grid goes first, and events still pending are handled while the model, the owner and
        // the folder are alive.
        grid.reset();
        processUiEvents();
    }
    // Writes real files and waits until the model shows them. A failed check in here leaves only
    // this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop as well.
    void display(int count) {
        std::vector<corvix::UINodePtr> rows;
        for (int i = 0; i < count; ++i) {
            char name[32];
            // The padded number makes the order by name the same as the order by index, so item 4
            // of the grid is "item 004.txt".
            std::snprintf(name, sizeof name, "item %03d.txt", i);
            rows.push_back(rowFor(folder.write(name, "text"), false));
        }
        bool shown = false;
        model->showResults(std::move(rows), [&] { shown = true; });
        // The model reports through the callback, which may come later, so the event loop has to
        // run until it does. The processing after it lets the grid take up the new rows.
        ASSERT_TRUE(runUiUntil([&] { return shown; }));
        processUiEvents();
    }
    corvix::ResultsCollectionView& view() const { return *grid->resultsCollectionView(); }
    // Sent straight to the view, so the result doesn't depend on which widget has the focus.
    void key(int code, const QString& text = {}, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QKeyEvent press(QEvent::KeyPress, code, modifiers, text);
        QCoreApplication::sendEvent(&view(), &press);
        processUiEvents();
    }
    // A click in the middle of an item's image.
    void click(int item, Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool twice = false) {
        const auto frame = grid->lineLayout().layoutAttributesForItem(item);
        ASSERT_TRUE(frame);
        // The layout counts from the top of the content and mouse events from the top of the
        // viewport; the scroll offset is the difference.
        const QPointF at = frame->center() - QPointF(0, view().verticalScrollBar()->value());
        const QPointF global = view().viewport()->mapToGlobal(at);
        QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, modifiers);
        QCoreApplication::sendEvent(view().viewport(), &press);
        // The buttons argument is the state after the event, so a release of the only button
        // carries NoButton.
        QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, modifiers);
        QCoreApplication::sendEvent(view().viewport(), &release);
        // Qt reports a double click as press, release, double click, release: the third event
        // takes the place of a second press.
        if (twice) {
            QMouseEvent again(QEvent::MouseButtonDblClick, at, global, Qt::LeftButton, Qt::LeftButton, modifiers);
            QCoreApplication::sendEvent(view().viewport(), &again);
            QMouseEvent up(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, modifiers);
            QCoreApplication::sendEvent(view().viewport(), &up);
        }
        processUiEvents();
    }
    // Relies on both calls referring to the same container, as the two iterators must belong
    // together.
    std::vector<int> selection() const { return {view().selectionIndexes().begin(), view().selectionIndexes().end()}; }

    // Declared first, so it is set before the grid starts any timer and is given back only after
    // the other members are gone.
    platform::ScopedManualClock clock;
    TemporaryDirectory folder;
    std::shared_ptr<corvix::UINodeModel> model;
    std::shared_ptr<RecordingGridOwner> owner;
    std::unique_ptr<corvix::ResultsCollectionVC> grid;
};

TEST_F(ResultsCollection, KeysWithAndWithoutASelection) {
    ASSERT_NO_FATAL_FAILURE(display(7));
    // Seven items make rows of 0 to 2, 3 to 5, and 6 alone. Without a selection, Up starts at the
    // last item and Down at the first, while Left does nothing. Down from 5 would land on 8, which
    // doesn't exist, so it stops at 6.
    const struct {
        int key;
        const char* text;
        std::vector<int> selectionBefore;
        std::vector<int> selectionAfter;
        std::vector<std::string> calls;
    } cases[] = {
        {Qt::Key_Left, "", {}, {}, {}},
        {Qt::Key_Up, "", {}, {6}, {}},
        {Qt::Key_Down, "", {}, {0}, {}},
        {Qt::Key_A, "a", {}, {}, {}},
        {Qt::Key_Space, " ", {}, {}, {"preview"}},
        {Qt::Key_Tab, "\t", {2}, {2}, {"tab"}},
        {Qt::Key_Return, "\r", {2}, {2}, {"open"}},
        {Qt::Key_Right, "", {2}, {3}, {}},
        {Qt::Key_Down, "", {1}, {4}, {}},  // three to a row at this width
        {Qt::Key_Up, "", {1}, {1}, {}},    // no row above
        {Qt::Key_Down, "", {5}, {6}, {}},  // the last row is shorter: its last item
        {Qt::Key_End, "", {1}, {6}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("key " + std::to_string(c.key) + " with " + std::to_string(c.selectionBefore.size()) + " selected");
        view().setSelectionIndexes({c.selectionBefore.begin(), c.selectionBefore.end()}, false);
        // The owner is shared by all cases, so calls left from the one before would be counted
        // against this one.
        owner->calls.clear();
        key(c.key, QString::fromLatin1(c.text));
        EXPECT_EQ(selection(), c.selectionAfter);
        EXPECT_EQ(owner->calls, c.calls);
    }
    // Confirms the row length that the expected positions in the table are based on.
    EXPECT_EQ(grid->lineLayout().calcLayout().itemsPerRow, 3);
}

TEST_F(ResultsCollection, ReturnWithNothingSelectedActsOnlyOnASingleResult) {
    ASSERT_NO_FATAL_FAILURE(display(2));
    key(Qt::Key_Return, "\r");
    EXPECT_TRUE(owner->calls.empty()) << "two results and nothing selected: nothing to open";
    EXPECT_TRUE(grid->selectedItems().empty());
}

TEST_F(ResultsCollection, ClicksSelectAndADoubleClickOpens) {
    ASSERT_NO_FATAL_FAILURE(display(9));
    click(4);
    EXPECT_EQ(selection(), std::vector<int>{4});
    click(1, Qt::ControlModifier);
    click(7, Qt::ControlModifier);
    // The selection is handed out in item order, whatever the order of the clicks.
    EXPECT_EQ(namesOf(grid->selectedItems()), (std::vector<std::string>{"item 001.txt", "item 004.txt", "item 007.txt"}));
    // Control on a selected item takes it out again, but still makes it the last item clicked, and
    // the Shift click that follows starts from it.
    click(4, Qt::ControlModifier);
    EXPECT_EQ(selection(), (std::vector<int>{1, 7}));
    // The range from 4 back to 2 replaces the selection; 1 and 7 are dropped.
    click(2, Qt::ShiftModifier);
    EXPECT_EQ(selection(), (std::vector<int>{2, 3, 4})) << "from the last item clicked";
    EXPECT_TRUE(owner->calls.empty());

    // Lets reports still waiting from the earlier clicks arrive before the count is taken, or they
    // would be added to those of the double click.
    clock.advance(platform::Seconds(0.02));
    processUiEvents();
    const int changesBefore = owner->selectionChanges;
    // Items 2 to 4 are selected at this point, so the click both selects 8 and deselects the
    // others. The two are reported separately, which is why the count goes up by two in all.
    click(8, Qt::NoModifier, true);
    EXPECT_EQ(selection(), std::vector<int>{8});
    EXPECT_EQ(owner->calls, std::vector<std::string>{"open"});
    EXPECT_EQ(owner->selectionChanges, changesBefore + 1) << "selecting reports at once";
    clock.advance(platform::Seconds(0.02));
    processUiEvents();
    EXPECT_EQ(owner->selectionChanges, changesBefore + 2) << "and the deselection shortly after";
}

TEST_F(ResultsCollection, OneVisibleItemsReportAfterABurstAndOnlyVisibleItemsAreDrawn) {
    ASSERT_NO_FATAL_FAILURE(display(100));
    // Longer than the 0.2 second delay, so the check caused by showing the items is over before
    // the reports are counted.
    clock.advance(platform::Seconds(0.3));
    processUiEvents();
    const int before = grid->visibleItemsReports();
    for (int i = 0; i < 20; ++i) grid->scheduleVisibleItemsCheck();
    // With rows 320 high, 3300 lies inside row 10, whose first item is 30. The bound of 27 below
    // allows for one row above it.
    view().verticalScrollBar()->setValue(330 * 10);  // scrolling asks for checks too
    processUiEvents();
    // The clock stands still during the burst, so 0.19 is just short of the delay, and the further
    // 0.02 brings it to 0.21.
    clock.advance(platform::Seconds(0.19));
    processUiEvents();
    EXPECT_EQ(grid->visibleItemsReports(), before) << "not before 0.2 seconds";
    clock.advance(platform::Seconds(0.02));
    processUiEvents();
    EXPECT_EQ(grid->visibleItemsReports(), before + 1) << "one report for the burst";

    const auto visible = view().indexPathsForVisibleItems();
    ASSERT_FALSE(visible.empty());
    EXPECT_GE(visible.front(), 27) << "the rows scrolled to";
    EXPECT_LE(visible.size(), 12u);
    // The model has to be told of the same items that the view finds on screen, starting with the
    // same one.
    EXPECT_EQ(namesOf(model->lastVisibleNodes()).front(), namesOf({model->displayItems()[std::size_t(visible.front())]}).front());
    EXPECT_EQ(model->lastVisibleNodes().size(), visible.size());

    // repaint() draws before it returns, so the list of painted items belongs to the current
    // scroll position.
    view().viewport()->repaint();
    const auto& painted = view().itemsPaintedLastTime();
    EXPECT_FALSE(painted.empty());
    EXPECT_EQ(painted, visible) << "only the items on screen are drawn";

    // After a search the same items are reported as new again.
    grid->recheckVisibleItemsAfterSearch();
    // Forgotten at once, but filled again only when the delayed check has run.
    EXPECT_TRUE(model->lastVisibleNodes().empty());
    clock.advance(platform::Seconds(0.21));
    processUiEvents();
    EXPECT_EQ(model->lastVisibleNodes().size(), visible.size());
}

TEST_F(ResultsCollection, TheSliderSizesTheCellsAndKeepsItsValue) {
    ASSERT_NO_FATAL_FAILURE(display(5));
    EXPECT_EQ(grid->lineLayout().cellSize(), QSizeF(290, 320)) << "the registered default";
    // Moving the slider is all the test does; the layout and the stored setting must both follow
    // from it. The cell is 30 higher than wide, and 900 / 200 gives four to a row.
    grid->sizeSlider()->setValue(200);
    EXPECT_EQ(grid->lineLayout().cellSize(), QSizeF(200, 230));
    EXPECT_EQ(corvix::Preferences::defaults().doubleForKey("iconSizeSlider"), 200);
    EXPECT_EQ(grid->lineLayout().calcLayout().itemsPerRow, 4);
    // A new grid starts at the kept size.
    corvix::ResultsCollectionVC another;
    EXPECT_EQ(another.lineLayout().cellSize(), QSizeF(200, 230));
    EXPECT_EQ(another.sizeSlider()->value(), 200);
}

TEST_F(ResultsCollection, ASettingsChangeFromAnotherThreadIsHandledOnTheMainThread) {
    ASSERT_NO_FATAL_FAILURE(display(5));
    // Hides the slider, which gives the test something visible that the settings change brings
    // back.
    grid->clear();
    EXPECT_TRUE(grid->sizeSlider()->isHidden());
    corvix::Preferences::defaults().set("highlightedTableColumn", std::string("size"));
    // Joining at once means the notification has been fully posted before the next check, so an
    // unchanged grid shows that the work was put off, not that it hadn't been asked for yet.
    std::thread([] { platform::NotificationCenter::defaultCenter().post(corvix::Preferences::DidChangeNotification); }).join();
    EXPECT_TRUE(grid->sizeSlider()->isHidden()) << "nothing is touched on the posting thread";
    EXPECT_NE(model->currentColumn(), corvix::Column::size);
    // Runs the work handed over to the main thread; only now may the slider and the column change.
    processUiEvents();
    EXPECT_FALSE(grid->sizeSlider()->isHidden());
    EXPECT_EQ(model->currentColumn(), corvix::Column::size);
}

TEST_F(ResultsCollection, ASelectedItemShowsItsImageWithAVignette) {
    ASSERT_NO_FATAL_FAILURE(display(1));
    const auto node = grid->nodeAt(0);
    ASSERT_TRUE(node);
    QImage image(120, 120, QImage::Format_ARGB32);
    image.fill(Qt::white);
    // Each drawing gets a fresh transparent canvas and the same rectangle, the frame of the grid's
    // first item, so the two pictures differ only by the selection.
    const auto draw = [&](bool selected) {
        QImage canvas(300, 330, QImage::Format_ARGB32);
        canvas.fill(Qt::transparent);
        QPainter painter(&canvas);
        corvix::ResultsCollectionItem::paint(painter, QRectF(10, 10, 270, 300), corvix::ResultsCollectionItem::linesFor(*node),
                                             image, selected, true);
        return canvas;
    };
    const QImage plain = draw(false);
    const QImage selected = draw(true);
    // Where the image went: the white pixels of the plain drawing.
    QRect drawn;
    for (int y = 0; y < plain.height(); ++y) {
        for (int x = 0; x < plain.width(); ++x) {
            // qRgb() gives an opaque colour, so the transparent background doesn't match. The
            // rectangle grows to enclose all white pixels found.
            if (plain.pixel(x, y) == qRgb(255, 255, 255)) drawn |= QRect(x, y, 1, 1);
        }
    }
    // Also shows that nothing else on the canvas is white; any such pixel would stretch the
    // rectangle and shift the points tested below.
    ASSERT_EQ(drawn.size(), QSize(120, 120)) << "the image at its own size";
    // Its corner is darkened when selected; its middle stays as it is.
    const QPoint corner = drawn.topLeft() + QPoint(2, 2);
    const QPoint middle = drawn.center();
    EXPECT_EQ(QColor(plain.pixel(corner)), QColor(Qt::white));
    EXPECT_LT(QColor(selected.pixel(corner)).lightness(), 200);
    EXPECT_GT(QColor(selected.pixel(middle)).lightness(), 240);
}

TEST_F(ResultsCollection, APicturesPreviewIsDrawnInsideItsFrame) {
    // A tall picture: its frame's side lines are drawn scaled down, one pixel wide.
    QImage picture(300, 900, QImage::Format_RGB32);
    picture.fill(QColor(10, 120, 200));
    const auto path = folder.path() / "picture.png";
    ASSERT_TRUE(picture.save(QString::fromStdString(path.string()), "PNG"));
    auto row = rowFor(path, false);
    bool shown = false;
    model->showResults({row}, [&] { shown = true; });
    ASSERT_TRUE(runUiUntil([&] { return shown; }));
    // The check the grid asks for when the item is on screen.
    const auto checked = row->visibleOnScreenChecksModern(nullptr, corvix::UINodeVisualState::icons);
    // The check only returns what has changed; passing it on to the row is what tells the views to
    // draw the preview.
    row->changed(checked.changes);
    ASSERT_TRUE(row->displayPreview());
    // The large thumbnail (256 high) fits in 450 as it is; the frame keeps its size.
    EXPECT_EQ(row->displayPreview()->size(), QSize(85, 256));
    view().viewport()->update();
    processUiEvents();
    const QImage drawn = view().viewport()->grab().toImage();
    // Wide limits around the fill colour, since scaling and drawing may shift it a little.
    const auto isPicture = [](QColor c) { return c.blue() > 180 && c.red() < 40 && c.green() > 100 && c.green() < 140; };
    QRect blue;
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x) {
            if (isPicture(drawn.pixelColor(x, y))) blue |= QRect(x, y, 1, 1);
        }
    }
    ASSERT_FALSE(blue.isEmpty()) << "the preview is drawn";
    // On the picture's middle line, on either side: a clear gap, then the grey frame line.
    const int y = blue.center().y();
    // Grey means red and blue lie close together. The picture's own colour, with 10 against 200,
    // can't be taken for a line, and values of 230 and above count as background.
    const auto isLine = [](QColor c) { return std::abs(c.red() - c.blue()) < 20 && c.red() < 230 && c.red() > 60; };
    for (const int step : {-1, 1}) {
        const int from = step < 0 ? blue.left() : blue.right();
        int line = -1;
        // Walks outwards from the picture's edge, at most 12 pixels, and stops at the first grey
        // one. If there is none, line stays -1 and the check below fails.
        for (int x = from + step; std::abs(x - from) <= 12 && x >= 0 && x < drawn.width(); x += step) {
            if (isLine(drawn.pixelColor(x, y))) {
                line = x;
                break;
            }
        }
        ASSERT_GE(line, 0) << "a grey line on side " << step;
        // A distance of 3 leaves two clear pixels between the picture's last column and the line.
        EXPECT_GE(std::abs(from - line), 3) << "with a gap between line and picture, side " << step;
    }
}

TEST_F(ResultsCollection, TheSelectionFollowsItsRowsThroughANewOrder) {
    ASSERT_NO_FATAL_FAILURE(display(6));
    click(1);
    click(4, Qt::ControlModifier);
    // Sets the direction only; the rows move when resortResults() is called.
    model->setCurrentColumnReversed(true);
    bool sorted = false;
    model->resortResults();
    // The new order may arrive later, so wait for the last name to come to the front.
    ASSERT_TRUE(runUiUntil([&] {
        sorted = !model->displayItems().empty() && model->displayItems().front()->displayName() == "item 005.txt";
        return sorted;
    }));
    processUiEvents();
    // Reversing six items moves index i to 5 - i, so 1 and 4 change places. The indexes look the
    // same as before, and only the order of the names shows that the selection went with its rows.
    EXPECT_EQ(namesOf(grid->selectedItems()), (std::vector<std::string>{"item 004.txt", "item 001.txt"}));
    EXPECT_EQ(selection(), (std::vector<int>{1, 4}));
}

}  // namespace
}  // namespace quorvel::testing
