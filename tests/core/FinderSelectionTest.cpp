/*
 * Drives FinderSelection with a scripted provider and checks which answers replace the kept window
 * list and which of them are announced. An activation, posted as a notification or sent by direct
 * call, makes the selection ask the provider in the background, and waitUntilIdle lets that ask
 * finish before the list is read. The announcements travel through the main queue, so a test also
 * has to run the main loop before the post count means anything.
 */
#include "Corvix/core/FinderSelection.h"
#include "Corvix/core/Locks.h"
#include "platform/foundation/MainRunLoop.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/OperationQueue.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <memory>
#include <string>
#include <vector>

using namespace corvix;
using platform::URL;

namespace {
// Hands out prepared answers, one per ask; an ask may be held until released.
class ScriptedProvider final : public FileManagerWindowsProvider {
public:
    // The ask is counted before the wait on the gate, so a held call is included in asks. When the
    // prepared answers have run out, an empty Result is returned.
    Result openWindowFolders() override {
        ++asks;
        if (hold) gate.wait();
        return answers.access([](std::deque<Result>& queue) {
            if (queue.empty()) return Result{};
            auto next = queue.front();
            queue.pop_front();
            return next;
        });
    }
    // Appends under the lock, since an ask may be taking from the queue on another thread. Answers
    // are used in the order they were added.
    void answer(std::vector<std::string> paths) {
        answers.access([&](std::deque<Result>& queue) { queue.push_back({std::move(paths), std::nullopt}); });
    }

    std::atomic<int> asks{0};
    // Not atomic, so it has to be set before the first activation is sent.
    bool hold = false;
    Blocker gate;
    Locked<std::deque<Result>> answers;
};

struct PostCounter {
    // The observer block holds its own copy of this pointer, so a delivery that comes late still
    // finds a living counter.
    std::shared_ptr<std::atomic<int>> count = std::make_shared<std::atomic<int>>(0);
    platform::ObserverRegistration registration;
    // Delivery goes through the main queue, so the count does not move until the test runs the
    // main loop.
    explicit PostCounter(const void* object) {
        auto& center = platform::NotificationCenter::defaultCenter();
        registration = platform::ObserverRegistration(
            center, center.addObserver(FinderSelection::FinderOpenWindowsChangedNotification, object,
                                       &platform::OperationQueue::main(),
                                       [counter = count](const platform::Notification&) { ++*counter; }));
    }
};

std::vector<std::string> paths(const std::vector<URL>& urls) {
    std::vector<std::string> result;
    for (const auto& url : urls) result.push_back(url.path());
    return result;
}
}  // namespace

TEST(FinderSelection, ChangesOfTheWindowListAreKeptAndAnnouncedOnTheMainQueue) {
    auto provider = std::make_shared<ScriptedProvider>();
    FinderSelection selection(provider);
    PostCounter posts(&selection);

    provider->answer({"/home/u/a", "/home/u/b"});
    // Sent through the notification center to show that the selection has subscribed by itself;
    // the later steps call the handler directly.
    platform::NotificationCenter::defaultCenter().post(FinderSelection::ApplicationDidBecomeActiveNotification);
    selection.waitUntilIdle();
    EXPECT_EQ(paths(selection.allOpenWindowURLs()), (std::vector<std::string>{"/home/u/a", "/home/u/b"}));
    EXPECT_EQ(selection.frontmostWindowURL()->path(), "/home/u/a");
    // The first filled list already counts as a change from the empty start, so one post is due.
    ASSERT_TRUE(quorvel::testing::runMainUntil([&] { return *posts.count == 1; }));

    // Same list: nothing posted. Another window in front: a change.
    provider->answer({"/home/u/a", "/home/u/b"});
    selection.applicationDidBecomeActiveNotification();
    selection.waitUntilIdle();
    provider->answer({"/home/u/b", "/home/u/a"});
    selection.applicationDidBecomeActiveNotification();
    selection.waitUntilIdle();
    // Three answers have led to two posts, because the repeated list in between added none.
    ASSERT_TRUE(quorvel::testing::runMainUntil([&] { return *posts.count == 2; }));
    EXPECT_EQ(selection.frontmostWindowURL()->path(), "/home/u/b");

    // All windows closed, or the file manager could not be asked: the last list stays.
    provider->answer({});
    selection.applicationDidBecomeActiveNotification();
    selection.waitUntilIdle();
    // Pushed by hand, because answer() builds only results without an error text.
    provider->answers.access([](auto& queue) { queue.push_back({std::nullopt, std::string("no file manager")}); });
    selection.applicationDidBecomeActiveNotification();
    selection.waitUntilIdle();
    // Runs whatever is still queued for the main thread, so that an unwanted post would show in
    // the count below.
    platform::MainRunLoop::shared().runPending();
    EXPECT_EQ(paths(selection.allOpenWindowURLs()), (std::vector<std::string>{"/home/u/b", "/home/u/a"}));
    EXPECT_EQ(*posts.count, 2);
}

TEST(FinderSelection, AnActivationWhileAnAskIsPendingAddsNoSecondAsk) {
    auto provider = std::make_shared<ScriptedProvider>();
    // While the gate is closed the first ask cannot finish, so the next two activations are sure
    // to meet a pending one. The gate has to be opened before waitUntilIdle, or that wait would
    // not end.
    provider->hold = true;
    FinderSelection selection(provider);
    selection.applicationDidBecomeActiveNotification();
    selection.applicationDidBecomeActiveNotification();
    selection.applicationDidBecomeActiveNotification();
    provider->gate.unblock();
    selection.waitUntilIdle();
    EXPECT_EQ(provider->asks, 1);
}

TEST(FinderSelection, TheSilentProviderNeverReports) {
    FinderSelection selection(std::make_shared<SilentFileManagerWindowsProvider>());
    PostCounter posts(&selection);
    selection.applicationDidBecomeActiveNotification();
    selection.waitUntilIdle();
    platform::MainRunLoop::shared().runPending();
    EXPECT_TRUE(selection.allOpenWindowURLs().empty());
    // With an empty list there is no front window, so a caller has to test the result before using
    // it.
    EXPECT_FALSE(selection.frontmostWindowURL());
    EXPECT_EQ(*posts.count, 0);
}
