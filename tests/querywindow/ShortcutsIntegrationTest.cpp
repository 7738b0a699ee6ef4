// When Shortcuts are listed, asked about and run, for each permission the
// backend can give.

#include "Corvix/querywindow/ShortcutsIntegration.h"

#include "platform/foundation/Clock.h"
#include "tests/querywindow/QueryWindowTestSupport.h"

#include <gtest/gtest.h>

using corvix::AutomationPermission;
using corvix::QueryOrigin;
using corvix::ShortcutsIntegration;

namespace quorvel::testing {
namespace {

// Drives the shortcuts integration through a scripted backend and scripted alerts, then reads back
// what it asked, listed and ran. Both doubles are shared pointers, so a test can change an answer
// or a list of names after the integration has received them. Counters separate asking the user
// from listing, and a manual clock moves time for the refresh limit. A rig starts with its counts
// at zero, so expected numbers are totals since its construction.
struct ScriptedBackend final : corvix::ShortcutsBackend {
    AutomationPermission answer = AutomationPermission::authorized;
    // Unsorted and with a duplicate on purpose: the expected result {"Archive", "Resize"} then
    // shows both sorting and removal of repeats.
    std::vector<std::string> names{"Resize", "Archive", "Resize"};
    int listings = 0;
    std::vector<std::string> ran;
    AutomationPermission permission() override { return answer; }
    std::vector<std::string> listShortcuts() override {
        ++listings;
        return names;
    }
    // An unknown name is reported through the callback before this returns and is not added to
    // ran, so ran holds just the names that were found.
    void run(const std::string& name, std::function<void(const std::string&)> notFound) override {
        if (std::find(names.begin(), names.end(), name) == names.end()) {
            notFound(name);
            return;
        }
        ran.push_back(name);
    }
};

struct ScriptedAlerts final : corvix::ShortcutsAlerts {
    // Both answers default to consent. A test of a refusal has to set its flag to false before it
    // engages.
    bool continueAnswer = true, openSettingsAnswer = true;
    int prePrompts = 0, deniedNotices = 0, foldersOpened = 0;
    std::vector<std::string> notFoundNames;
    bool prePrompt() override {
        ++prePrompts;
        return continueAnswer;
    }
    bool deniedNotice() override {
        ++deniedNotices;
        return openSettingsAnswer;
    }
    void notFound(const std::string& name) override { notFoundNames.push_back(name); }
    void openShortcutsFolder() override { ++foldersOpened; }
};

struct Rig {
    // Declared before integration because members are initialised in declaration order and
    // integration's initialiser reads this pointer.
    std::shared_ptr<ScriptedBackend> backend = std::make_shared<ScriptedBackend>();
    std::shared_ptr<ScriptedAlerts> alerts = std::make_shared<ScriptedAlerts>();
    ShortcutsIntegration integration{backend};
    explicit Rig(AutomationPermission answer) {
        backend->answer = answer;
        integration.installAlerts(alerts);
    }
};

TEST(ShortcutsIntegrationTest, FirstEngagementActsOnEachPermissionOnce) {
    // The test stops here if the variable is set in the environment, so the counts below are not
    // judged under it.
    ASSERT_FALSE(qEnvironmentVariableIsSet(ShortcutsIntegration::kUITestEnvironmentVariable));
    struct Case {
        AutomationPermission answer;
        bool continueAnswer;
        int prePrompts, deniedNotices, listings;
        // Loaded is not the same as listed: the denied case expects true with no listing, while a
        // declined pre-prompt expects false.
        bool loaded;
    };
    for (const auto& c : {Case{AutomationPermission::authorized, true, 0, 0, 1, true},
                          Case{AutomationPermission::undetermined, true, 0, 0, 1, true},
                          Case{AutomationPermission::willPrompt, true, 1, 0, 1, true},
                          Case{AutomationPermission::willPrompt, false, 1, 0, 0, false},
                          Case{AutomationPermission::denied, true, 0, 1, 0, true}}) {
        // A new rig for each case keeps counts from adding up. With two engagements, a repeated
        // action would show as 2 where the table says 1.
        Rig rig(c.answer);
        rig.alerts->continueAnswer = c.continueAnswer;
        rig.integration.engageShortcuts(QueryOrigin::user);
        rig.integration.engageShortcuts(QueryOrigin::user);  // the second does nothing
        EXPECT_EQ(rig.alerts->prePrompts, c.prePrompts) << int(c.answer);
        EXPECT_EQ(rig.alerts->deniedNotices, c.deniedNotices) << int(c.answer);
        EXPECT_EQ(rig.backend->listings, c.listings) << int(c.answer);
        EXPECT_EQ(rig.integration.hasLoadedOnce(), c.loaded) << int(c.answer);
    }
    Rig loaded(AutomationPermission::authorized);
    loaded.integration.engageShortcuts(QueryOrigin::user);
    EXPECT_EQ(loaded.integration.shortcutNames(), (std::vector<std::string>{"Archive", "Resize"})) << "each once";
    Rig denied(AutomationPermission::denied);
    denied.integration.engageShortcuts(QueryOrigin::user);
    // The notice's answer is true by default, which is what leads on to the folder being opened.
    EXPECT_EQ(denied.alerts->foldersOpened, 1) << "Open Settings opens the Shortcuts folder";
}

TEST(ShortcutsIntegrationTest, APeersQueryNeverEngagesShortcuts) {
    Rig rig(AutomationPermission::willPrompt);
    // A peer's query must not use up the first engagement, or the user's own query after it would
    // no longer bring the pre-prompt.
    rig.integration.engageShortcuts(QueryOrigin::peer);
    EXPECT_EQ(rig.alerts->prePrompts, 0);
    EXPECT_EQ(rig.backend->listings, 0);
    rig.integration.engageShortcuts(QueryOrigin::user);  // still the first engagement
    EXPECT_EQ(rig.alerts->prePrompts, 1);
}

TEST(ShortcutsIntegrationTest, ActivationRefreshesOnceLoadedAtMostEveryFifteenSeconds) {
    platform::ScopedManualClock clock;
    Rig notLoaded(AutomationPermission::willPrompt);
    notLoaded.alerts->continueAnswer = false;
    notLoaded.integration.engageShortcuts(QueryOrigin::user);
    notLoaded.integration.applicationDidBecomeActive();
    EXPECT_EQ(notLoaded.backend->listings, 0) << "Not Now: nothing loads in this run";

    Rig rig(AutomationPermission::authorized);
    rig.integration.engageShortcuts(QueryOrigin::user);
    ASSERT_EQ(rig.backend->listings, 1);
    rig.integration.applicationDidBecomeActive();
    EXPECT_EQ(rig.backend->listings, 2) << "the first activation after the load refreshes";
    // The name changes before the refused refresh, so the last check shows that a refresh replaces
    // the old list. At 10 seconds the count stays 2; at 10 + 6 = 16, past the limit of 15, it
    // becomes 3.
    rig.backend->names = {"New"};
    clock.advance(platform::Seconds(10));
    rig.integration.applicationDidBecomeActive();
    EXPECT_EQ(rig.backend->listings, 2);
    clock.advance(platform::Seconds(6));
    rig.integration.applicationDidBecomeActive();
    EXPECT_EQ(rig.backend->listings, 3);
    EXPECT_EQ(rig.integration.shortcutNames(), std::vector<std::string>{"New"});
}

TEST(ShortcutsIntegrationTest, RunningSaysWhenTheShortcutIsGoneOrRefused) {
    Rig rig(AutomationPermission::authorized);
    // Runs without an earlier engagement: running a shortcut does not depend on the list having
    // been loaded.
    rig.integration.run("Resize");
    rig.integration.run("Gone");
    EXPECT_EQ(rig.backend->ran, std::vector<std::string>{"Resize"});
    EXPECT_EQ(rig.alerts->notFoundNames, std::vector<std::string>{"Gone"});
    // The answer changes on a live integration, and the next run already obeys it: a notice
    // appears and ran keeps its one entry.
    rig.backend->answer = AutomationPermission::denied;
    rig.integration.run("Resize");
    EXPECT_EQ(rig.alerts->deniedNotices, 1);
    EXPECT_EQ(rig.backend->ran.size(), 1u);
}

}  // namespace
}  // namespace quorvel::testing
