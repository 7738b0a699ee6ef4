/*
 * Tests the parts that keep state: the defaults store, atomic file writes, the notification center
 * and the naming of files set aside. A defaults object answers reads from memory and owes its
 * changes to a file, which it has written once synchronize succeeds or the object is destroyed.
 * The tests therefore often close one object in an inner scope, or synchronize it, and read the
 * same file with a second. Each works in its own temporary folder, and a manual clock holds the
 * dated names still where they are compared.
 */
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/MainRunLoop.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/SetAside.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <future>
#include <regex>
#include <thread>

using namespace platform;
using quorvel::testing::TemporaryDirectory;

TEST(UserDefaults, KeepsEveryKindApartAcrossAReload) {
    TemporaryDirectory dir;
    // The "sub" folder does not exist yet; the store has to create it.
    const auto file = dir.path() / "sub" / "defaults.json";
    {
        UserDefaults defaults(file);
        defaults.set("flag", true);
        defaults.set("count", 12);
        // A whole number held as a double: written carelessly as 2 it would come back as an
        // integer.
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
    // Only the owner may read or write the file.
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
        // Removing the stored value uncovers the registered one again; it does not leave the key
        // empty.
        defaults.removeObject("historyMaxCount");
        EXPECT_EQ(defaults.integerForKey("historyMaxCount"), 20);
        defaults.set("other", 1);
    }
    UserDefaults reloaded(file);
    // This object registered nothing, so a value found here could only have come from the file.
    EXPECT_FALSE(reloaded.object("historyMaxCount"));
    EXPECT_FALSE(reloaded.object("name"));
    EXPECT_EQ(reloaded.integerForKey("other"), 1);
}

// Four files the store cannot use, one after the other under the same name. Each must be moved
// aside when it is opened, leave the store empty but usable, and keep its content under a name
// that no other one takes.
TEST(UserDefaults, EachUnreadableFileIsKeptAsideUnderItsOwnDatedName) {
    TemporaryDirectory dir;
    const auto file = dir.path() / "defaults.json";
    // An older name without a date: it must be neither overwritten nor counted among the dated
    // ones.
    dir.write("defaults.json.unreadable", "kept by an earlier version");
    const ScopedManualClock clock;  // one second for all: the names differ by their counter
    const std::string unreadable[] = {
        "{ this is not json",
        "{\"deep\": " + quorvel::testing::nestedJsonArrays(20000) + "}",
        "{\"deep\": " + quorvel::testing::nestedJsonArrays(kMaxJsonDepth) + "}",  // one level past the bound
        R"(["not", "a dictionary"])",
    };
    for (const auto& text : unreadable) {
        ASSERT_TRUE(writeFileAtomically(file, text));
        // Opening the file is what sets it aside; it is gone from its place before anything is
        // written.
        UserDefaults defaults(file);
        EXPECT_FALSE(defaults.object("deep"));
        EXPECT_FALSE(std::filesystem::exists(file));
        EXPECT_TRUE(defaults.set("fresh", 1));
        EXPECT_TRUE(defaults.synchronize());
        EXPECT_EQ(UserDefaults(file).integerForKey("fresh"), 1);
    }

    const auto aside = quorvel::testing::filesNamedLike(dir.path(), "defaults.json.unreadable-");
    ASSERT_EQ(aside.size(), std::size(unreadable));
    const std::string first = aside.begin()->first;
    EXPECT_TRUE(std::regex_match(first, std::regex(R"(defaults\.json\.unreadable-\d{8}-\d{6})"))) << first;
    std::size_t index = 0;
    // The entries come in name order, which is the order in which they were set aside: the bare
    // dated name, then the same with -2, -3 and -4.
    for (const auto& [name, content] : aside) {
        EXPECT_EQ(name, index == 0 ? first : first + "-" + std::to_string(index + 1));
        EXPECT_EQ(content, unreadable[index]) << name;
        ++index;
    }
    EXPECT_EQ(quorvel::testing::readFile(dir.path() / "defaults.json.unreadable"), "kept by an earlier version");

    // At the bound the file reads.
    const std::string deepest = "{\"deep\": " + quorvel::testing::nestedJsonArrays(kMaxJsonDepth - 1) + "}";
    ASSERT_TRUE(writeFileAtomically(file, deepest));
    EXPECT_TRUE(UserDefaults(file).object("deep"));
}

