#pragma once
// The fixture of the shell's tests: each test has settings of its own (and so an
// autostart folder of its own), no hooks of later parts, and a delegate over
// test search windows.

#include "Corvix/app/AppDelegate.h"
#include "Corvix/app/ShellHooks.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/app/TestSearchWindows.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UiTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace quorvel::testing {

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        uiApplication();
        previousConfig_ = std::getenv("XDG_CONFIG_HOME");
        setenv("XDG_CONFIG_HOME", (config_.path() / "config").c_str(), 1);
        platform::UserDefaults::resetStandard();
        corvix::ShellHooks::shared() = corvix::ShellHooks();
        windows = std::make_shared<TestSearchWindows>();
        delegate = std::make_unique<corvix::AppDelegate>(windows);
        delegate->endRun = [this] { ++runsEnded; };
    }
    void TearDown() override {
        delegate.reset();
        windows.reset();
        processUiEvents();
        corvix::ShellHooks::shared() = corvix::ShellHooks();
        setenv("XDG_CONFIG_HOME", previousConfig_.c_str(), 1);
        platform::UserDefaults::resetStandard();
    }
    platform::UserDefaults& defaults() { return platform::UserDefaults::standard(); }
    std::filesystem::path autostartEntry() const {
        return config_.path() / "config/autostart/com.tavistrand.QuorvelHelper.desktop";
    }

    std::shared_ptr<TestSearchWindows> windows;
    std::unique_ptr<corvix::AppDelegate> delegate;
    int runsEnded = 0;

private:
    TemporaryDirectory config_;
    std::string previousConfig_;
};

}  // namespace quorvel::testing
