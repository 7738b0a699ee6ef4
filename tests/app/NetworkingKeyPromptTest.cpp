// The pairing PIN window: it shows the PIN a device asked for, goes when the
// PIN is used or expires, and its button throws the PIN away. The picture
// test renders it to a PNG beside the test binary on a real X server (Xvfb).

#include "Corvix/app/NetworkingKeyPromptWC.h"
#include "platform/foundation/Clock.h"
#include "tests/network/RemoteServerFixture.h"
#include "tests/support/UiTestSupport.h"

#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>

#include <filesystem>
#include <iostream>
#include <regex>

namespace corvix::testing {
namespace {

// The PIN the window shows, as a device would type it; "" without a window.
std::string pinOnScreen() {
    // The label is searched for three groups of three digits, as in "482 913 275". A label without
    // such a run also gives "", so an empty answer alone doesn't tell a missing window from a
    // label that shows no PIN.
    auto* window = NetworkingKeyPromptWC::current();
    if (window == nullptr) return {};
    const auto text = window->textLabel()->text().toStdString();
    std::smatch match;
    if (!std::regex_search(text, match, std::regex("[0-9]{3} [0-9]{3} [0-9]{3}"))) return {};
    return QVAuth::pinWithoutBlanks(match.str());
}

class NetworkingKeyPromptTest : public RemoteServerTest {
protected:
    void SetUp() override {
        // Qt needs its application object before the first widget is made, so this precedes the
        // server and the prompt.
        quorvel::testing::uiApplication();
        RemoteServerTest::SetUp();
        installNetworkingKeyPrompt();
    }
    void TearDown() override {
        // The current window is reached through a static call, so one left open here would still
        // be found by the next test.
        NetworkingKeyPromptWC::dismiss();
        quorvel::testing::processUiEvents();
        RemoteServerTest::TearDown();
    }
    // The device's call can return before the window is up, so UI events are run until it appears.
    void askForPIN(Device& device) {
        EXPECT_EQ(device.call(PleasePresentKeyForUser{}).code, 0);
        EXPECT_TRUE(quorvel::testing::runUiUntil([] { return NetworkingKeyPromptWC::current() != nullptr; }));
    }
};

TEST_F(NetworkingKeyPromptTest, TheWindowShowsTheDevicesPINAndGoesWhenItIsUsedIgnoredOrExpired) {
    // PIN times pass by advancing this clock, so the test never waits for a real lifetime.
    platform::ScopedManualClock clock;
    auto& device = pairingDevice();
    askForPIN(device);
    auto* window = NetworkingKeyPromptWC::current();
    ASSERT_NE(window, nullptr);
    const auto label = window->textLabel()->text().toStdString();
    EXPECT_EQ(label.find("****"), std::string::npos);
    EXPECT_NE(label.find(window->key()), std::string::npos);
    EXPECT_EQ(pinOnScreen(), PairingAuthority::shared().currentNeededKeyString());

    RedeemPairingKeyRequest redeem;
    redeem.remoteClientUUID = kDeviceA;
    redeem.key = pinOnScreen();
    EXPECT_TRUE(device.call(redeem).as<RedeemPairingKeyRequest::Response>().authToken);
    // Checked without running UI events first: the window must be gone once the redeeming call has
    // returned.
    EXPECT_EQ(NetworkingKeyPromptWC::current(), nullptr);

    // Expired: the window goes by itself.
    clock.advance(PairingAuthority::kPINRequestInterval);
    askForPIN(device);
    // One second beyond the lifetime keeps the check clear of the exact moment of expiry.
    clock.advance(PairingAuthority::kPINLifetime + platform::Seconds(1));
    EXPECT_TRUE(quorvel::testing::runUiUntil([] { return NetworkingKeyPromptWC::current() == nullptr; }));
    EXPECT_TRUE(PairingAuthority::shared().currentNeededKeyString().empty());

    // Ignored: the PIN can no longer be redeemed.
    clock.advance(PairingAuthority::kPINRequestInterval);
    askForPIN(device);
    // Read before the click, because without a window pinOnScreen() gives "".
    const auto ignored = pinOnScreen();
    auto* button = NetworkingKeyPromptWC::current()->findChild<QPushButton*>("ignoreButton");
    ASSERT_NE(button, nullptr);
    button->click();
    EXPECT_EQ(NetworkingKeyPromptWC::current(), nullptr);
    // The request keeps the same device UUID, so the refusal comes down to the ignored PIN.
    redeem.key = ignored;
    EXPECT_EQ(device.call(redeem).code, NetworkRequestError::invalidAuthorisationKey);
}

TEST(NetworkingKeyPromptRender, APINToPNG) {
    const auto picture = quorvel::testing::buildDirectory() / "NetworkingKeyPrompt.png";
    // The outer run deletes the old picture, starts this test again and checks the result; the
    // inner run skips this block and draws. Without the deletion, a picture from an earlier run
    // could pass for a new one.
    if (!quorvel::testing::isPictureRun()) {
        std::filesystem::remove(picture);
        if (!quorvel::testing::startPictureRun("NetworkingKeyPromptRender.APINToPNG")) {
            GTEST_SKIP() << "xvfb-run is not installed (scripts/packages/ui.txt): the window picture is not made";
        }
        if (::testing::Test::HasFailure()) return;
        QImage image(QString::fromStdString(picture.string()));
        ASSERT_FALSE(image.isNull());
        EXPECT_GE(image.width(), 300);
        std::cout << "PIN window picture: " << picture.string() << "\n";
        return;
    }
    quorvel::testing::uiApplication();
    // A fixed PIN is presented directly, so the picture needs no server or pairing device.
    NetworkingKeyPromptWC::present("482 913 275");
    auto* window = NetworkingKeyPromptWC::current();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(quorvel::testing::runUiUntil([&] { return window->isVisible(); }, platform::Seconds(5)));
    // Pending events are handled before the grab so that it catches the window after its first
    // layout and paint.
    quorvel::testing::processUiEvents();
    ASSERT_TRUE(window->grab().save(QString::fromStdString(picture.string()), "PNG"));
    NetworkingKeyPromptWC::dismiss();
    quorvel::testing::processUiEvents();
}

}  // namespace
}  // namespace corvix::testing