TEST(UserDefaults, AValueTooDeepToReadBackIsNotStored) {
    TemporaryDirectory dir;
    const auto file = dir.path() / "defaults.json";
    // Data is written as a tag object, one level more; the file's dictionary adds one.
    PropertyValue value = dataFromString("leaf");
    // Adds kMaxJsonDepth - 2 arrays around the data. With the data's tag object and the file's
    // dictionary that makes exactly kMaxJsonDepth levels, the deepest that can be read back.
    for (std::size_t depth = 2; depth < kMaxJsonDepth; ++depth) {
        PropertyValue::Array around;
        around.push_back(std::move(value));
        value = std::move(around);
    }
    UserDefaults defaults(file);
    ASSERT_TRUE(defaults.set("deepest", value));
    ASSERT_TRUE(defaults.synchronize());
    EXPECT_EQ(UserDefaults(file).object("deepest"), value);

    // One dictionary more passes the bound. Were it written, the next start would find the whole
    // file unreadable and lose the other values with it, so set has to refuse it.
    const PropertyValue deeper = PropertyValue::Dictionary{{"inside", value}};
    EXPECT_FALSE(defaults.set("deeper", deeper));
    EXPECT_FALSE(defaults.object("deeper"));
    // The refused value must not stay behind as a change that spoils later writes.
    EXPECT_TRUE(defaults.synchronize());
    UserDefaults reread(file);
    EXPECT_EQ(reread.object("deepest"), value);
    EXPECT_FALSE(reread.object("deeper"));
}

TEST(UserDefaults, AValueSetIsReadAtOnceAndInTheFileAfterSynchronizeOrTheEnd) {
    TemporaryDirectory dir;
    const auto file = dir.path() / "sub" / "defaults.json";
    {
        UserDefaults defaults(file);
        EXPECT_TRUE(defaults.synchronize());  // nothing owed
        EXPECT_TRUE(defaults.set("first", 1));
        EXPECT_EQ(defaults.integerForKey("first"), 1);
        EXPECT_TRUE(defaults.synchronize());
        // A second object reads the file while the first is still alive, which shows that
        // synchronize itself wrote it, not the destructor.
        EXPECT_EQ(UserDefaults(file).integerForKey("first"), 1);
        EXPECT_TRUE(defaults.set("owed", 2));
        EXPECT_TRUE(defaults.removeObject("first"));
    }
    // The destructor wrote what was owed.
    UserDefaults reread(file);
    EXPECT_EQ(reread.integerForKey("owed"), 2);
    EXPECT_FALSE(reread.object("first"));
}

// Eight threads make 1600 changes while the first write is held back. Setting a value must not
// wait for a write, or the threads could not be joined before the hook lets the write go.
TEST(UserDefaults, ManyWritersAtOnceEndWithTheLastValuesInFewWrites) {
    TemporaryDirectory dir;
    const auto file = dir.path() / "defaults.json";
    constexpr int kThreads = 8;
    constexpr int kSets = 100;
    std::atomic<int> writes{0};
    std::promise<void> settersDone;
    const std::shared_future<void> released = settersDone.get_future().share();
    {
        UserDefaults defaults(file);
        // The first write is held until every value is set: the changes made
        // meanwhile must go out in one more write, with the latest values.
        defaults.setWriteHookForTesting([&writes, released] {
            // fetch_add returns the count before adding, so only the first write sees 0 and waits.
            if (writes.fetch_add(1) == 0) released.wait();
        });
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&defaults, t] {
                for (int i = 0; i < kSets; ++i) {
                    // One key is overwritten a hundred times and must end at 99; the keys below
                    // are set once each, so that a single lost change shows.
                    defaults.set("k" + std::to_string(t), i);
                    defaults.set("k" + std::to_string(t) + "_" + std::to_string(i), i);
                }
            });
        }
        for (auto& thread : threads) thread.join();
        // Has to come before synchronize, which could otherwise wait for a write that is itself
        // waiting for this.
        settersDone.set_value();
        EXPECT_TRUE(defaults.synchronize());
        EXPECT_GE(writes.load(), 1);
        EXPECT_LE(writes.load(), 2) << "for " << 2 * kThreads * kSets << " changes";
    }
    UserDefaults reloaded(file);
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(reloaded.integerForKey("k" + std::to_string(t)), kSets - 1);
        for (int i = 0; i < kSets; ++i) EXPECT_EQ(reloaded.integerForKey("k" + std::to_string(t) + "_" + std::to_string(i)), i);
    }
}

