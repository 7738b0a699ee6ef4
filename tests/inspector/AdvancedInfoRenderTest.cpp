// Renders the advanced-information window after its digests to a PNG beside the
// test binary, for a person to look at, on a real X server (Xvfb).

#include "Corvix/inspector/views/AdvancedInfoWC.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UiTestSupport.h"

#include <QImage>

#include <gtest/gtest.h>

#include <sys/xattr.h>

#include <filesystem>
#include <iostream>

namespace quorvel::testing {
namespace {

// The run that makes the picture and the run that checks it both take the path from here, so they
// cannot disagree about it.
std::filesystem::path picturePath() { return buildDirectory() / "AdvancedInfo.png"; }

// This test runs twice. The ordinary run starts the picture run and then checks the PNG it left;
// the picture run, where isPictureRun() is true, skips that branch, builds the window and saves
// it.
TEST(AdvancedInfoRender, WindowAfterItsDigestsToPNG) {
    if (!isPictureRun()) {
        // With an older picture gone, the null check below can only pass on one made by this run.
        std::filesystem::remove(picturePath());
        // The string must stay equal to this test's suite and name, or the picture run would not
        // reach the code below.
        if (!startPictureRun("AdvancedInfoRender.WindowAfterItsDigestsToPNG")) {
            GTEST_SKIP() << "xvfb-run is not installed (scripts/packages/ui.txt): no picture is made";
        }
        if (HasFailure()) return;
        QImage picture(QString::fromStdString(picturePath().string()));
        ASSERT_FALSE(picture.isNull());
        std::cout << "advanced information picture: " << picturePath().string() << "\n";
        return;
    }
    uiApplication();
    TemporaryDirectory folder(buildDirectory());
    const auto file = folder.write("Quarterly report.pdf", "%PDF-1.4\n" + std::string(3 << 20, 'r'));
    const std::string tags = "Red";
    ::setxattr(file.c_str(), "user.xdg.tags", tags.data(), tags.size(), 0);
    ::setxattr(file.c_str(), "user.xdg.origin.url", "https://example.org/r.pdf", 25, 0);
    auto* window = corvix::AdvancedInfoWC::show(platform::URL::fileURL(file.string()));
    window->calculateHashesAction();
    ASSERT_TRUE(runUiUntil([&] { return !window->isCalculating(); }));
    runUiUntil([&] { return window->isVisible(); }, platform::Seconds(5));
    processUiEvents();
    ASSERT_TRUE(window->grab().save(QString::fromStdString(picturePath().string()), "PNG"));
    window->close();
    processUiEvents();
}

}  // namespace
}  // namespace quorvel::testing
