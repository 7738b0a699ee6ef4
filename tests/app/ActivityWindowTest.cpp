/*
 * Exercises the activity window against the activity registry: when it opens and closes by itself,
 * what the show and close calls do, and which parts a row displays. The tests make items, move the
 * fixture's clock with advance() and let Qt work with pump(), then look at the widgets through
 * their object names. The window is a single shared object that goes away once closed, so window()
 * is asked again after a close instead of keeping the old pointer.
 */
#include "Corvix/app/ActivityWindow.h"
#include "platform/ui/ElidedLabel.h"
#include "tests/core/ActivityTestSupport.h"
#include "tests/support/UiTestSupport.h"

#include <QLabel>
#include <QProgressBar>
#include <QToolButton>

#include <algorithm>

using corvix::ActivityController;
using corvix::ActivityItem;
using corvix::ActivityWindowClose;
using corvix::ActivityWindowModern;
using corvix::ActivityWindowShow;

namespace {
class ActivityWindowTest : public ActivityFixture {
protected:
    void SetUp() override {
        // The application object must exist before any widget does. A window left open by an
        // earlier test is then closed and the pump lets it go, so a test starts without one.
        quorvel::testing::uiApplication();
        corvix::installActivityWindow();
        ActivityWindowClose();
        pump();
    }
    void TearDown() override {
        // The base class cleans up first, while the window may still be there; the window is
        // closed after it, and the pump lets Qt finish with it before the next test.
        ActivityFixture::TearDown();
        ActivityWindowClose();
        pump();
    }
    void pump() override { quorvel::testing::processUiEvents(); }

    static ActivityWindowModern* window() { return ActivityWindowModern::windowController(); }

    // The row titles from top to bottom.
    static std::vector<std::string> rowTitles() {
        // findChildren follows the widget tree, not the screen, so each title is paired with its
        // height in the window and sorted by that.
        std::vector<std::pair<int, std::string>> rows;
        for (auto* label : window()->findChildren<QLabel*>("activityTitle")) {
            auto* elided = dynamic_cast<platform::ElidedLabel*>(label);
            // The full text is compared, since a narrow window may display the title shortened.
            rows.emplace_back(label->mapTo(window(), QPoint()).y(), elided->fullText().toStdString());
        }
        std::sort(rows.begin(), rows.end());
        std::vector<std::string> titles;
        for (auto& [y, title] : rows) titles.push_back(title);
        return titles;
    }

    static bool partShown(const char* name) {
        auto* part = window()->findChild<QWidget*>(name);
        // isVisibleTo asks whether the part would show if the window did, so the answer does not
        // depend on the window itself being on screen. A part that does not exist counts as not
        // shown.
        return part && part->isVisibleTo(window());
    }
    static QString labelText(const char* name) {
        auto* label = dynamic_cast<platform::ElidedLabel*>(window()->findChild<QLabel*>(name));
        // A missing label gives a null string, which compares equal to the empty text that some
        // cases expect.
        return label ? label->fullText() : QString();
    }
};
}  // namespace

TEST_F(ActivityWindowTest, ATaskEndingWithinTwoSecondsNeverOpensTheWindow) {
    auto item = make("Searching File System", true);
    pump();
    advance(1);
    item->remove();
    pump();
    // Three seconds have now passed in all, beyond the two-second check, and the removed task must
    // not have opened anything.
    advance(2);
    EXPECT_EQ(window(), nullptr);
}

TEST_F(ActivityWindowTest, ATaskStillRunningAfterTwoSecondsOpensTheWindowAndItsEndClosesIt) {
    auto item = make("Mirroring Cache File. Please Wait...", true);
    pump();
    // 1.99 seconds is just short of the limit and the 0.01 below reaches 2, so the moment of
    // opening is pinned from both sides.
    advance(1.99);
    EXPECT_EQ(window(), nullptr);
    advance(0.01);
    ASSERT_NE(window(), nullptr);
    EXPECT_TRUE(window()->isVisible());
    EXPECT_TRUE(item->didAutoShowController());
    EXPECT_EQ(rowTitles(), std::vector<std::string>{"Mirroring Cache File. Please Wait..."});

    item->remove();
    pump();
    EXPECT_EQ(window(), nullptr);
}

