// Which results view a search window shows, and the icon grid's cells: a real
// window on the offscreen platform, a content search over a small folder.

#include "Corvix/core/PreferenceKeys.h"
#include "Corvix/querywindow/QueryWindowContentView.h"
#include "Corvix/querywindow/ResultsViews.h"
#include "Corvix/results/views/PreviewPanel.h"
#include "Corvix/results/views/ResultsCollectionItem.h"
#include "Corvix/results/views/ResultsCollectionVC.h"
#include "Corvix/results/views/ResultsCollectionView.h"
#include "Corvix/results/views/ResultsItemModel.h"
#include "Corvix/results/views/ResultsOutlineViewVC.h"
#include "tests/querywindow/QueryWindowTestSupport.h"
#include "tests/support/UiTestSupport.h"

#include <QApplication>
#include <QKeyEvent>

#include <set>

using corvix::Preferences;
using corvix::QueryWindowContentController;

namespace quorvel::testing {
namespace {

// Adds four files under docs whose text holds "total", so the content query finds four. Their
// names lack "invoice", so a name search for that word still finds the six items of the base
// fixture, although a.txt has it in its text.
class ResultsGrid : public QueryWindowFixture {
protected:
    // The base SetUp() comes first because it creates the folder written to here.
    void SetUp() override {
        QueryWindowFixture::SetUp();
        folder->write("docs/a.txt", "the invoice total is 12");
        folder->write("docs/b.html", "<html><body><p>the total</p></body></html>");
        folder->write("docs/c.md", "# total");
        folder->write("docs/sub/d.md", "# notes total");
    }
    // Reads the window member directly and does not open one, so content() must have been called
    // before.
    corvix::QueryWindowContentView* contentView() const {
        return window->window()->findChild<corvix::QueryWindowContentView*>();
    }
    // Searches the folder and waits until the window shows `expected` results.
    void search(const std::string& text, std::size_t expected) {
        // The place is set and its popup rebuilt before Return is pressed, so the search runs over
        // the test folder.
        searchInFolder();
        typeQuery(text);
        content().queryTextFieldsVC()->returnPressed();
        // A failed ASSERT leaves only this helper, not the test. Callers therefore wrap the call
        // in ASSERT_NO_FATAL_FAILURE, which stops them too.
        ASSERT_TRUE(waitForSearchEnd());
        // The model publishes its sorted rows on a later turn of the main queue.
        ASSERT_TRUE(runUiUntil([&] { return content().nodeModel()->displayItems().size() == expected; }))
            << content().nodeModel()->displayItems().size() << " results";
        pump();
    }
};

TEST_F(ResultsGrid, AContentSearchShowsItsResultsInTheListWhenTheyOutnumberTheGridsCells) {
    // A window of the size a first window opens with; style automatic, as a new user has it.
    ASSERT_EQ(Preferences::resultsViewStyle(), Preferences::ResultsViewStyle::automatic);
    ASSERT_NO_FATAL_FAILURE(search(": content total", 4));
    const std::size_t results = 4;
    // Guards the premise of the test: if four results fitted into the grid, the automatic style
    // would have no reason to choose the list.
    ASSERT_LT(content().resultsCollectionVC()->maxVisibleItems(), int(results))
        << "the grid's cells are the icon size setting wide: two fit beside each other here";
    EXPECT_TRUE(content().showsResultsOutline());
    EXPECT_EQ(contentView()->visibleResultsPage(), "resultsOutline");
    auto* list = dynamic_cast<corvix::ResultsOutlineViewVC*>(content().resultsOutlineViewVC()->widget());
    ASSERT_TRUE(list);
    // Checks the rows of the list's own model as well, since the right page could be showing
    // without its results.
    EXPECT_EQ(list->itemModel().rows().size(), results);
    EXPECT_TRUE(list->isVisible());

    // A name search after it keeps the list.
    ASSERT_NO_FATAL_FAILURE(search("invoice", 6));
    EXPECT_EQ(contentView()->visibleResultsPage(), "resultsOutline");
}

// Chooses the icons before searching, so the style is no longer automatic and the grid appears
// whatever the number of results. The extra file makes five content results in place of four.
TEST_F(ResultsGrid, TheGridShowsEachResultWithItsImageAndItsWholeName) {
    const std::string longName = "a-rather-long-name-of-a-report-kept-for-the-year-2024.txt";
    folder->write("docs/" + longName, "total");
    content().viewAsIconsAction();
    ASSERT_NO_FATAL_FAILURE(search(": content total", 5));
    ASSERT_EQ(contentView()->visibleResultsPage(), "resultsCollection");
    auto* grid = dynamic_cast<corvix::ResultsCollectionVC*>(content().resultsCollectionVC()->widget());
    ASSERT_TRUE(grid);
    ASSERT_TRUE(grid->isVisible());
    ASSERT_EQ(grid->numberOfItems(), 5);
    // The cells are the setting's size, 290 by 320 points unless changed.
    EXPECT_EQ(grid->lineLayout().cellSize(), QSizeF(290, 320));

    // Collects the top left corner of each cell. Two cells laid on the same spot would count once
    // in the set, so five entries for five items mean that none share a place.
    std::set<std::pair<double, double>> places;
    bool sawLongName = false;
    for (int item = 0; item < grid->numberOfItems(); ++item) {
        const auto node = grid->nodeAt(item);
        ASSERT_TRUE(node);
        const auto lines = corvix::ResultsCollectionItem::linesFor(*node);
        SCOPED_TRACE(lines.name.toStdString());
        // A content result may carry its count of summary lines after the name, once they are collected.
        sawLongName = sawLongName || lines.name.toStdString().starts_with(longName);
        EXPECT_EQ(lines.name.toStdString(), node->displayName()) << "the whole name, not a shortened one";
        EXPECT_TRUE(lines.lineTwo.startsWith("Modified: "));
        EXPECT_TRUE(lines.lineThree.startsWith("Created: "));
        const auto frame = grid->lineLayout().layoutAttributesForItem(item);
        ASSERT_TRUE(frame);
        // The image is asked for at the width of the laid-out cell, the size it has in the grid.
        EXPECT_FALSE(grid->imageFor(*node, int(frame->width())).isNull()) << "every cell has an image";
        places.insert({frame->x(), frame->y()});
    }
    EXPECT_TRUE(sawLongName);
    EXPECT_EQ(places.size(), 5u) << "each result has a cell of its own";

    // A search that finds more than fit keeps the grid the user chose.
    ASSERT_NO_FATAL_FAILURE(search("invoice", 6));
    EXPECT_EQ(contentView()->visibleResultsPage(), "resultsCollection");
    // The grid pointer dates from before the second search, so this also shows that the same view
    // took over the new results.
    EXPECT_EQ(grid->numberOfItems(), 6);
}

TEST_F(ResultsGrid, TheGridsCellsFollowTheIconSizeSettingWithinBounds) {
    // 200 lies within the bounds and is taken as it is. Zero and negative settings fall back to
    // 128, while a positive one is held between 64 and 512, so 3 gives 64 and 100000 gives 512.
    const struct {
        double setting;
        int side;
    } cases[] = {{200, 200}, {0, 128}, {-5, 128}, {3, 64}, {100000, 512}};
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.setting);
        Preferences::defaults().set("iconSizeSlider", testCase.setting);
        // A new view is made for each case after the setting is written, apart from the one in the
        // window.
        const auto view = corvix::makeResultsCollectionView(content().nodeModel(), {});
        auto* grid = dynamic_cast<corvix::ResultsCollectionVC*>(view->widget());
        ASSERT_TRUE(grid);
        EXPECT_EQ(grid->lineLayout().cellSize(), QSizeF(testCase.side, testCase.side + 30));
        // Room for three columns and two rows with 5 to spare each way. With 200 the cells are 200
        // by 230 and the grid 605 by 465, so 3 times 2 gives the six visible items.
        grid->resize(testCase.side * 3 + 5, (testCase.side + 30) * 2 + 5);
        EXPECT_EQ(view->maxVisibleItems(), 6);
    }
}

