// Renders a search window with results to a PNG beside the test binary, for a
// person to look at. The picture is taken on a real X server (Xvfb): the test
// starts itself again under xvfb-run.

#include "tests/querywindow/QueryWindowTestSupport.h"
#include "tests/support/UiTestSupport.h"

#include <QImage>

#include <filesystem>
#include <iostream>

namespace quorvel::testing {
namespace {

std::filesystem::path picturePath() { return buildDirectory() / "QueryWindow-results.png"; }

class QueryWindowRender : public QueryWindowFixture {};

TEST_F(QueryWindowRender, WindowWithResultsToPNG) {
    if (!isPictureRun()) {
        std::filesystem::remove(picturePath());
        if (!startPictureRun("QueryWindowRender.WindowWithResultsToPNG")) {
            GTEST_SKIP() << "xvfb-run is not installed (scripts/packages/ui.txt): no picture is made";
        }
        if (HasFailure()) return;
        QImage picture(QString::fromStdString(picturePath().string()));
        ASSERT_FALSE(picture.isNull());
        EXPECT_GE(picture.width(), 600);
        EXPECT_GE(picture.height(), 400);
        std::cout << "search window picture: " << picturePath().string() << "\n";
        return;
    }

    // The picture run, on the virtual X server: the test folder's items as results.
    content().viewAsListAction();
    typeQuery("invoice");
    content().showContentsOfDirectory(platform::URL::fileURL(folder->path().string(), true));
    ASSERT_TRUE(runUiUntil([&] { return content().nodeModel()->displayItems().size() == 7; }));
    window->window()->resize(900, 560);
    runUiUntil([&] { return window->window()->isVisible(); }, platform::Seconds(5));
    pump();
    ASSERT_TRUE(window->window()->grab().save(QString::fromStdString(picturePath().string()), "PNG"));
}

}  // namespace
}  // namespace quorvel::testing
