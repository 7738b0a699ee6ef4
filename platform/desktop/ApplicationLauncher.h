#pragma once
// Starts an application of a desktop entry with files. The program gets its
// arguments as a vector (exec, never a shell), so no character of a file name
// can turn into a command. Widget-free; any thread.

#include "platform/desktop/DesktopEntry.h"

#include <optional>
#include <string>
#include <vector>

namespace platform::desktop {

// Starts the entry's program once per command line it gives for `files`
// (absolute paths), without waiting for it. Answers nothing when every start
// succeeded, else a message that names the program and why it could not start
// (the command lines after a failed one are not tried).
std::optional<std::string> launchApplication(const DesktopEntry& entry, const std::vector<std::string>& files);

// Starts one program with exactly these arguments, detached, its standard
// streams on /dev/null. Answers nothing on success, else why it failed.
std::optional<std::string> startDetachedProgram(const std::vector<std::string>& commandLine,
                                                const std::string& workingDirectory = {});

}  // namespace platform::desktop
