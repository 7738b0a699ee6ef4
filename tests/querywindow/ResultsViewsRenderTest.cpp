// Renders two search windows to PNGs beside the test binary, for a person to
// look at: the icon grid with one item selected, and the list with a hover
// preview and a path bar that wraps, its bubble showing. The pictures are
// taken on a real X server (Xvfb): the test starts itself again under xvfb-run.

#include "Corvix/core/PreferenceKeys.h"
#include "Corvix/querywindow/PathVC.h"
#include "Corvix/querywindow/QueryWindowContentView.h"
#include "Corvix/results/views/ColumnPreviewManger.h"
#include "Corvix/results/views/HoverPreviewVC.h"
#include "Corvix/results/views/ResultsCollectionVC.h"
#include "Corvix/results/views/ResultsCollectionView.h"
#include "Corvix/results/views/ResultsItemModel.h"
#include "Corvix/results/views/ResultsOutlineView.h"
#include "Corvix/results/views/ResultsOutlineViewVC.h"
#include "tests/querywindow/QueryWindowTestSupport.h"
#include "tests/support/UiTestSupport.h"

#include <QImage>

#include <filesystem>
#include <iostream>

namespace quorvel::testing {
namespace {

// The outer run and the picture run build the same path from the name, which is how one finds what
// the other saved.
std::filesystem::path picturePath(const char* name) { return buildDirectory() / name; }

// Each test body here runs twice: the outer run goes through pictureTaken() and returns, and the
// run it starts skips that branch and draws the window.
class ResultsViewsRender : public QueryWindowFixture {
protected:
    // Outside the picture run: starts it and checks the picture it left.
    bool pictureTaken(const char* test, const char* name) {
        // An old picture would pass the checks below even if this run saved none.
        std::filesystem::remove(picturePath(name));
        // False means that the picture run could not be started, and the caller skips the test. A
        // run that failed returns true instead, so the test stays failed and is not reported as
        // skipped.
        if (!startPictureRun(test)) return false;
        if (HasFailure()) return true;
        QImage picture(QString::fromStdString(picturePath(name).string()));
        EXPECT_FALSE(picture.isNull());
        EXPECT_GE(picture.width(), 600);
        std::cout << "picture: " << picturePath(name).string() << "\n";
        return true;
    }
    corvix::QueryWindowContentView* contentView() const {
        return window->window()->findChild<corvix::QueryWindowContentView*>();
    }
    // Waits up to five seconds for the X server to show the window. The several rounds of pump()
    // are for work that itself posts more work, such as a layout followed by painting.
    void settle() {
        runUiUntil([&] { return window->window()->isVisible(); }, platform::Seconds(5));
        for (int i = 0; i < 5; ++i) pump();
    }
};

TEST_F(ResultsViewsRender, GridWithOneItemSelectedToPNG) {
    if (!isPictureRun()) {
        if (!pictureTaken("ResultsViewsRender.GridWithOneItemSelectedToPNG", "ResultsGrid-selected.png"))
            GTEST_SKIP() << "xvfb-run is not installed: no picture is made";
        return;
    }
    content().viewAsIconsAction();
    content().showContentsOfDirectory(platform::URL::fileURL(folder->path().string(), true));
    // The seven items that the base fixture puts into the folder.
    ASSERT_TRUE(runUiUntil([&] { return content().nodeModel()->displayItems().size() == 7; }));
    window->window()->resize(1000, 720);
    settle();
    auto* grid = dynamic_cast<corvix::ResultsCollectionVC*>(content().resultsCollectionVC()->widget());
    ASSERT_TRUE(grid);
    grid->resultsCollectionView()->setSelectionIndexes({1}, true);
    grid->resultsCollectionView()->setFocus();
    advance(0.3);  // the visible items' details load
    // The clock is advanced first because the queue may be empty before the delayed load has
    // begun. Waiting for zero afterwards keeps half-loaded cells out of the picture.
    ASSERT_TRUE(runUiUntil([&] { return content().nodeModel()->numberOfVisibleItemsQueued() == 0; }));
    settle();
    // grab() renders the window's own widgets, so nothing else on the screen gets into the
    // picture.
    ASSERT_TRUE(window->window()->grab().save(QString::fromStdString(picturePath("ResultsGrid-selected.png").string()), "PNG"));
}

TEST_F(ResultsViewsRender, ListWithHoverPreviewAndWrappedPathBarToPNG) {
    if (!isPictureRun()) {
        if (!pictureTaken("ResultsViewsRender.ListWithHoverPreviewAndWrappedPathBarToPNG", "ResultsList-hover-path.png"))
            GTEST_SKIP() << "xvfb-run is not installed: no picture is made";
        return;
    }
    // Set before content() first opens the window. The values go into this test's own settings
    // folder and need no resetting.
    auto& defaults = corvix::Preferences::defaults();
    defaults.set(corvix::ColumnPreviewManger::kHoverPreviewsKey, true);
    defaults.set(corvix::ColumnPreviewManger::kToggleFirstTimeKey, true);
    // Six nested folders give a path too long for one line in a window 760 wide, which the line
    // count near the end confirms.
    std::string deep = "Projects/Northern office/Quarterly reports/2024 figures/Drafts for the board/Second round";
    folder->write(deep + "/summary.txt",
                  "Summary of the second quarter\n\nRevenue rose by four per cent against the first quarter, "
                  "driven by the northern office. Costs stayed flat.");
    folder->write(deep + "/notes.txt", "notes");
    folder->write(deep + "/appendix.txt", "appendix");
    content().viewAsListAction();
    content().showContentsOfDirectory(platform::URL::fileURL((folder->path() / deep).string(), true));
    ASSERT_TRUE(runUiUntil([&] { return content().nodeModel()->displayItems().size() == 3; }));
    window->window()->resize(760, 520);
    settle();
    auto* list = dynamic_cast<corvix::ResultsOutlineViewVC*>(content().resultsOutlineViewVC()->widget());
    ASSERT_TRUE(list);
    // The path bar first shows a sibling folder, so the bubble marks where the new path departs.
    contentView()->pathBar()->updateWithPath((folder->path() / "Projects/Northern office/x.txt").string(), false);
    // The first path has to be in place before the selection brings the second. Both run through
    // "Projects/Northern office", and the new one departs from there at "Quarterly reports".
    pump();
    // The row is looked up by name, so the test does not depend on the sort order.
    int row = 0;
    for (; row < list->itemModel().rowCount(); ++row) {
        if (list->itemModel().rows()[std::size_t(row)]->displayName() == "summary.txt") break;
    }
    list->resultsOutlineView()->selectionModel()->select(list->itemModel().index(row, 0),
                                                         QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // The box is already a child of the list while hidden, so it can be fetched now and its
    // visibility awaited below.
    auto* box = dynamic_cast<corvix::HoverPreviewVC*>(list->findChild<QWidget*>("hoverPreview"));
    ASSERT_TRUE(box);
    // Each turn lets the preview work finish, delivers its outcome to the window and only then
    // looks at the box. Repeating all three catches a preview that starts late.
    ASSERT_TRUE(runUiUntil([&] {
        corvix::ColumnPreviewManger::shared().waitUntilIdle();
        pump();
        return box->isVisible();
    }));
    settle();
    // A picture alone would not fail the test, so the two things it is meant to show are checked
    // before it is saved.
    EXPECT_GT(contentView()->pathBar()->textView()->numberOfLines(), 1) << "the path wraps";
    EXPECT_TRUE(contentView()->pathBar()->bubbleView()->isVisible());
    ASSERT_TRUE(window->window()->grab().save(QString::fromStdString(picturePath("ResultsList-hover-path.png").string()), "PNG"));
}

}  // namespace
}  // namespace quorvel::testing
