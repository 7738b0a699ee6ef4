// The cells of the result list: date styles by width, tags and label dots in
// their colours, the rank bar's fraction, summary rows spanning their row.

#include "Corvix/results/views/FileLabelColorText.h"
#include "Corvix/results/views/ResultColumns.h"
#include "Corvix/results/views/ResultsDateCell.h"
#include "Corvix/results/views/ResultsItemModel.h"
#include "Corvix/results/views/ResultsOutlineView.h"
#include "Corvix/results/views/ResultsRankCell.h"
#include "Corvix/results/views/ResultsTagsCell.h"
#include "tests/results/views/ViewsTestSupport.h"

#include <QPalette>

#include <cmath>

using namespace quorvel::testing;
using corvix::DateStyle;

namespace {

TEST(ResultCells, DateStylesFollowTheCellWidth) {
    // Each limit is tested on both sides and belongs to the narrower style: 251 gives the full
    // date but 250 the medium one, 151 medium but 150 short, and at 100 the time is dropped.
    const struct {
        double width;
        DateStyle date;
        DateStyle time;
    } cases[] = {
        {251, DateStyle::fullStyle, DateStyle::shortStyle},  {250, DateStyle::mediumStyle, DateStyle::shortStyle},
        {151, DateStyle::mediumStyle, DateStyle::shortStyle}, {150, DateStyle::shortStyle, DateStyle::shortStyle},
        {101, DateStyle::shortStyle, DateStyle::shortStyle},  {100, DateStyle::shortStyle, DateStyle::none},
        {0, DateStyle::shortStyle, DateStyle::none},
    };
    for (const auto& each : cases) {
        const auto [date, time] = corvix::ResultsDateCell::stylesForWidth(each.width);
        EXPECT_EQ(date, each.date) << each.width;
        EXPECT_EQ(time, each.time) << each.width;
    }
    corvix::ResultsDateCell cell;
    // A missing date gives the same dashes at any width, so the width matters only once there is a
    // date.
    for (double width : {0.0, 120.0, 400.0}) EXPECT_EQ(cell.dateDisplayText(std::nullopt, width), "--");
    const auto date = platform::Date::fromUnixTime(1'500'000'000);
    // Compared with the formatter's own output instead of fixed text, which would depend on the
    // locale and time zone of the machine. 300 is above 250, hence the full style; 90 is below
    // 101, hence no time.
    EXPECT_EQ(cell.dateDisplayText(date, 300),
              corvix::QWCDateFormatter(DateStyle::fullStyle, DateStyle::shortStyle).dateToString(date));
    EXPECT_EQ(cell.dateDisplayText(date, 90), corvix::QWCDateFormatter(DateStyle::shortStyle, DateStyle::none).dateToString(date));
}

TEST(ResultCells, TagsShowDotsInTheirLabelColours) {
    uiApplication();
    QPalette palette;
    const auto text = corvix::ResultsTagsCell::attributedString({"Red", "Work", "red"}, palette);
    EXPECT_EQ(text.plainText(), QString::fromUtf8("◉ Red   ◉ Work   ◉ red"));
    // A dot and a name for each of three tags, plus two separators, make 8 runs. Run 3 is
    // therefore the dot of the second tag and run 7 the name of the third.
    ASSERT_EQ(text.runs.size(), 8u);
    // Required first, because two missing colours would also compare equal in the next line.
    ASSERT_TRUE(corvix::ResultsTagsCell::color("Red"));
    EXPECT_EQ(text.runs[0].color, corvix::ResultsTagsCell::color("Red"));
    EXPECT_EQ(text.runs[1].color, palette.color(QPalette::Text));
    EXPECT_EQ(text.runs[3].color, palette.color(QPalette::PlaceholderText));  // "Work" is no label
    EXPECT_EQ(text.runs[4].color, palette.color(QPalette::Text));
    EXPECT_EQ(text.runs[7].color, palette.color(QPalette::Text));
    EXPECT_FALSE(corvix::ResultsTagsCell::color("red"));  // letter case counts
    EXPECT_TRUE(corvix::ResultsTagsCell::attributedString({}, palette).empty());
}

TEST(ResultCells, LabelColoursBecomeOneDotEach) {
    uiApplication();
    // Given out of any sorted order, so the run in the middle shows that the colours keep the
    // order they came in.
    const auto dots = corvix::FileLabelColorText::attrStringForColors({{"Red", 255, 0, 0}, {"Green", 0, 200, 0}, {"Blue", 0, 0, 255}});
    EXPECT_EQ(dots.plainText(), QString::fromUtf8("◉◉◉"));
    ASSERT_EQ(dots.runs.size(), 3u);
    EXPECT_EQ(dots.runs[1].color, QColor(0, 200, 0));
    EXPECT_EQ(dots.runs[0].font->pointSize(), 16);
    EXPECT_TRUE(corvix::FileLabelColorText::attrStringForColors({}).empty());
}

TEST(ResultCells, RankBarsScaleLogarithmicallyFromEightPercent) {
    using Cell = corvix::ResultsRankCell;
    EXPECT_DOUBLE_EQ(Cell::fraction(std::nullopt, 7), 0.08);
    EXPECT_DOUBLE_EQ(Cell::fraction(0, 7), 0.08);
    // Agrees with log(1 + 3) / log(1 + 7) = 2 / 3. The logarithms are rounded, hence a tolerance
    // instead of an exact comparison.
    EXPECT_NEAR(Cell::fraction(3, 7), 2.0 / 3.0, 1e-12);
    EXPECT_DOUBLE_EQ(Cell::fraction(7, 7), 1.0);
    // The same formula would give a full bar here, log 2 / log 2 = 1, so a highest rank below 2 is
    // a case of its own.
    EXPECT_DOUBLE_EQ(Cell::fraction(1, 1), 0.08);  // highest below 2
    uiApplication();
    EXPECT_FALSE(Cell::stars().isNull());
}

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class SummaryRowTest : public ListFixture {};

TEST_F(SummaryRowTest, SummaryLinesFillOnlyTheNameColumnAndSpanTheRow) {
    const auto path = folder.write("notes.txt", "alpha line\nbeta\n");
    auto result = resultAt(path);
    // Set by hand, and the second line is not in the file: what the list shows comes from the
    // result, not from reading the file again.
    result.summaryLines = std::vector<std::string>{"alpha line", "second alpha"};
    auto row = corvix::UINode::make(result, nullptr);
    ASSERT_EQ(row->kind(), corvix::UINode::Kind::fileWithContentSummary);
    ASSERT_EQ(row->children().size(), 2u);
    display({row});
    auto& items = list->itemModel();
    const QModelIndex parent = items.index(0, 0);
    EXPECT_TRUE(items.hasChildren(parent));
    list->resultsOutlineView()->expand(parent);
    // Lets the view finish its work for the expansion before the rows and spans are asked for.
    processUiEvents();
    ASSERT_EQ(items.rowCount(parent), 2);
    const QModelIndex summary = items.index(0, 0, parent);
    EXPECT_EQ(summary.data(Qt::DisplayRole).toString(), "alpha line");
    EXPECT_FALSE(summary.data(Qt::DecorationRole).isValid());
    // An invalid value, not an empty string: the other columns of a summary row have nothing to
    // draw, which fits the name spanning the whole row.
    EXPECT_FALSE(items.index(0, corvix::listColumnIndex(corvix::Column::size), parent).data(Qt::DisplayRole).isValid());
    EXPECT_TRUE(list->resultsOutlineView()->isFirstColumnSpanned(0, parent));

    // Collapsing keeps the summary lines.
    list->resultsOutlineView()->collapse(parent);
    // Both the node's children and the model's rows stay, so opening the row again finds its lines
    // in place.
    EXPECT_EQ(row->children().size(), 2u);
    EXPECT_EQ(items.rowCount(parent), 2);
}

TEST_F(SummaryRowTest, RowsWithoutDatesOrIconsShowTheirStandIns) {
    auto rows = makeRows({"plain.txt"});
    auto result = resultAt(rows[0]->fileURL().path());
    // Changed before the node is made, since the node is built from the result. Zero stands for a
    // missing date and has to reach the cell as zero.
    result.modDate = 0;
    auto undated = corvix::UINode::make(result, nullptr);
    display({undated});
    const QModelIndex date = list->itemModel().index(0, corvix::listColumnIndex(corvix::Column::modDate));
    EXPECT_EQ(date.data(corvix::ResultsItemModel::DateSecondsRole).toLongLong(), 0);
    EXPECT_FALSE(corvix::ResultsItemModel::unknownIcon().isNull());
    // The fallback covers an icon that lists no sizes, where reading the first entry would be out
    // of range. If sizes are listed, the first must be 16 by 16.
    EXPECT_EQ(corvix::ResultsItemModel::unknownIcon().availableSizes().value(0, QSize(16, 16)), QSize(16, 16));
}

}  // namespace
