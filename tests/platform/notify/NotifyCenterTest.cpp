#include "platform/notify/NotifyCenter.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform {
namespace {

// Collects deliveries from a dispatch queue, for waiting on them.
class Deliveries {
public:
    NotifyCenter::Handler handler(std::string label) {
        return [this, label](NotifyCenter::Token) {
            std::lock_guard lock(mutex_);
            seen_.push_back(label);
            changed_.notify_all();
        };
    }
    // Waits (bounded, as a guard only) until `label` arrived; answers everything seen.
    std::vector<std::string> waitFor(const std::string& label) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(10),
                          [&] { return std::find(seen_.begin(), seen_.end(), label) != seen_.end(); });
        return seen_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> seen_;
};

// Two centers over one table stand for the application and its service.
struct TwoProcesses {
    std::unique_ptr<NotifyCenter> application = NotifyCenter::makeTable();
    std::unique_ptr<NotifyCenter> service = NotifyCenter::attach(application->descriptor());
};

TEST(NotifyCenterTest, StatesAreSharedByName) {
    TwoProcesses both;
    ASSERT_TRUE(both.service);
    NotifyCenter::Token appProgress = 0, serviceProgress = 0, serviceCancel = 0;
    ASSERT_EQ(both.application->registerCheck("test.Progress", appProgress), NotifyStatus::ok);
    ASSERT_EQ(both.service->registerCheck("test.Progress", serviceProgress), NotifyStatus::ok);
    ASSERT_EQ(both.service->registerCheck("test.Cancel", serviceCancel), NotifyStatus::ok);
    EXPECT_NE(appProgress, 0);

    std::uint64_t state = 99;
    ASSERT_EQ(both.service->getState(serviceProgress, state), NotifyStatus::ok);
    EXPECT_EQ(state, 0u);  // a new name starts at 0
    ASSERT_EQ(both.service->setState(serviceProgress, 0x7C787EFA42480000ULL), NotifyStatus::ok);
    ASSERT_EQ(both.application->getState(appProgress, state), NotifyStatus::ok);
    EXPECT_EQ(state, 0x7C787EFA42480000ULL);
    ASSERT_EQ(both.service->getState(serviceCancel, state), NotifyStatus::ok);
    EXPECT_EQ(state, 0u);  // another name, another state

    // A replacement happens only over the state it expects, whoever stored it.
    bool replaced = true;
    ASSERT_EQ(both.application->replaceState(appProgress, 1, 0, replaced), NotifyStatus::ok);
    EXPECT_FALSE(replaced);
    ASSERT_EQ(both.application->getState(appProgress, state), NotifyStatus::ok);
    EXPECT_EQ(state, 0x7C787EFA42480000ULL);
    ASSERT_EQ(both.application->replaceState(appProgress, 0x7C787EFA42480000ULL, 7, replaced), NotifyStatus::ok);
    EXPECT_TRUE(replaced);
    ASSERT_EQ(both.service->getState(serviceProgress, state), NotifyStatus::ok);
    EXPECT_EQ(state, 7u);
    EXPECT_EQ(both.application->replaceState(12345, 7, 0, replaced), NotifyStatus::invalidToken);
    EXPECT_FALSE(replaced);
}

TEST(NotifyCenterTest, PostsReachListenersInEveryProcessUntilCancelled) {
    Deliveries deliveries;  // outlives the queue, which runs the last deliveries when it goes
    TwoProcesses both;
    auto queue = std::make_shared<DispatchQueue>("NotifyCenterTest");
    NotifyCenter::Token exitInApp = 0, exitInService = 0, barrier = 0;
    ASSERT_EQ(both.application->registerDispatch("test.Exit", exitInApp, queue, deliveries.handler("app")),
              NotifyStatus::ok);
    ASSERT_EQ(both.service->registerDispatch("test.Exit", exitInService, queue, deliveries.handler("service")),
              NotifyStatus::ok);
    ASSERT_EQ(both.application->registerDispatch("test.Barrier", barrier, queue, deliveries.handler("barrier")),
              NotifyStatus::ok);

    ASSERT_EQ(both.service->post("test.Exit"), NotifyStatus::ok);
    deliveries.waitFor("app");
    auto seen = deliveries.waitFor("service");
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "app"), 1);

    ASSERT_EQ(both.application->cancel(exitInApp), NotifyStatus::ok);
    EXPECT_EQ(both.application->cancel(exitInApp), NotifyStatus::invalidToken);
    ASSERT_EQ(both.application->post("test.Exit"), NotifyStatus::ok);
    ASSERT_EQ(both.service->post("test.Barrier"), NotifyStatus::ok);
    seen = deliveries.waitFor("barrier");
    // Deliveries run in order on the one queue: the barrier shows that no
    // delivery to the cancelled token is still on its way.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "app"), 1);
    std::uint64_t state = 0;
    EXPECT_EQ(both.application->getState(exitInApp, state), NotifyStatus::invalidToken);
}

