#pragma once
// One run of a script's program, through QtCore's process handling. Kept apart
// from the Scripter so that a program can reach QtCore only when it first runs
// a script (quorvel-find loads it from a module beside it). Any thread.

#include "Corvix/scripts/Scripter.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvix {

// Runs `program` with `arguments` (no shell reads them) in `workingFolder`, in
// a process group of its own, reading both its streams while it runs; at the
// time limit the group is killed. `watcher`, when given, sees every piece of
// output as it comes (true for standard error). A program that cannot be
// started gives a result with `started` false and the reason in `error`.
ScriptRunResult runScriptProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                 const std::filesystem::path& workingFolder,
                                 std::optional<std::chrono::milliseconds> timeLimit,
                                 const std::function<void(std::string_view bytes, bool standardError)>& watcher);

}  // namespace corvix
