/*
 * Runs the event stream against real folder changes, with its latency driven by a manual clock. A
 * test starts a stream on the watched root, changes files, and calls handOver, which waits for
 * enough pending events and then moves the clock on. The stream's handler, running on another
 * thread, stores what it gets in the fixture's deliveries under a mutex and wakes the waiting
 * test. Changes must come after startStream returns, or the watches may not be there to see them.
 */
#include "platform/fsevents/FileSystemEventStream.h"

#include "tests/support/TestSupport.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

namespace {
namespace fs = std::filesystem;
using platform::FileSystemEvent;
using platform::FileSystemEventStream;
using quorvel::testing::TemporaryDirectory;

// Waits for something another thread does; the bound only keeps a broken test
// from hanging, nothing is timed.
bool eventually(const std::function<bool()>& done) {
    // This is real time; the fixture's manual clock moves only when a test advances it, so it
    // could not end the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Makes a file with exactly one event (no write, so no close-after-write).
void touch(const fs::path& path) {
    // The path must not exist yet, since opening an existing file creates nothing to report. A
    // failed assertion here returns from this helper only, and the calling test goes on.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << path;
    ::close(fd);
}

// The fixture behind the stream tests. The mutex guards deliveries and holdHandler, which the
// handler's thread and the test share. Streams are locals of the test bodies, so they are gone
// before the members their handler uses.
class StreamTest : public ::testing::Test {
protected:
    using Deliveries = std::vector<std::vector<FileSystemEvent>>;

    // The watched root lies inside the temporary folder, which leaves room beside it for things
    // moved out of the tree.
    void SetUp() override { root = dir.makeFolder("watched"); }

    std::unique_ptr<FileSystemEventStream> startStream(FileSystemEventStream::Options options = {}) {
        // This replaces any latency the caller set, because handOver advances the clock by the
        // same two seconds.
        options.latency = platform::Seconds(2);
        auto stream = std::make_unique<FileSystemEventStream>(std::vector<std::string>{root.string()}, options,
                                                              [this](std::vector<FileSystemEvent>&& events) {
                                                                  std::unique_lock lock(mutex);
                                                                  deliveries.push_back(std::move(events));
                                                                  delivered.notify_all();
                                                                  // Waiting gives up the mutex, so the test can read
                                                                  // deliveries while the handler is held. When
                                                                  // holdHandler is false this returns at once.
                                                                  released.wait(lock, [this] { return !holdHandler; });
                                                              });
        EXPECT_EQ(stream->start(), 0);
        // A successful start does not yet mean that the watches are in place, so wait for the
        // running state before any change is made.
        EXPECT_TRUE(eventually([&] { return stream->isRunning(); }));
        return stream;
    }

    // Waits until `count` events are gathered, ends the latency period and waits for
    // the hand-over; answers its events.
    std::vector<FileSystemEvent> handOver(FileSystemEventStream& stream, std::size_t count) {
        // The count is of events gathered, not of paths, so it can be higher than the number of
        // events handed over.
        EXPECT_TRUE(eventually([&] { return stream.pendingEventCount() >= count; })) << stream.pendingEventCount();
        std::size_t before = 0;
        {
            std::lock_guard lock(mutex);
            // Noted before the clock moves, so that an earlier delivery is not mistaken for the
            // one awaited.
            before = deliveries.size();
        }
        // The stream may set its latency timer just after the last event is counted,
        // so the period is ended again until the hand-over comes.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        std::unique_lock lock(mutex);
        while (deliveries.size() <= before && std::chrono::steady_clock::now() < deadline) {
            // The handler needs this mutex to store its delivery, so it is not held while the
            // clock advances.
            lock.unlock();
            clock.advance(platform::Seconds(2));
            lock.lock();
            delivered.wait_for(lock, std::chrono::milliseconds(50), [&] { return deliveries.size() > before; });
        }
        EXPECT_GT(deliveries.size(), before);
        return deliveries.size() > before ? deliveries.back() : std::vector<FileSystemEvent>{};
    }

    std::string at(const std::string& relative) const { return (root / relative).string(); }

    platform::ScopedManualClock clock;
    TemporaryDirectory dir;
    fs::path root;
    std::mutex mutex;
    // The handler signals delivered after storing events; a test signals released after clearing
    // holdHandler.
    std::condition_variable delivered, released;
    Deliveries deliveries;
    bool holdHandler = false;
};

// Answers 0 for a path that is absent, so an expectation of particular flags also proves that the
// path was reported.
std::uint32_t flagsFor(const std::vector<FileSystemEvent>& events, const std::string& path) {
    for (const auto& event : events) {
        if (event.path == path) return event.flags;
    }
    return 0;
}

TEST_F(StreamTest, OnePeriodIsHandedOverOnceWithOneEventPerPath) {
    auto stream = startStream();
    touch(root / "a");
    touch(root / "b");
    fs::rename(root / "a", root / "c");
    fs::remove(root / "b");
    fs::create_directory(root / "d");
    // Two creations, two halves of the rename, one removal and one new folder make six events.
    // They merge into four paths: a, b, c and d.
    const auto events = handOver(*stream, 6);
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].path, at("a"));  // in the order the paths first changed
    EXPECT_EQ(events[0].flags, FileSystemEvent::itemCreated | FileSystemEvent::itemRenamed);
    EXPECT_EQ(events[1].flags, FileSystemEvent::itemCreated | FileSystemEvent::itemRemoved);
    EXPECT_EQ(events[2].path, at("c"));
    // The creation stays with the old name "a"; "c" was never created under its own name.
    EXPECT_EQ(events[2].flags, FileSystemEvent::itemRenamed);
    EXPECT_EQ(events[3].flags, FileSystemEvent::itemCreated | FileSystemEvent::itemIsDirectory);
    EXPECT_EQ(deliveries.size(), 1u);