TEST(NotifyCenterTest, ListenersSharingAQueueEachHearAPostOnceInTheOrderTheyCame) {
    Deliveries deliveries;
    TwoProcesses both;
    auto shared = std::make_shared<DispatchQueue>("NotifyCenterTest shared");
    auto own = std::make_shared<DispatchQueue>("NotifyCenterTest own");
    std::vector<NotifyCenter::Token> tokens(4, 0);
    for (int client = 0; client < 3; ++client) {
        ASSERT_EQ(both.application->registerDispatch("test.Exit", tokens[client], shared,
                                                     deliveries.handler("client " + std::to_string(client))),
                  NotifyStatus::ok);
    }
    ASSERT_EQ(both.application->registerDispatch("test.Exit", tokens[3], own, deliveries.handler("own queue")),
              NotifyStatus::ok);
    ASSERT_EQ(both.service->post("test.Exit"), NotifyStatus::ok);
    deliveries.waitFor("own queue");
    auto seen = deliveries.waitFor("client 2");
    std::erase(seen, "own queue");
    EXPECT_EQ(seen, (std::vector<std::string>{"client 0", "client 1", "client 2"}));

    // A cancelled listener of the shared queue is left out; the others still hear the next post.
    ASSERT_EQ(both.application->cancel(tokens[1]), NotifyStatus::ok);
    ASSERT_EQ(both.service->post("test.Exit"), NotifyStatus::ok);
    ASSERT_EQ(both.service->post("test.Barrier"), NotifyStatus::ok);
    NotifyCenter::Token barrier = 0;
    ASSERT_EQ(both.application->registerDispatch("test.Barrier", barrier, shared, deliveries.handler("barrier")),
              NotifyStatus::ok);
    ASSERT_EQ(both.service->post("test.Barrier"), NotifyStatus::ok);
    seen = deliveries.waitFor("barrier");
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "client 0"), 2);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "client 1"), 1);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "client 2"), 2);
}

TEST(NotifyCenterTest, BadNamesAndTokensAreStatusesNotFaults) {
    auto center = NotifyCenter::makeTable();
    NotifyCenter::Token token = 0;
    EXPECT_EQ(center->registerCheck("", token), NotifyStatus::invalidName);
    EXPECT_EQ(center->registerCheck(std::string(NotifyCenter::kMaxNameLength + 1, 'n'), token),
              NotifyStatus::invalidName);
    EXPECT_EQ(token, 0);
    EXPECT_EQ(center->setState(12345, 1), NotifyStatus::invalidToken);
    EXPECT_EQ(center->post(""), NotifyStatus::invalidName);

    // The table holds a fixed number of names; one more is refused, the others still work.
    NotifyCenter::Token first = 0;
    ASSERT_EQ(center->registerCheck("name 0", first), NotifyStatus::ok);
    NotifyStatus status = NotifyStatus::ok;
    for (int i = 1; i < 1000 && status == NotifyStatus::ok; ++i) {
        status = center->registerCheck("name " + std::to_string(i), token);
    }
    EXPECT_EQ(status, NotifyStatus::tableFull);
    EXPECT_EQ(center->setState(first, 5), NotifyStatus::ok);
    EXPECT_EQ(center->registerCheck("name 0", token), NotifyStatus::ok);  // known names still register
}

TEST(NotifyCenterTest, OnlyASealedTableOfOursIsAttached) {
    const int plain = ::memfd_create("not-a-table", MFD_CLOEXEC);
    ASSERT_GE(plain, 0);
    ASSERT_EQ(::ftruncate(plain, 8192), 0);
    EXPECT_FALSE(NotifyCenter::attach(plain));  // right size, but neither sealed nor ours
    ::close(plain);
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    EXPECT_FALSE(NotifyCenter::attach(pipeFds[0]));
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    // The application's table cannot be shrunk by a service (our reads would fault).
    auto center = NotifyCenter::makeTable();
    EXPECT_NE(::ftruncate(center->descriptor(), 0), 0);
}

}  // namespace
}  // namespace platform
