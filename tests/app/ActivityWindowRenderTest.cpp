// Renders the activity window with two running tasks to a PNG beside the test
// binary, for a person to look at. The picture is taken on a real X server
// (Xvfb): the test starts itself again under xvfb-run.

#include "Corvix/app/ActivityWindow.h"
#include "tests/core/ActivityTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UiTestSupport.h"

#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <filesystem>

namespace {
constexpr const char* kChildMarker = "QUORVEL_RENDER_UNDER_XVFB";

std::filesystem::path picturePath() {
    return quorvel::testing::buildDirectory() / "ActivityWindow-two-tasks.png";
}

class ActivityWindowRender : public ActivityFixture {
protected:
    void pump() override { quorvel::testing::processUiEvents(); }
};
}  // namespace

TEST_F(ActivityWindowRender, TwoRunningTasksToPNG) {
    if (qEnvironmentVariableIsEmpty(kChildMarker)) {
        const QString xvfbRun = QStandardPaths::findExecutable("xvfb-run");
        if (xvfbRun.isEmpty()) {
            GTEST_SKIP() << "xvfb-run is not installed (scripts/packages/ui.txt): the window picture is not made";
        }
        std::filesystem::remove(picturePath());
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert(kChildMarker, "1");
        environment.insert("QT_QPA_PLATFORM", "xcb");
        // The X and font libraries keep caches until exit, and the keyboard library
        // reads X atom names by length, not to a NUL: the leak checker and the strict
        // string checks would fail the picture run for the system's code, not ours.
        environment.insert("ASAN_OPTIONS",
                           environment.value("ASAN_OPTIONS") + ":detect_leaks=0:strict_string_checks=0");
        QProcess child;
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(xvfbRun, {"-a", "-s", "-screen 0 1280x1024x24", QString::fromStdString(
                                                                          std::filesystem::read_symlink("/proc/self/exe")),
                              "--gtest_filter=ActivityWindowRender.TwoRunningTasksToPNG"});
        ASSERT_TRUE(child.waitForFinished(120'000)) << "the picture run did not end";
        const auto output = child.readAll().toStdString();
        ASSERT_EQ(child.exitStatus(), QProcess::NormalExit) << output;
        ASSERT_EQ(child.exitCode(), 0) << output;
        QImage picture(QString::fromStdString(picturePath().string()));
        ASSERT_FALSE(picture.isNull()) << output;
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
    ASSERT_TRUE(quorvel::testing::runUiUntil([&] { return window->isVisible() && window->isActiveWindow(); },
                                             platform::Seconds(5)) ||
                window->isVisible());
    pump();
    ASSERT_TRUE(window->grab().save(QString::fromStdString(picturePath().string()), "PNG"));
    corvix::ActivityWindowClose();
    pump();
}