TEST_F(ResultsGrid, TabInTheGridGoesBackToTheQueryFieldAndSpaceTogglesThePreview) {
    content().viewAsIconsAction();
    ASSERT_NO_FATAL_FAILURE(search(": content total", 4));
    auto* grid = dynamic_cast<corvix::ResultsCollectionVC*>(content().resultsCollectionVC()->widget());
    ASSERT_TRUE(grid);
    // Tab from the query field moves into the grid and leaves one item selected, which the preview
    // needs as its subject.
    content().tabKeyPressedFromSearchFieldWithNoCompletion();
    pump();
    ASSERT_EQ(grid->selectedItems().size(), 1u);
    auto& panel = corvix::PreviewPanel::shared();
    // The panel is shared by the whole process and may still be open from earlier, in which case
    // the first Space would close it.
    if (panel.isVisible()) panel.toggle();
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
    // sendEvent() delivers at once and does not take ownership, so an event on the stack will do
    // and the same one can be sent again below.
    QCoreApplication::sendEvent(grid->resultsCollectionView(), &space);
    pump();
    EXPECT_TRUE(panel.isVisible());
    ASSERT_TRUE(panel.currentItem());
    EXPECT_EQ(panel.currentItem()->path(), grid->selectedItems().front()->fileURL().path());
    QCoreApplication::sendEvent(grid->resultsCollectionView(), &space);
    pump();
    EXPECT_FALSE(panel.isVisible());

    // focusWidget() reports a widget only while the application has an active window. Focus is put
    // on the grid first, so finding it in the query field afterwards shows that Tab moved it.
    window->window()->activateWindow();
    grid->resultsCollectionView()->setFocus();
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier, "\t");
    QCoreApplication::sendEvent(grid->resultsCollectionView(), &tab);
    pump();
    QWidget* focused = QApplication::focusWidget();
    ASSERT_TRUE(focused);
    // The focus may sit on a child of the query field, such as its line edit, so a descendant
    // counts too.
    EXPECT_TRUE(focused == content().queryTextFieldsVC() || content().queryTextFieldsVC()->isAncestorOf(focused))
        << focused->objectName().toStdString();
}

}  // namespace
}  // namespace quorvel::testing