TEST(UserDefaults, AWriteThatFailsKeepsTheValuesAndTheNextSynchronizeWritesThem) {
    struct Case {
        const char* name;
        bool needsUnprivileged;  // root writes into a read-only folder
        // Puts the obstacle in place and returns the path of the defaults file behind it; unblock
        // takes the obstacle away again.
        std::function<std::filesystem::path(TemporaryDirectory&)> block;
        std::function<void(TemporaryDirectory&)> unblock;
    };
    const Case cases[] = {
        {"a file where the folder should be", false,
         [](TemporaryDirectory& dir) { return dir.write("settings") / "defaults.json"; },
         [](TemporaryDirectory& dir) { std::filesystem::remove(dir.path() / "settings"); }},
        {"a read-only folder", true,
         [](TemporaryDirectory& dir) {
             const auto folder = dir.makeFolder("settings");
             ::chmod(folder.c_str(), 0500);
             return folder / "defaults.json";
         },
         [](TemporaryDirectory& dir) { ::chmod((dir.path() / "settings").c_str(), 0700); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsUnprivileged && ::geteuid() == 0) continue;  // root writes there all the same
        TemporaryDirectory dir;
        const auto file = c.block(dir);
        UserDefaults defaults(file);
        EXPECT_TRUE(defaults.set("kept", std::int64_t{1}));
        // The failed write is reported, but the value stays readable and is still owed to the
        // file.
        EXPECT_FALSE(defaults.synchronize());
        EXPECT_EQ(defaults.integerForKey("kept"), 1);
        // Removing a key that was never set succeeds, and must not make the store forget that it
        // still owes a write.
        EXPECT_TRUE(defaults.removeObject("other"));
        EXPECT_FALSE(defaults.synchronize());
        EXPECT_FALSE(std::filesystem::exists(file));

        c.unblock(dir);
        // No value is set again here: the retry alone has to bring the earlier one to the file.
        EXPECT_TRUE(defaults.synchronize());
        EXPECT_EQ(UserDefaults(file).integerForKey("kept"), 1);
        EXPECT_TRUE(defaults.set("next", true));
        EXPECT_TRUE(defaults.synchronize());
        EXPECT_TRUE(UserDefaults(file).boolForKey("next"));
    }
}

TEST(AtomicFile, ReplacesWholeFilesAndFailsWithoutTouchingTheOld) {
    TemporaryDirectory dir;
    const auto file = dir.write("store.json", "old");
    std::string error;
    ASSERT_TRUE(writeFileAtomically(file, "new content", 0600, &error)) << error;
    EXPECT_EQ(quorvel::testing::readFile(file), "new content");
    // Unlike the defaults store, this function does not create a missing folder; it fails and
    // gives a reason.
    EXPECT_FALSE(writeFileAtomically(dir.path() / "missing-folder" / "x", "y", 0600, &error));
    EXPECT_FALSE(error.empty());
    // One entry, store.json itself: neither the successful write nor the failed one leaves a
    // helper file beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);  // no temporary left
}

// Three observers of one name: one without a queue, called on the posting thread, one delivered
// through the main queue, and one that hears only posts by a certain object.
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
    // Owns the registration and ends it on reset, in place of a removeObserver call.
    ObserverRegistration filtered(center, center.addObserver("Test.Changed", &object, nullptr,
                                                             [&](const Notification&) { ++filteredCalls; }));

    std::thread poster([&] { center.post("Test.Changed", nullptr, {{"value", 7}}); });
    // Read before the join, since a joined thread no longer has an id to compare with.
    const auto posterId = poster.get_id();
    poster.join();
    EXPECT_EQ(syncCalls, 1);
    EXPECT_EQ(syncThread, posterId);
    EXPECT_EQ(std::any_cast<int>(payload), 7);
    EXPECT_EQ(filteredCalls, 0);
    // The main queue's delivery is queued but not run until the loop is pumped below.
    EXPECT_EQ(mainCalls, 0);
    MainRunLoop::shared().runPending();
    EXPECT_EQ(mainCalls, 1);

    // Posted with the object, so the filtered observer hears it as well as the two that take any
    // sender. The main queue's delivery is now waiting, ready to be cancelled.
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

TEST(SetAside, ANameTakenByAnyEntryIsPassedOver) {
    TemporaryDirectory dir;
    const ScopedManualClock clock;
    const auto file = dir.write("store.json", "damaged");
    // The function passed in tells whether a name is taken. Answering no each time yields the
    // first candidate, the name setFileAside would choose in an empty folder; the manual clock
    // keeps its date the same for the later calls.
    const auto first = freeAsideName("store.unreadable", ".json", [](const std::string&) { return false; });
    ASSERT_TRUE(first);
    // Drops the five characters of ".json", because the counter goes between the date and the
    // extension.
    const std::string stem = first->substr(0, first->size() - 5);
    // A check that follows links would call this name free, since the target does not exist, and
    // the move would then replace the link.
    std::filesystem::create_symlink(dir.path() / "nowhere", dir.path() / *first);  // dangling
    dir.makeFolder(stem + "-2.json");

    EXPECT_EQ(setFileAside(file, "store.unreadable", ".json"), dir.path() / (stem + "-3.json"));
    EXPECT_EQ(quorvel::testing::readFile(dir.path() / (stem + "-3.json")), "damaged");
    EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / *first));
    EXPECT_FALSE(setFileAside(file, "store.unreadable", ".json"));  // nothing left to move
    // With every name taken the search has to give up and return nothing, not go on for ever.
    EXPECT_FALSE(freeAsideName("store.unreadable", ".json", [](const std::string&) { return true; }));
}
