#pragma once
// The system log: where the program reports failures of its own machinery
// (the logger, store saves, timing lines), apart from the user's log files.
// Lines go to standard error; tests may capture them.

#include <functional>
#include <string>
#include <string_view>

namespace platform {

void systemLog(std::string_view message);

// Replaces the destination (nullptr restores standard error). For tests.
void setSystemLogSink(std::function<void(const std::string&)> sink);

}  // namespace platform
