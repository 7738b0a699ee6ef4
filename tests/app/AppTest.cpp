/*
 * Checks how a version text and a build type turn into a pre-release badge, and how the about box
 * shows that badge. The first test runs one table through two static functions that have to agree:
 * a build is a pre-release exactly when it has a badge. The second sets the static flag
 * App::isPreReleaseVersion by hand and reads the text of the alert that the answerer closed, so
 * its fixture puts the flag back after each test.
 */
#include "Corvix/app/App.h"
#include "tests/app/ShellTestFixture.h"
#include "tests/support/AlertAnswerer.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

TEST(App, ABuildIsAPreReleaseByItsWholeVersionTextOrADebugBuildType) {
    const struct {
        const char* version;
        const char* buildType;
        std::optional<std::string> badge;
    } cases[] = {
        {"3.1a2", "Release", "ALPHA"},
        {"3.1b2", "Release", "BETA"},
        {"3.1.0b12", "RelWithDebInfo", "BETA"},
        {"3.1b2", "Debug", "BETA"},  // the version text comes first
        {"3.1", "Release", std::nullopt},
        {"3.1", "Debug", "DBUG"},
        {"3.1", "debug", std::nullopt},  // build types are compared exactly
        {"3.1", "MinSizeRel", std::nullopt},
        // Letters elsewhere do not count.
        {"3.0 beta 1", "Release", std::nullopt},
        {"3.1a", "Release", std::nullopt},
        {"a1", "Release", std::nullopt},
        {"3.1c2", "Release", std::nullopt},
        {"3..1a2", "Release", std::nullopt},
        {"3.1a2-debug", "Release", std::nullopt},
        {"", "Release", std::nullopt},
    };
    for (const auto& [version, buildType, badge] : cases) {
        EXPECT_EQ(corvix::App::preReleaseBadge(version, buildType), badge) << version << " " << buildType;
        EXPECT_EQ(corvix::App::isPreRelease(version, buildType), badge.has_value()) << version;
    }
}

namespace {
class AboutBoxTest : public quorvel::testing::ShellTest {
protected:
    void TearDown() override {
        corvix::App::isPreReleaseVersion = wasPreRelease_;
        ShellTest::TearDown();
    }

private:
    // Read while the fixture is constructed, which gtest does anew for each test, so it holds the
    // value from before the test body changes the flag.
    bool wasPreRelease_ = corvix::App::isPreReleaseVersion;
};
}  // namespace

TEST_F(AboutBoxTest, APreReleaseShowsItsBadgeInTheAboutBox) {
    for (const bool preRelease : {false, true}) {
        corvix::App::isPreReleaseVersion = preRelease;
        quorvel::testing::AlertAnswerer answerer({"OK"});
        delegate->showAbout();
        ASSERT_TRUE(answerer.done());
        const QString text = answerer.seen.at(0).text;
        EXPECT_FALSE(text.contains("pre-release")) << text.toStdString();
        const QString badge = QString::fromStdString(corvix::App::badgeText());
        // With an empty badge the check below would look for a mere trailing space, so it is left
        // out for such a build.
        if (!badge.isEmpty()) {
            EXPECT_EQ(text.endsWith(" " + badge), preRelease) << text.toStdString();
        }
    }
}