    // The new folder is watched as well.
    touch(root / "d" / "inside");
    EXPECT_EQ(flagsFor(handOver(*stream, 1), at("d/inside")), FileSystemEvent::itemCreated);
}

TEST_F(StreamTest, WatchesFollowFoldersMovedInsideAndOutOfTheTree) {
    fs::create_directories(root / "a" / "b");
    auto stream = startStream();
    // The root, a and a/b.
    EXPECT_EQ(stream->watchCount(), 3u);
    fs::rename(root / "a", root / "c");
    touch(root / "c" / "b" / "x");
    fs::rename(root / "c" / "b", dir.path() / "gone");  // out of the tree
    touch(dir.path() / "gone" / "unseen");
    touch(root / "last");
    // The rename to c gives two events, and x, the departure of c/b and "last" give one each. The
    // file made in "gone" must add nothing.
    const auto events = handOver(*stream, 5);
    EXPECT_EQ(flagsFor(events, at("c/b/x")), FileSystemEvent::itemCreated);
    EXPECT_EQ(flagsFor(events, at("c/b")), FileSystemEvent::itemRenamed | FileSystemEvent::itemIsDirectory);
    EXPECT_EQ(flagsFor(events, at("last")), FileSystemEvent::itemCreated);
    for (const auto& event : events) {
        EXPECT_EQ(event.path.find("unseen"), std::string::npos);
        // After the rename, a change below the folder must be reported under "c", not under the
        // name its watch was made with.
        EXPECT_EQ(event.path.find("/a/"), std::string::npos) << event.path;
    }
    EXPECT_EQ(stream->watchCount(), 2u);  // the root and c
}

// One level: the folder's own entries are reported, nothing inside its
// subfolders, old or new, and no subfolder takes a watch.
TEST_F(StreamTest, TheOneLevelModeWatchesTheFolderAlone) {
    fs::create_directories(root / "old" / "deeper");
    FileSystemEventStream::Options options;
    options.recursive = false;
    auto stream = startStream(options);
    EXPECT_EQ(stream->watchCount(), 1u);
    touch(root / "old" / "unseen");
    fs::create_directory(root / "new");
    touch(root / "new" / "unseen");
    fs::rename(root / "old" / "deeper", root / "moved");
    touch(root / "file");
    // Just the new folder, the arrival of "moved" and the file count. The departure of "deeper"
    // happens inside "old", which has no watch.
    const auto events = handOver(*stream, 3);
    EXPECT_EQ(flagsFor(events, at("new")), FileSystemEvent::itemCreated | FileSystemEvent::itemIsDirectory);
    EXPECT_EQ(flagsFor(events, at("moved")), FileSystemEvent::itemRenamed | FileSystemEvent::itemIsDirectory);
    EXPECT_EQ(flagsFor(events, at("file")), FileSystemEvent::itemCreated);
    for (const auto& event : events) EXPECT_EQ(event.path.find("unseen"), std::string::npos) << event.path;
    EXPECT_EQ(stream->watchCount(), 1u);
}

