#pragma once
// The end of a short search: once the engines are done and what the program
// printed is out, the process ends without running the destructors of what it
// still holds (the parsed query and its commands, the phrase tables, the
// engines' caches) and without joining the idle worker threads, which together
// cost it more than a small search takes. Nothing left there has anything to
// write: an index is closed, and marked clean, at the end of each query made of
// it (its store left mapped, for the end to unmap); the settings are written
// before; the text-extraction service sees its connection close and ends by
// itself.

#include <memory>

namespace quorvel::tools {

// Flushes standard output and error and ends the process with `code`. In a
// build with AddressSanitizer or ThreadSanitizer it answers `code` instead, for
// the caller to return, so that their checks at exit (leaks among them) run.
int endProcess(int code);

// Whether endProcess() answers its code for main to return (a build with
// AddressSanitizer or ThreadSanitizer), so that the destructors run.
bool exitsThroughTeardown();

// Keeps `kept` until endProcess() ends the process, so that its destructors
// (a finished search's manager and query: their queues' idle threads, their
// tables) do not run first. In a build that exits through its teardown it is
// let go at once. Any thread.
void keepForTheExit(std::shared_ptr<const void> kept);

}  // namespace quorvel::tools