TEST_F(ActivityWindowTest, TheWindowStaysOpenWhileAnotherTaskRuns) {
    auto opener = make("opener", true);
    // Only the opener asks for the automatic window; this task keeps it open without having asked
    // for it.
    auto other = make("other");
    pump();
    advance(2);
    ASSERT_NE(window(), nullptr);
    opener->remove();
    pump();
    ASSERT_NE(window(), nullptr);
    EXPECT_EQ(rowTitles(), std::vector<std::string>{"other"});
}

TEST_F(ActivityWindowTest, ClosingTheWindowCancelsTheAutomaticOpeningOfEarlierTasksOnly) {
    // The early task starts at 0 s, the window is closed by hand at 0.5 s and the later task
    // starts at 1 s. Their checks fall due at 2 s and 3 s, and only the second may open a window.
    auto early = make("early", true);
    pump();
    EXPECT_TRUE(ActivityWindowShow(true));  // from the menu
    advance(0.5);
    window()->close();
    pump();
    EXPECT_TRUE(ActivityController::shared().windowClosedManually());
    advance(0.5);
    auto later = make("later", true);  // clears the flag, but must not revive the earlier opening
    pump();
    EXPECT_FALSE(ActivityController::shared().windowClosedManually());
    advance(1);  // the early task's 2-second check
    EXPECT_EQ(window(), nullptr);
    EXPECT_FALSE(early->didAutoShowController());
    advance(1);  // the later task's check: it was added after the close
    ASSERT_NE(window(), nullptr);
    EXPECT_TRUE(later->didAutoShowController());
}

TEST_F(ActivityWindowTest, ShowingOpensOnceAndBringsForwardOnlyWhenAsked) {
    EXPECT_TRUE(ActivityWindowShow(false));
    pump();
    auto* first = window();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->windowTitle(), "Activity");
    // The result tells whether the call made the window appear: true for the first call, false
    // while it is already visible, even when asked to bring it forward.
    EXPECT_FALSE(ActivityWindowShow(false));
    EXPECT_EQ(window(), first);
    EXPECT_FALSE(ActivityWindowShow(true));
    EXPECT_EQ(window(), first);

    first->hide();  // not visible, still there: showing again makes it appear
    EXPECT_TRUE(ActivityWindowShow(true));
    EXPECT_TRUE(first->isVisible());
}

TEST_F(ActivityWindowTest, ClosingAndShowingAgainBuildsANewWindowAtTheRememberedFrame) {
    ActivityWindowShow(true);
    pump();
    window()->resize(610, 420);
    // The resize is processed before the close, so that 610 by 420 is the size to be remembered.
    pump();
    window()->close();
    pump();
    EXPECT_EQ(window(), nullptr);
    EXPECT_TRUE(ActivityWindowShow(false));
    pump();
    ASSERT_NE(window(), nullptr);
    EXPECT_EQ(window()->size(), QSize(610, 420));
    ActivityWindowClose();  // twice is harmless
    ActivityWindowClose();
    pump();
    EXPECT_EQ(window(), nullptr);
}

