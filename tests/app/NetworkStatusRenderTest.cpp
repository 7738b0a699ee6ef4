// Renders the General settings pane while the remote-search listener cannot
// start, to a PNG beside the test binary, for a person to look at. The picture
// is taken on a real X server (Xvfb): the test starts itself again under
// xvfb-run.

#include "Corvix/app/GeneralVC.h"
#include "Corvix/app/ShellHooks.h"
#include "tests/app/ShellTestFixture.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UiTestSupport.h"

#include <QImage>
#include <QLabel>

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>

namespace {

constexpr const char* kPicture = "General-network-status.png";

std::filesystem::path picturePath() { return quorvel::testing::buildDirectory() / kPicture; }

class NetworkStatusRender : public quorvel::testing::ShellTest {};

TEST_F(NetworkStatusRender, GeneralPaneWithAListenerFailureToPNG) {
    if (!quorvel::testing::isPictureRun()) {
        std::filesystem::remove(picturePath());
        if (!quorvel::testing::startPictureRun("NetworkStatusRender.GeneralPaneWithAListenerFailureToPNG")) {
            GTEST_SKIP() << "xvfb-run is not installed (scripts/packages/ui.txt): the picture is not made";
        }
        if (HasFailure()) return;
        QImage picture(QString::fromStdString(picturePath().string()));
        ASSERT_FALSE(picture.isNull());
        std::cout << "picture: " << picturePath().string() << "\n";
        return;
    }
    corvix::ShellHooks::shared().networkingStatus = []() -> std::optional<std::string> {
        return "Network searches are not available: Address already in use. Trying again.";
    };
    corvix::GeneralVC pane;
    pane.resize(560, 300);
    pane.show();
    quorvel::testing::runUiUntil([&] { return pane.isVisible(); }, platform::Seconds(5));
    quorvel::testing::processUiEvents();
    ASSERT_FALSE(pane.networkStatusLabel()->isHidden());
    ASSERT_TRUE(pane.grab().save(QString::fromStdString(picturePath().string()), "PNG"));
}

}  // namespace
