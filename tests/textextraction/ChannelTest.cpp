// The progress and cancel channel: its formats, the path hash, the throttled
// progress posts, and the dispatcher that listens.

#include "Corvix/textextraction/NotifyDispatcher.h"
#include "Corvix/textextraction/WordsiftCommunications.h"
#include "tests/support/TestSupport.h"
#include "tests/textextraction/ChannelSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

using corvix::NotifyDispatcher;
using corvix::WordsiftCommunications;
using Message = corvix::WordsiftCommunications::PackedCancel::Message;
using textextraction::testing::TestChannel;

namespace {

platform::URL file(const char* path) { return platform::URL::fileURL(path, false); }

TEST(ChannelTest, PathHashAndPackedForms) {
    EXPECT_EQ(WordsiftCommunications::hashFile(std::nullopt), 0u);
    EXPECT_EQ(WordsiftCommunications::hashFile(file("/abc")), 0x7C787EFAu);
    EXPECT_FALSE(WordsiftCommunications::isHash(std::nullopt, 0));
    EXPECT_TRUE(WordsiftCommunications::isHash(file("/abc"), 0x7C787EFAu));

    const WordsiftCommunications::PackedProgress half(50, file("/abc"));
    EXPECT_EQ(half.value(), 0x7C787EFA42480000ULL);
    const WordsiftCommunications::PackedProgress back(0x7C787EFA42480000ULL);
    EXPECT_EQ(back.percentage, 50.0f);
    EXPECT_EQ(back.filePathHash, 0x7C787EFAu);

    EXPECT_EQ(WordsiftCommunications::PackedCancel(Message::cancelFile, file("/abc")).value(), 0x7C787EFA00000001ULL);
    const WordsiftCommunications::PackedCancel raw(0x7C787EFA12345602ULL);
    EXPECT_EQ(static_cast<int>(raw.message), 2);  // bits 8-31 are not part of the message
    EXPECT_EQ(raw.filePathHash, 0x7C787EFAu);
}

TEST(ChannelTest, CancelStatesAsTheServiceReadsThem) {
    auto center = platform::NotifyCenter::makeTable();
    TestChannel channel(*center);
    struct Case {
        Message message;
        std::optional<platform::URL> file;
        std::uint64_t stored;
    };
    for (const auto& c : {Case{Message::none, file("/abc"), 0},  // a file counts only with cancelFile
                          Case{Message::cancelFile, std::nullopt, 1},
                          Case{Message::cancelFile, file("/abc"), 0x7C787EFA00000001ULL}}) {
        channel.setCancel(c.message, c.file);
        EXPECT_EQ(channel.didCancel().value(), c.stored);
    }
}

TEST(ChannelTest, ProgressIsTakenOnlyForItsFile) {
    auto center = platform::NotifyCenter::makeTable();
    TestChannel channel(*center);
    channel.setProgress(25, file("/a"));
    ASSERT_TRUE(channel.getProgress(file("/a")).has_value());
    EXPECT_EQ(channel.getProgress(file("/a"))->percentage, 25.0f);
    EXPECT_FALSE(channel.getProgress(file("/b")).has_value());
    EXPECT_FALSE(channel.getProgress(std::nullopt).has_value());
}

// Counts the deliveries of names on one dispatcher, for waiting on them.
class Listener {
public:
    explicit Listener(platform::NotifyCenter& center) : dispatcher_(platform::QualityOfService::defaultQoS, center) {}

    void listen(const std::string& key) {
        dispatcher_.registerForKey(key, [this](const std::string& name) {
            std::lock_guard lock(mutex_);
            seen_.push_back(name);
            changed_.notify_all();
        });
    }
    void stop(const std::string& key) { dispatcher_.unregisterForKey(key); }

    // Answers how often `key` was delivered so far. A new barrier name is
    // registered and posted until it arrives: deliveries run in order on the
    // dispatcher's queue, so every earlier post of `key` has been delivered then.
    std::size_t countSoFar(platform::NotifyCenter& center, const std::string& key) {
        const std::string barrier = "test.Barrier." + std::to_string(barriers_++);
        listen(barrier);
        std::unique_lock lock(mutex_);
        for (int attempt = 0; attempt < 1000; ++attempt) {
            center.post(barrier);
            if (changed_.wait_for(lock, std::chrono::milliseconds(10),
                                  [&] { return std::find(seen_.begin(), seen_.end(), barrier) != seen_.end(); })) {
                break;
            }
        }
        return static_cast<std::size_t>(std::count(seen_.begin(), seen_.end(), key));
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> seen_;
    int barriers_ = 0;
    NotifyDispatcher dispatcher_;  // released first: it runs the last deliveries before it goes
};

TEST(ChannelTest, ProgressPostsAreThrottledWhileTheStateKeepsTheLatest) {
    platform::ScopedManualClock clock;
    auto center = platform::NotifyCenter::makeTable();
    TestChannel channel(*center);
    Listener listener(*center);
    listener.listen(WordsiftCommunications::kProgressName);
    listener.countSoFar(*center, WordsiftCommunications::kProgressName);  // registered now

    channel.setProgress(10, file("/a"));  // the first report always posts
    EXPECT_EQ(listener.countSoFar(*center, WordsiftCommunications::kProgressName), 1u);
    clock.advance(platform::Seconds(0.05));
    channel.setProgress(20, file("/a"));
    clock.advance(platform::Seconds(0.05));
    channel.setProgress(30, file("/a"));
    EXPECT_EQ(listener.countSoFar(*center, WordsiftCommunications::kProgressName), 1u);
    EXPECT_EQ(channel.getProgress(file("/a"))->percentage, 30.0f);
    clock.advance(platform::Seconds(0.15));  // 0.25 s after the post
    channel.setProgress(40, file("/a"));
    EXPECT_EQ(listener.countSoFar(*center, WordsiftCommunications::kProgressName), 2u);
}

TEST(ChannelTest, AnUnregisteredKeyIsNoLongerDelivered) {
    auto center = platform::NotifyCenter::makeTable();
    Listener listener(*center);
    listener.listen("test.Exit");
    listener.stop("test.Never");  // never registered: nothing happens
    listener.countSoFar(*center, "test.Exit");
    center->post("test.Exit");
    EXPECT_EQ(listener.countSoFar(*center, "test.Exit"), 1u);
    listener.stop("test.Exit");
    listener.countSoFar(*center, "test.Exit");  // unregistering, too, is done on the queue later
    center->post("test.Exit");
    EXPECT_EQ(listener.countSoFar(*center, "test.Exit"), 1u);
}

TEST(ChannelTest, FailingCallsReportTheirStatus) {
    auto center = platform::NotifyCenter::makeTable();
    // A full table makes the channel's own registrations fail.
    platform::NotifyCenter::Token token = 0;
    for (int i = 0; center->registerCheck("filler " + std::to_string(i), token) == platform::NotifyStatus::ok; ++i) {
    }
    std::vector<std::uint32_t> statuses;
    TestChannel channel(*center);
    channel.setError([&](std::uint32_t status) { statuses.push_back(status); });
    channel.setProgress(5, file("/a"));
    EXPECT_EQ(channel.didCancel().value(), 0u);  // a failed read is `none`
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.front(), static_cast<std::uint32_t>(platform::NotifyStatus::invalidToken));
}

}  // namespace
