#pragma once
// The main of a benchmark that needs widgets: the offscreen platform unless one
// is named, the main run loop on this thread, a QApplication and the run loop's
// driver, then the registered benchmarks. Header only.

#include "platform/foundation/MainRunLoop.h"
#include "platform/ui/MainRunLoopDriver.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace benchmarks {

inline int runUiBenchmarks(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    platform::MainRunLoop::adoptCurrentThreadAsMain();
    QApplication application(argc, argv);
    platform::MainRunLoopDriver driver;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace benchmarks
