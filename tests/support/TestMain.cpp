// The main() of every test binary: a fresh temporary home per process.

#include "tests/support/TestSupport.h"

#include "platform/foundation/MainRunLoop.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/UserDefaults.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace quorvel::testing {
namespace {
std::unique_ptr<TemporaryDirectory>& homeSlot() {
    static std::unique_ptr<TemporaryDirectory> home;
    return home;
}
}  // namespace

const std::filesystem::path& testHome() { return homeSlot()->path(); }

}  // namespace quorvel::testing

// Read by ThreadSanitizer only. A worker thread that used Qt (the MIME database of
// the text extraction) and then ended leaves Qt's record of that thread behind,
// which Qt destroys at exit on the main thread; Qt is not built with the
// sanitizer, so it cannot see that the thread had ended, and reports the
// destruction of the record's wait condition.
extern "C" const char* __tsan_default_suppressions();
//
// glibc's mktime() and localtime_r() read the time zone behind a lock of the C
// library's own, which the sanitizer cannot see either.
//
// The shared list of applications keeps the metadata gathering it started
// once for as long as the program runs; its finished threads are joined only
// when that cache goes, after the sanitizer's count of threads.
extern "C" const char* __tsan_default_suppressions() {
    return "race:QWaitCondition::~QWaitCondition\n"
           "race:tzset_internal\n"
           "thread:corvix::ShowAppsCommandDataSource::startup\n";
}

int main(int argc, char** argv) {
    using namespace quorvel::testing;
    platform::MainRunLoop::adoptCurrentThreadAsMain();
    homeSlot() = std::make_unique<TemporaryDirectory>();
    const auto& home = homeSlot()->path();
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
    setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (home / "run").c_str(), 1);
    std::filesystem::create_directories(home / "run");
    platform::UserDefaults::resetStandard();

    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // Work a test left running in the background (a preview, an inspector's
    // reads) ends before the static objects it uses go.
    platform::OperationQueue::letWorkersEnd(std::chrono::seconds(3));
    // The settings' writer would make the folders of a home already removed.
    platform::UserDefaults::synchronizeStandard();
    homeSlot().reset();
    return result;
}
