// Which results view a search window shows, and the icon grid's cells: a real
// window on the offscreen platform, a content search over a small folder.

#include "Corvix/core/PreferenceKeys.h"
#include "Corvix/querywindow/QueryWindowContentView.h"
#include "Corvix/querywindow/ResultsViews.h"
#include "Corvix/results/views/ResultsItemModel.h"
#include "Corvix/results/views/ResultsOutlineViewVC.h"
#include "tests/querywindow/QueryWindowTestSupport.h"
#include "tests/support/UiTestSupport.h"

#include <QAbstractItemDelegate>
#include <QListView>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTextLayout>

#include <set>

using corvix::Preferences;
using corvix::QueryWindowContentController;

namespace quorvel::testing {
namespace {

class ResultsGrid : public QueryWindowFixture {
protected:
    void SetUp() override {
        QueryWindowFixture::SetUp();
        folder->write("docs/a.txt", "the invoice total is 12");
        folder->write("docs/b.html", "<html><body><p>the total</p></body></html>");
        folder->write("docs/c.md", "# total");
        folder->write("docs/sub/d.md", "# notes total");
    }
    corvix::QueryWindowContentView* contentView() const {
        return window->window()->findChild<corvix::QueryWindowContentView*>();
    }
    // Searches the folder and waits until the window shows `expected` results.
    void search(const std::string& text, std::size_t expected) {
        searchInFolder();
        typeQuery(text);
        content().queryTextFieldsVC()->returnPressed();
        ASSERT_TRUE(waitForSearchEnd());
        // The model publishes its sorted rows on a later turn of the main queue.
        ASSERT_TRUE(runUiUntil([&] { return content().nodeModel()->displayItems().size() == expected; }))
            << content().nodeModel()->displayItems().size() << " results";
        pump();
    }
};

// The grid's cell of one row as the view draws it: the options the view and
// its delegate give the style, and the style's rectangles for image and text.
struct DrawnCell {
    QStyleOptionViewItem option;
    QRect iconRect;
    QRect textRect;
};

DrawnCell drawnCell(const QListView& view, const QModelIndex& index) {
    // Both fill the options in protected members; a member pointer named
    // through a subclass reaches them without a subclass object.
    struct ViewOptions : QListView {
        using QListView::initViewItemOption;
    };
    struct DelegateOptions : QStyledItemDelegate {
        using QStyledItemDelegate::initStyleOption;
    };
    DrawnCell cell;
    (view.*&ViewOptions::initViewItemOption)(&cell.option);
    cell.option.rect = view.visualRect(index);
    auto* delegate = qobject_cast<QStyledItemDelegate*>(view.itemDelegateForIndex(index));
    if (delegate) (delegate->*&DelegateOptions::initStyleOption)(&cell.option, index);
    cell.iconRect = view.style()->subElementRect(QStyle::SE_ItemViewItemDecoration, &cell.option, &view);
    cell.textRect = view.style()->subElementRect(QStyle::SE_ItemViewItemText, &cell.option, &view);
    return cell;
}

// Whether the whole text fits the rectangle in the lines the style breaks it
// into (it elides the last line that fits when more would follow).
bool fitsInFull(const QString& text, const QStyleOptionViewItem& option, const QRect& rect) {
    QTextOption textOption;
    const bool wraps = option.features & QStyleOptionViewItem::WrapText;
    textOption.setWrapMode(wraps ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::ManualWrap);
    QTextLayout layout(text, option.font);
    layout.setTextOption(textOption);
    layout.beginLayout();
    qreal height = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(rect.width());
        if (line.naturalTextWidth() > rect.width()) return false;
        height += line.height();
    }
    layout.endLayout();
    return height <= rect.height();
}

TEST_F(ResultsGrid, AContentSearchShowsItsResultsInTheListWhenTheyOutnumberTheGridsCells) {
    // A window of the size a first window opens with; style automatic, as a new user has it.
    ASSERT_EQ(Preferences::resultsViewStyle(), Preferences::ResultsViewStyle::automatic);
    ASSERT_NO_FATAL_FAILURE(search(": content total", 4));
    const std::size_t results = 4;
    ASSERT_LT(content().resultsCollectionVC()->maxVisibleItems(), int(results))
        << "the grid's cells are the icon size setting wide: two fit beside each other here";
    EXPECT_TRUE(content().showsResultsOutline());
    EXPECT_EQ(contentView()->visibleResultsPage(), "resultsOutline");
    auto* list = dynamic_cast<corvix::ResultsOutlineViewVC*>(content().resultsOutlineViewVC()->widget());
    ASSERT_TRUE(list);
    EXPECT_EQ(list->itemModel().rows().size(), results);
    EXPECT_TRUE(list->isVisible());

    // A name search after it keeps the list.
    ASSERT_NO_FATAL_FAILURE(search("invoice", 6));
    EXPECT_EQ(contentView()->visibleResultsPage(), "resultsOutline");
}

TEST_F(ResultsGrid, TheGridShowsEachResultWithItsImageAndItsWholeName) {
    folder->write("docs/a-rather-long-name-of-a-report-kept-for-the-year-2024.txt", "total");
    content().viewAsIconsAction();
    ASSERT_NO_FATAL_FAILURE(search(": content total", 5));
    ASSERT_EQ(contentView()->visibleResultsPage(), "resultsCollection");
    auto* grid = qobject_cast<QListView*>(content().resultsCollectionVC()->widget());
    ASSERT_TRUE(grid);
    ASSERT_TRUE(grid->isVisible());
    auto* rows = grid->model();
    ASSERT_EQ(rows->rowCount(), 5);
    // The cells are the setting's size, 290 by 320 points unless changed.
    EXPECT_EQ(grid->gridSize(), QSize(290, 320));

    std::set<std::pair<int, int>> places;
    for (int row = 0; row < rows->rowCount(); ++row) {
        const QModelIndex index = rows->index(row, 0);
        const QString name = index.data(Qt::DisplayRole).toString();
        SCOPED_TRACE(name.toStdString());
        const DrawnCell cell = drawnCell(*grid, index);
        EXPECT_FALSE(cell.option.icon.isNull()) << "every cell has an image";
        EXPECT_GE(cell.iconRect.width(), 64);
        EXPECT_LE(cell.option.rect.width(), grid->gridSize().width());
        EXPECT_LE(cell.option.rect.height(), grid->gridSize().height());
        EXPECT_FALSE(cell.iconRect.intersects(cell.textRect)) << "the name sits under the image";
        EXPECT_TRUE(cell.option.rect.contains(cell.textRect));
        EXPECT_TRUE(fitsInFull(name, cell.option, cell.textRect))
            << "text area " << cell.textRect.width() << " x " << cell.textRect.height();
        places.insert({cell.option.rect.x(), cell.option.rect.y()});
    }
    EXPECT_EQ(places.size(), 5u) << "each result has a cell of its own";

    // A search that finds more than fit keeps the grid the user chose.
    ASSERT_NO_FATAL_FAILURE(search("invoice", 6));
    EXPECT_EQ(contentView()->visibleResultsPage(), "resultsCollection");
    EXPECT_EQ(grid->model()->rowCount(), 6);
}

TEST_F(ResultsGrid, TheGridsCellsFollowTheIconSizeSettingWithinBounds) {
    const struct {
        double setting;
        int side;
    } cases[] = {{200, 200}, {0, 128}, {-5, 128}, {3, 64}, {100000, 512}};
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.setting);
        Preferences::defaults().set("iconSizeSlider", testCase.setting);
        const auto view = corvix::makeResultsCollectionView(content().nodeModel(), {});
        auto* grid = qobject_cast<QListView*>(view->widget());
        ASSERT_TRUE(grid);
        EXPECT_EQ(grid->gridSize(), QSize(testCase.side, testCase.side + 30));
        grid->resize(testCase.side * 3 + 5, (testCase.side + 30) * 2 + 5);
        EXPECT_EQ(view->maxVisibleItems(), 6);
        delete grid;
    }
}

}  // namespace
}  // namespace quorvel::testing