TEST_F(ActivityWindowTest, RowsFollowTheRegistryAndShowOnlyThePartsTheirRecordHas) {
    ActivityWindowShow(true);
    // A case fills in one record and names the parts that must and must not show; parts in neither
    // list are not checked.
    struct Case {
        const char* name;
        std::function<void(ActivityItem&)> configure;
        std::vector<const char*> shown, hidden;
        QString rightText;
    };
    auto cancel = std::make_shared<StopFlag>();
    // 1204 / 5000 is 0.2408, shown as 24.1%. A total of zero allows no fraction, so that case
    // expects the bare count and no bar.
    const std::vector<Case> cases = {
        {"counts of a total", [](ActivityItem& item) { item.setCompletedUnitCount(1204), item.setTotalUnitCount(5000); },
         {"activityProgress", "activityRightText"},
         {"activityCancelButton", "activityStatusNote", "activityCurrentItem"}, "1,204 of 5,000. 24.1%"},
        {"total zero", [](ActivityItem& item) { item.setCompletedUnitCount(5), item.setTotalUnitCount(0); },
         {"activityRightText"}, {"activityProgress"}, "5"},
        {"status note", [](ActivityItem& item) { item.setCompletedUnitCount(5), item.setStatusNote("Paused"); },
         {"activityStatusNote", "activityRightText"}, {"activityCurrentItem"}, "5"},
        {"current item without percentage",
         [](ActivityItem& item) { item.setCurrentItemTarget(platform::URL::fileURL("/home/u/Report.pdf")); },
         {"activityCurrentItem", "activitySubtitle"}, {"activityItemProgress", "activityItemPercentage", "activityRightText"},
         ""},
        {"current item with percentage",
         [](ActivityItem& item) {
             item.setCurrentItemTarget(platform::URL::fileURL("/home/u/Report.pdf"));
             item.setCurrentItemPercentage(37.5f);
         },
         {"activityCurrentItem", "activityItemProgress", "activityItemPercentage"}, {}, ""},
        {"cancellable", [&](ActivityItem& item) { item.setCancelTarget(cancel); }, {"activityCancelButton"}, {}, ""},
    };
    // The expected texts group thousands with commas and use a decimal point, so the locale is
    // fixed whatever the machine uses.
    ScopedICULocale locale("en_US");
    for (const auto& c : cases) {
        auto item = make(c.name);
        pump();
        c.configure(*item);
        item->save();
        advance(0.25);  // the registry's refresh reaches the row also without a published change
        // The exact list also shows that the row of the case before is gone. The lookups by name
        // return a single widget, and with two rows they could read the wrong one.
        ASSERT_EQ(rowTitles(), std::vector<std::string>{c.name});
        for (const char* part : c.shown) EXPECT_TRUE(partShown(part)) << c.name << ": " << part;
        for (const char* part : c.hidden) EXPECT_FALSE(partShown(part)) << c.name << ": " << part;
        EXPECT_EQ(labelText("activityRightText"), c.rightText) << c.name;
        item->remove();
        pump();
    }
    auto withFile = make("file", false, std::nullopt, nullptr, "Caching");
    pump();
    withFile->setCurrentItemTarget(platform::URL::fileURL("/home/u/Report.pdf"));
    withFile->setCurrentItemPercentage(37.5f);
    withFile->save();
    pump();
    EXPECT_EQ(labelText("activitySubtitle"), "Caching: Report.pdf");
    EXPECT_EQ(labelText("activityItemPercentage"), "37.5%");
    auto* itemBar = window()->findChild<QProgressBar*>("activityItemProgress");
    // 37.5% is 375 of 1000, written this way to stay in integers. The bar's own maximum sets the
    // scale: a maximum of 1000 expects 375.
    EXPECT_EQ(itemBar->value(), itemBar->maximum() * 375 / 1000);

    auto second = make("second");
    auto third = make("third");
    pump();
    EXPECT_EQ(rowTitles(), (std::vector<std::string>{"file", "second", "third"}));
    // Taking out the middle row shows that the remaining ones keep their order.
    second->remove();
    pump();
    EXPECT_EQ(rowTitles(), (std::vector<std::string>{"file", "third"}));
}

TEST_F(ActivityWindowTest, TheCancelButtonStopsTheTaskAndDisappearsWhileTheRowStays) {
    auto task = std::make_shared<StopFlag>();
    auto item = make("Searching Caches", false, std::nullopt, task);
    ActivityWindowShow(true);
    pump();
    auto* button = window()->findChild<QToolButton*>("activityCancelButton");
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isVisibleTo(window()));
    button->click();
    pump();
    // The task is asked to stop once, and its record stays registered: the row goes only when the
    // item is removed.
    EXPECT_EQ(task->cancels, 1);
    EXPECT_TRUE(item->hasCanceled());
    EXPECT_FALSE(button->isVisibleTo(window()));
    EXPECT_EQ(rowTitles(), std::vector<std::string>{"Searching Caches"});
}
