#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/MainRunLoop.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <thread>

using namespace platform;
using quorvel::testing::TemporaryDirectory;

TEST(UserDefaults, KeepsEveryKindApartAcrossAReload) {
    TemporaryDirectory dir;
    const auto file = dir.path() / "sub" / "defaults.json";
    {
        UserDefaults defaults(file);
        defaults.set("flag", true);
        defaults.set("count", 12);
        defaults.set("ratio", 2.0);
        defaults.set("text", "12");
        defaults.set("blob", dataFromString("12"));
        defaults.set("when", Date(42));
        defaults.set("list", PropertyValue::Array{"a", 1});
    }
    UserDefaults defaults(file);
    EXPECT_TRUE(defaults.boolForKey("flag"));
    EXPECT_TRUE(defaults.storedObject("count")->is<std::int64_t>());
    EXPECT_TRUE(defaults.storedObject("ratio")->is<double>());
    EXPECT_EQ(defaults.stringForKey("text"), "12");
    EXPECT_EQ(defaults.integerForKey("text"), 12);  // lenient number reading
    EXPECT_FALSE(defaults.dataForKey("text"));      // text never reads as data
    EXPECT_EQ(defaults.dataForKey("blob"), dataFromString("12"));
    EXPECT_FALSE(defaults.stringForKey("blob"));
    EXPECT_EQ(defaults.dateForKey("when"), Date(42));
    EXPECT_EQ(defaults.arrayForKey("list")->size(), 2u);
    EXPECT_FALSE(defaults.arrayForKey("text"));

    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(UserDefaults, RegisteredValuesAnswerReadsButAreNeverStored) {
    TemporaryDirectory dir;
    const auto file = dir.path() / "defaults.json";
    {
        UserDefaults defaults(file);
        defaults.registerDefaults({{"historyMaxCount", 20}, {"name", "in home"}});
        EXPECT_EQ(defaults.integerForKey("historyMaxCount"), 20);
        EXPECT_FALSE(defaults.storedObject("historyMaxCount"));
        defaults.set("historyMaxCount", 5);
        EXPECT_EQ(defaults.integerForKey("historyMaxCount"), 5);
        defaults.removeObject("historyMaxCount");
        EXPECT_EQ(defaults.integerForKey("historyMaxCount"), 20);
        defaults.set("other", 1);
    }
    UserDefaults reloaded(file);
    EXPECT_FALSE(reloaded.object("historyMaxCount"));
    EXPECT_FALSE(reloaded.object("name"));
    EXPECT_EQ(reloaded.integerForKey("other"), 1);
}

TEST(UserDefaults, AnUnreadableFileIsKeptAsideNotOverwritten) {
    TemporaryDirectory dir;
    const auto file = dir.write("defaults.json", "{ this is not json");
    UserDefaults defaults(file);
    EXPECT_FALSE(defaults.object("anything"));
    defaults.set("fresh", 1);
    auto aside = file;
    aside += ".unreadable";
    EXPECT_EQ(quorvel::testing::readFile(aside), "{ this is not json");
    EXPECT_EQ(UserDefaults(file).integerForKey("fresh"), 1);
}

TEST(UserDefaults, ConcurrentWritersLoseNothing) {
    TemporaryDirectory dir;
    const auto file = dir.path() / "defaults.json";
    {
        UserDefaults defaults(file);
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t) {
            threads.emplace_back([&defaults, t] {
                for (int i = 0; i < 10; ++i) defaults.set("k" + std::to_string(t) + "_" + std::to_string(i), i);
            });
        }
        for (auto& thread : threads) thread.join();
    }
    UserDefaults reloaded(file);
    for (int t = 0; t < 8; ++t) {
        for (int i = 0; i < 10; ++i) EXPECT_EQ(reloaded.integerForKey("k" + std::to_string(t) + "_" + std::to_string(i)), i);
    }
}

TEST(UserDefaults, AWriteThatFailsSaysSoAndTheValueGoesOutWithTheNextWrite) {
    TemporaryDirectory dir;
    const auto blocker = dir.write("settings");  // a file where the settings folder should be
    UserDefaults defaults(blocker / "defaults.json");
    EXPECT_FALSE(defaults.set("kept", std::int64_t{1}));
    EXPECT_EQ(defaults.integerForKey("kept"), 1);
    EXPECT_FALSE(defaults.synchronize());
    EXPECT_FALSE(defaults.removeObject("other"));

    std::filesystem::remove(blocker);
    EXPECT_TRUE(defaults.set("next", true));
    EXPECT_EQ(UserDefaults(blocker / "defaults.json").integerForKey("kept"), 1);
    EXPECT_TRUE(defaults.synchronize());
}

TEST(AtomicFile, ReplacesWholeFilesAndFailsWithoutTouchingTheOld) {
    TemporaryDirectory dir;
    const auto file = dir.write("store.json", "old");
    std::string error;
    ASSERT_TRUE(writeFileAtomically(file, "new content", 0600, &error)) << error;
    EXPECT_EQ(quorvel::testing::readFile(file), "new content");
    EXPECT_FALSE(writeFileAtomically(dir.path() / "missing-folder" / "x", "y", 0600, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);  // no temporary left
}

TEST(NotificationCenter, DeliversOnThePostingThreadOrTheMainQueueAndStopsAfterRemoval) {
    auto& center = NotificationCenter::defaultCenter();
    int object = 0;
    std::thread::id syncThread;
    int syncCalls = 0, mainCalls = 0, filteredCalls = 0;
    std::any payload;
    auto syncId = center.addObserver("Test.Changed", nullptr, nullptr, [&](const Notification& n) {
        syncThread = std::this_thread::get_id();
        ++syncCalls;
        if (auto it = n.userInfo.find("value"); it != n.userInfo.end()) payload = it->second;
    });
    auto mainId = center.addObserver("Test.Changed", nullptr, &OperationQueue::main(), [&](const Notification&) {
        EXPECT_TRUE(MainRunLoop::isMainThread());
        ++mainCalls;
    });
    ObserverRegistration filtered(center, center.addObserver("Test.Changed", &object, nullptr,
                                                             [&](const Notification&) { ++filteredCalls; }));

    std::thread poster([&] { center.post("Test.Changed", nullptr, {{"value", 7}}); });
    const auto posterId = poster.get_id();
    poster.join();
    EXPECT_EQ(syncCalls, 1);
    EXPECT_EQ(syncThread, posterId);
    EXPECT_EQ(std::any_cast<int>(payload), 7);
    EXPECT_EQ(filteredCalls, 0);
    EXPECT_EQ(mainCalls, 0);
    MainRunLoop::shared().runPending();
    EXPECT_EQ(mainCalls, 1);

    center.post("Test.Changed", &object);
    EXPECT_EQ(filteredCalls, 1);
    center.removeObserver(mainId);  // removal also cancels the delivery already queued
    MainRunLoop::shared().runPending();
    EXPECT_EQ(mainCalls, 1);
    center.removeObserver(syncId);
    filtered.reset();
    center.post("Test.Changed", &object);
    EXPECT_EQ(syncCalls, 2);
    EXPECT_EQ(filteredCalls, 1);
}
