#pragma once
// Helpers for tests of widget code. The QApplication of the test process is made
// on first use (on the offscreen platform unless QT_QPA_PLATFORM says otherwise),
// with the main run loop driven from its event loop as in the program.

#include "platform/foundation/Clock.h"

#include <functional>

class QApplication;

namespace quorvel::testing {

QApplication& uiApplication();

// Delivers Qt's pending events (deferred deletions included) and the main
// queue's work until neither has anything left.
void processUiEvents();

// Processes events until `done()` or the timeout (real time); answers done().
bool runUiUntil(const std::function<bool()>& done, platform::Seconds timeout = platform::Seconds(10));

}  // namespace quorvel::testing
