#pragma once
// Helpers for tests of widget code. The QApplication of the test process is made
// on first use (on the offscreen platform unless QT_QPA_PLATFORM says otherwise),
// with the main run loop driven from its event loop as in the program.

#include "platform/foundation/Clock.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QApplication;

namespace quorvel::testing {

QApplication& uiApplication();

// Delivers Qt's pending events (deferred deletions included) and the main
// queue's work until neither has anything left.
void processUiEvents();

// Processes events until `done()` or the timeout (real time); answers done().
bool runUiUntil(const std::function<bool()>& done, platform::Seconds timeout = platform::Seconds(10));

// Pictures of windows are taken on a real X server: the test runs its own
// binary again under xvfb-run for itself alone (the picture run).
// True inside the picture run.
bool isPictureRun();
// Starts the picture run of `testName` ("Suite.Test") and adds a failure when it
// does not end well. False when xvfb-run is not installed (the test should skip).
bool startPictureRun(const char* testName);
// Outside the picture run: removes `pictures`, starts the picture run of
// `testName` and checks that it made each of them (printing their paths).
// False when xvfb-run is not installed (the test should skip).
bool makePicturesInPictureRun(const char* testName, const std::vector<std::filesystem::path>& pictures);

// A D-Bus session bus of the test's own (a dbus-daemon child): while it lives,
// DBUS_SESSION_BUS_ADDRESS names it. isRunning() is false when dbus-daemon is
// not installed (the test should skip).
class PrivateSessionBus {
public:
    PrivateSessionBus();
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    bool isRunning() const { return !address_.empty(); }
    const std::string& address() const { return address_; }

private:
    struct Daemon;
    std::unique_ptr<Daemon> daemon_;
    std::string address_;
};

}  // namespace quorvel::testing
