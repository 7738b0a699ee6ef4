// Renders a search window with results to a PNG beside the test binary, for a
// person to look at. The picture is taken on a real X server (Xvfb): the test
// starts itself again under xvfb-run.

#include "tests/querywindow/QueryWindowTestSupport.h"
#include "tests/support/UiTestSupport.h"

#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <filesystem>
#include <iostream>

namespace quorvel::testing {
namespace {

constexpr const char* kChildMarker = "QUORVEL_RENDER_UNDER_XVFB";

std::filesystem::path picturePath() { return buildDirectory() / "QueryWindow-results.png"; }

class QueryWindowRender : public QueryWindowFixture {};

TEST_F(QueryWindowRender, WindowWithResultsToPNG) {
    if (qEnvironmentVariableIsEmpty(kChildMarker)) {
        const QString xvfbRun = QStandardPaths::findExecutable("xvfb-run");
        if (xvfbRun.isEmpty()) GTEST_SKIP() << "xvfb-run is not installed (scripts/packages/ui.txt): no picture is made";
        std::filesystem::remove(picturePath());
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert(kChildMarker, "1");
        environment.insert("QT_QPA_PLATFORM", "xcb");
        // The X, font and keyboard libraries keep caches until exit and read atom
        // names by length: the sanitizer's leak and string checks would fail the
        // picture run for the system's code, not ours.
        environment.insert("ASAN_OPTIONS", environment.value("ASAN_OPTIONS") + ":detect_leaks=0:strict_string_checks=0");
        QProcess child;
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(xvfbRun, {"-a", "-s", "-screen 0 1280x1024x24",
                              QString::fromStdString(std::filesystem::read_symlink("/proc/self/exe")),
                              "--gtest_filter=QueryWindowRender.WindowWithResultsToPNG"});
        ASSERT_TRUE(child.waitForFinished(120'000)) << "the picture run did not end";
        const auto output = child.readAll().toStdString();
        ASSERT_EQ(child.exitStatus(), QProcess::NormalExit) << output;
        ASSERT_EQ(child.exitCode(), 0) << output;
        QImage picture(QString::fromStdString(picturePath().string()));
        ASSERT_FALSE(picture.isNull()) << output;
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
