// Renders the activity window with two running tasks to a PNG beside the test
// binary, for a person to look at. The picture is taken on a real X server
// (Xvfb): the test starts itself again under xvfb-run.

#include "Corvix/app/ActivityWindow.h"
#include "tests/core/ActivityTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UiTestSupport.h"

#include <QImage>
#include <QPixmap>

#include <filesystem>

namespace {
std::filesystem::path picturePath() {
    return quorvel::testing::buildDirectory() / "ActivityWindow-two-tasks.png";
}

class ActivityWindowRender : public ActivityFixture {
protected:
    void pump() override { quorvel::testing::processUiEvents(); }
};
}  // namespace

TEST_F(ActivityWindowRender, TwoRunningTasksToPNG) {
    // The body runs in two processes. The outer one takes this branch, starts the picture run and
    // checks the file it left; the inner one skips the branch and does the drawing further down.
    if (!quorvel::testing::isPictureRun()) {
        // An earlier picture goes first, so that the checks below can pass only on one made by
        // this run.
        std::filesystem::remove(picturePath());
        if (!quorvel::testing::startPictureRun("ActivityWindowRender.TwoRunningTasksToPNG")) {
            GTEST_SKIP() << "xvfb-run is not installed (scripts/packages/ui.txt): the window picture is not made";
        }
        // Failures noted while starting the picture run are reported already; checking the picture
        // after them would only add noise.
        if (HasFailure()) return;
        QImage picture(QString::fromStdString(picturePath().string()));
        ASSERT_FALSE(picture.isNull());
        // The bounds are loose: the window asks for 460 by 260 below, and a picture of 380 by 80
        // still passes.
        EXPECT_GE(picture.width(), 380);
        EXPECT_GE(picture.height(), 80);
        std::cout << "activity window picture: " << picturePath().string() << "\n";
        return;
    }

    // The picture run, on the virtual X server.
    ScopedICULocale locale("en_US");
    quorvel::testing::uiApplication();
    corvix::installActivityWindow();
    auto stop = std::make_shared<StopFlag>();
    auto caching = make("Caching “Documents”", false, std::nullopt, stop, "Caching");
    auto searching = make("Searching File System for “invoice”", false, std::nullopt, stop, "",
                          corvix::ActivityItem::Image::search);
    pump();
    caching->setTotalUnitCount(5000);
    caching->setCompletedUnitCount(1204);
    caching->setCurrentItemTarget(platform::URL::fileURL("/home/user/Documents/Quarterly Report.pdf"));
    caching->setCurrentItemPercentage(37.5f);
    caching->save();
    searching->setCompletedUnitCount(18342);
    searching->setStatusNote("Paused while the index is built");
    searching->save();
    ASSERT_TRUE(corvix::ActivityWindowShow(true));
    auto* window = corvix::ActivityWindowModern::windowController();
    window->resize(460, 260);
    // An active window is preferred, but activation depends on the desktop around the window, so
    // after five seconds without it a merely visible window is enough.
    ASSERT_TRUE(quorvel::testing::runUiUntil([&] { return window->isVisible() && window->isActiveWindow(); },
                                             platform::Seconds(5)) ||
                window->isVisible());
    // The new size and the rows' last changes are worked through here, before the grab.
    pump();
    ASSERT_TRUE(window->grab().save(QString::fromStdString(picturePath().string()), "PNG"));
    corvix::ActivityWindowClose();
    pump();
}
