#pragma once

// Work split in parts that run side by side, for the index's scans of every
// record.

#include <cstddef>
#include <functional>
#include <vector>

namespace corvix {

// Calls work(part) for each of `parts` parts on threads of their own (part 0
// on the caller's) and returns once every one has ended; the first failure of
// a part is thrown then. A part whose thread cannot be started does not run:
// `notStarted(part)`, where given, is told of each such part before part 0
// runs, and the failure to start it is thrown at the end.
void onThreads(std::size_t parts, const std::function<void(std::size_t part)>& work,
               const std::function<void(std::size_t part)>& notStarted = nullptr);

// Runs the steps one after the other on `parts` threads (the caller's among
// them): step(part, parts) on each, a step beginning once every thread has ended
// the one before. A step that must run alone does its work on part 0 only.
// After a step throws no further step runs, and the first failure is thrown
// once every thread has stopped; where a thread cannot be started, no step runs
// on the others after the one they may have begun.
void inSteps(std::size_t parts, const std::vector<std::function<void(std::size_t part, std::size_t parts)>>& steps);

}  // namespace corvix
