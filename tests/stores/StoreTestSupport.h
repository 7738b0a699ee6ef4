#pragma once
// A clean settings file with the program's registered defaults for each test,
// also when the tests of this binary run in one process.

#include "Corvix/core/PreferenceKeys.h"
#include "platform/foundation/MainRunLoop.h"
#include "platform/foundation/UserDefaults.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace quorvel::testing {

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Written first: a write still owed would bring the old file back.
        platform::UserDefaults::standard().synchronize();
        std::filesystem::remove(platform::UserDefaults::standard().file());
        platform::UserDefaults::resetStandard();
        corvix::Preferences::startup();
    }
    void TearDown() override { platform::MainRunLoop::shared().runPending(); }

    static platform::UserDefaults& defaults() { return platform::UserDefaults::standard(); }
    static void pumpMainQueue() { platform::MainRunLoop::shared().runPending(); }
};

}  // namespace quorvel::testing
