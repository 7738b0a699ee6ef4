#include "Corvix/search/FSEventsWatcher.h"

#include "Corvix/core/DiskInfo.h"
#include "Corvix/search/DiskMountUnmountNotification.h"
#include "platform/foundation/MainRunLoop.h"
#include "tests/support/TestSupport.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace {
namespace fs = std::filesystem;
using corvix::FSEventsWatcher;
using quorvel::testing::runMainUntil;
using quorvel::testing::TemporaryDirectory;

class CountingDelegate : public corvix::FSEventsWatcherProtocol {
public:
    void didChange() override {
        ++changes;
        if (!platform::MainRunLoop::isMainThread()) ++offMainThread;
    }
    int changes = 0;
    int offMainThread = 0;
};

void touch(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << path;
    ::close(fd);
}

class FSEventsWatcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = dir.makeFolder("watched");
        delegate = std::make_shared<CountingDelegate>();
        watcher = std::make_unique<FSEventsWatcher>(1.5);
        watcher->setDelegate(delegate);
    }

    void startWatching() {
        watcher->setPaths({root.string()});
        ASSERT_TRUE(runMainUntil([&] { return watcher->isWatching(); }));
    }

    // Lets the latency pass once `events` changes are seen, and runs the main queue
    // until the delegate was told (or, with expectCall false, until all is handed over).
    void endPeriod(std::size_t events, bool expectCall = true) {
        const int before = delegate ? delegate->changes : 0;
        ASSERT_TRUE(runMainUntil([&] { return watcher->pendingEventCount() >= events; }));
        // The stream may set its latency timer just after the last event is counted,
        // so the period is ended again until the hand-over comes.
        auto endOnce = [&] {
            clock.advance(platform::Seconds(1.5));
            return true;
        };
        if (expectCall) {
            ASSERT_TRUE(runMainUntil([&] { return endOnce() && delegate->changes > before; }));
        } else {
            ASSERT_TRUE(runMainUntil([&] { return endOnce() && watcher->pendingEventCount() == 0; }));
        }
        platform::MainRunLoop::shared().runPending();
    }

    platform::ScopedManualClock clock;
    TemporaryDirectory dir;
    fs::path root;
    std::shared_ptr<CountingDelegate> delegate;
    std::unique_ptr<FSEventsWatcher> watcher;
};

TEST_F(FSEventsWatcherTest, ChangesWithinOneLatencyComeAsOneCallOnTheMainThread) {
    startWatching();
    for (int i = 0; i < 10; ++i) touch(root / ("file" + std::to_string(i)));
    endPeriod(10);
    EXPECT_EQ(delegate->changes, 1);
    EXPECT_EQ(delegate->offMainThread, 0);

    // Folders made after the start are watched too.
    fs::create_directory(root / "later");
    endPeriod(1);
    touch(root / "later" / "inside");
    endPeriod(1);
    EXPECT_EQ(delegate->changes, 3);
}

TEST_F(FSEventsWatcherTest, StopIsFinalEvenForACallAlreadyQueued) {
    startWatching();
    touch(root / "one");
    ASSERT_TRUE(runMainUntil([&] { return watcher->pendingEventCount() >= 1; }));
    // The hand-over reaches the main queue, but the main queue is not run before stop().
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (watcher->pendingEventCount() != 0 && std::chrono::steady_clock::now() < deadline) {
        clock.advance(platform::Seconds(1.5));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    watcher->stop();
    platform::MainRunLoop::shared().runPending();
    EXPECT_EQ(delegate->changes, 0);
    // A stopped watcher stays stopped.
    watcher->setPaths({root.string()});
    EXPECT_FALSE(watcher->isWatching());
}

TEST_F(FSEventsWatcherTest, StopRightAfterTheStartEndsPromptly) {
    for (int i = 0; i < 100; ++i) fs::create_directories(root / std::to_string(i) / "a" / "b");
    watcher->setPaths({root.string()});
    watcher->stop();  // while the watches may still be being made
    touch(root / "after-stop");
    clock.advance(platform::Seconds(5));
    platform::MainRunLoop::shared().runPending();
    EXPECT_EQ(delegate->changes, 0);
}

TEST_F(FSEventsWatcherTest, AWatcherWhoseDelegateIsGoneCallsNothing) {
    startWatching();
    delegate.reset();
    touch(root / "one");
    endPeriod(1, false);
    watcher->stop();
}

TEST(DiskMountUnmountNotification, EachRegistrationHearsEveryMountUntilItIsDropped) {
    auto manager = corvix::DiskInfoManager::makeUnwatched(platform::MountTable::parse(""));
    int first = 0, second = 0;
    auto firstRegistration = std::make_unique<corvix::DiskMountUnmountNotification::Registration>(
        corvix::DiskMountUnmountNotification::onNotification([&] { ++first; }));
    auto secondRegistration = corvix::DiskMountUnmountNotification::onNotification([&] { ++second; });
    platform::MountEntry mount;
    mount.mountPoint = "/media/stick";
    mount.fileSystemType = "vfat";
    manager->mountNotification(mount);
    manager->didUnmountNotification("/media/stick");
    EXPECT_EQ(first, 2);
    EXPECT_EQ(second, 2);
    // A dropped registration is never called again (its owner may be gone).
    firstRegistration.reset();
    manager->mountNotification(mount);
    EXPECT_EQ(first, 2);
    EXPECT_EQ(second, 3);
    platform::MainRunLoop::shared().runPending();
}

}  // namespace
