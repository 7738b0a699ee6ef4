#include "Corvix/app/App.h"

#include <gtest/gtest.h>

TEST(App, PreReleaseComesFromTheVersionTextOrADebugBuild) {
    using corvix::App;
    EXPECT_TRUE(App::isPreRelease("2.1b3", "Release"));
    EXPECT_TRUE(App::isPreRelease("2.1a1", "RelWithDebInfo"));
    EXPECT_TRUE(App::isPreRelease("2.1", "Debug"));
    EXPECT_FALSE(App::isPreRelease("2.1", "Release"));
    EXPECT_FALSE(App::isPreRelease("2.1.0", "RelWithDebInfo"));
}