TEST_F(StreamTest, ARemovedRootIsReported) {
    auto stream = startStream();
    fs::remove(root);
    const auto events = handOver(*stream, 1);
    // Tested with a mask, since other flags may be set beside this one.
    EXPECT_TRUE(flagsFor(events, root.string()) & FileSystemEvent::rootChanged);
}

TEST_F(StreamTest, TheWatchLimitIsReportedOnce) {
    for (const char* folder : {"one", "two", "three", "four", "five"}) fs::create_directory(root / folder);
    FileSystemEventStream::Options options;
    // The root and its five folders would need six watches, so the limit is met with three folders
    // left out.
    options.maximumWatchCount = 3;
    auto stream = startStream(options);
    EXPECT_EQ(stream->watchCount(), 3u);
    EXPECT_EQ(handOver(*stream, 1).at(0).flags, FileSystemEvent::watchLimitReached);
    touch(root / "more");
    const auto later = handOver(*stream, 1);
    // A single event, the new file's, shows that the limit is not reported a second time.
    ASSERT_EQ(later.size(), 1u);
    EXPECT_EQ(later[0].flags, FileSystemEvent::itemCreated);
}

TEST_F(StreamTest, AnOverflowingQueueIsReportedAndWatchingGoesOn) {
    long queueLength = 0;
    std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> queueLength;
    // An unreadable length stays 0 and skips the test, as does one that would take too many writes
    // to fill.
    if (queueLength <= 0 || queueLength > 200'000) GTEST_SKIP() << "unusual event queue length " << queueLength;
    auto stream = startStream();
    // While the handler is held the stream reads nothing, so the kernel's queue fills.
    holdHandler = true;
    touch(root / "first");
    // After this the handler is blocked inside its wait, its events already stored.
    handOver(*stream, 1);
    {
        // Writes to two files in turn: consecutive equal events would be merged by the kernel.
        const int first = ::open((root / "first").c_str(), O_WRONLY | O_CLOEXEC);
        const int second = ::open((root / "second").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        // The loop includes queueLength itself, so it writes once more than the queue can hold: a
        // length of 100 gives 101 writes.
        for (long i = 0; i <= queueLength; ++i) ASSERT_EQ(::write(i % 2 ? second : first, "x", 1), 1);
        ::close(first);
        ::close(second);
    }
    {
        // Changed under the mutex, so the handler cannot check the flag, miss the change and then
        // sleep through the notification.
        std::lock_guard lock(mutex);
        holdHandler = false;
    }
    released.notify_all();
    const auto events = handOver(*stream, static_cast<std::size_t>(queueLength));
    EXPECT_LE(events.size(), 3u);  // the writes coalesce per path; the root is added
    // The lost events cannot be named, so the root is marked for a rescan.
    EXPECT_TRUE(flagsFor(events, root.string()) & FileSystemEvent::mustScanSubDirs);

    fs::create_directory(root / "after");
    touch(root / "after" / "file");
    EXPECT_EQ(flagsFor(handOver(*stream, 2), at("after/file")), FileSystemEvent::itemCreated);
}

TEST_F(StreamTest, StopIsPromptAndFinal) {
    // Two hundred folders with one inside each, plus the root, need 401 watches, which gives stop
    // a chance to arrive while they are being made.
    for (int i = 0; i < 200; ++i) fs::create_directories(root / ("folder" + std::to_string(i)) / "inner");
    FileSystemEventStream stream({root.string()}, {}, [](std::vector<FileSystemEvent>&&) { ADD_FAILURE() << "handed over after stop"; });
    ASSERT_EQ(stream.start(), 0);
    stream.stop();  // perhaps while the watches are still being made
    // A stopped stream cannot be started again.
    EXPECT_EQ(stream.start(), EALREADY);
    touch(root / "late");
    // A latency timer left behind by stop would get its chance to fire here, and the handler would
    // then fail the test.
    clock.advance(platform::Seconds(5));

    // A path that does not exist makes a silent stream, not an error.
    FileSystemEventStream missing({(root / "missing").string()}, {}, [](std::vector<FileSystemEvent>&&) {});
    EXPECT_EQ(missing.start(), 0);
    EXPECT_TRUE(eventually([&] { return missing.isRunning(); }));
    EXPECT_EQ(missing.watchCount(), 0u);
}

}  // namespace
