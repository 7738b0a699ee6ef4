/*
 * Checks how an activity record registers, publishes progress, builds its status texts and answers
 * a cancel. Records join the shared controller's list when the main queue is pumped, so tests that
 * need the title, the list or the cancel target pump first. Time moves through advance(), which
 * shifts a manual clock and then pumps, so the 0.2 s publication window can be tested exactly. The
 * throttling tests set a value, call save() and compare the publications counted by makeCounted().
 */
#include "tests/core/ActivityTestSupport.h"

#include <cmath>
#include <unordered_set>

using corvix::ActivityItem;

namespace {
class ActivityItemTest : public ActivityFixture {
protected:
    // Makes a registered record and counts the publications of its progress.
    std::shared_ptr<ActivityItem> makeCounted() {
        auto item = make();
        // Registration runs in this pump, before the subscription, so the count covers what the
        // test itself causes.
        pump();
        displayedSubscription = item->displayedPublisher().subscribe([this](const ActivityItem::Progress& progress) {
            ++publications;
            lastPublished = progress;
        });
        return item;
    }

    corvix::Subscription displayedSubscription;
    int publications = 0;
    ActivityItem::Progress lastPublished;
};

}  // namespace

TEST_F(ActivityItemTest, RegistersOnTheMainQueueWithItsTitleAndCancelTarget) {
    auto flag = std::make_shared<StopFlag>();
    auto item = make("Caching “Home”", false, std::nullopt, flag);
    // Until the queue is pumped the record shows nothing of what make() was given, and the
    // controller does not list it.
    EXPECT_EQ(item->displayTitle(), "");
    EXPECT_EQ(item->cancelTarget(), nullptr);
    EXPECT_TRUE(titles().empty());
    pump();
    EXPECT_EQ(item->displayTitle(), "Caching “Home”");
    EXPECT_EQ(item->cancelTarget(), flag);
    EXPECT_EQ(titles(), std::vector<std::string>{"Caching “Home”"});
}

TEST_F(ActivityItemTest, TheFirstChangeAfterAQuietPeriodIsPublishedAtOnceAndABurstOnceAtTheEndOfTheWindow) {
    auto item = makeCounted();
    item->setCompletedUnitCount(1);
    item->save();
    EXPECT_EQ(publications, 1);
    EXPECT_EQ(item->displayed().completedUnitCount, 1);

    advance(0.05);
    item->setCompletedUnitCount(2);
    item->save();
    item->setCompletedUnitCount(3);
    item->save();
    EXPECT_EQ(publications, 1);
    EXPECT_TRUE(item->hasPendingProgressFlush());

    advance(0.14);  // 0.19 s after the first publication
    EXPECT_EQ(publications, 1);
    // 0.05 + 0.14 + 0.01 makes 0.20 s since the first publication: the window ends and the waiting
    // flush runs in this pump.
    advance(0.01);
    EXPECT_EQ(publications, 2);
    EXPECT_EQ(lastPublished.completedUnitCount, 3);  // the latest value, not the one of the save that scheduled it
    EXPECT_FALSE(item->hasPendingProgressFlush());

    // A save well after the last publication publishes at once and leaves nothing waiting.
    advance(0.3);
    item->setCompletedUnitCount(4);
    item->save();
    EXPECT_EQ(publications, 3);
    EXPECT_FALSE(item->hasPendingProgressFlush());
}

// The five repeats come 0.01 to 0.05 s after the publication, inside the window, where a real
// change would leave a flush waiting. The full second at the end would reveal a late publication.
TEST_F(ActivityItemTest, UnchangedProgressPublishesAndSchedulesNothing) {
    auto item = makeCounted();
    item->setTotalUnitCount(10);
    item->save();
    ASSERT_EQ(publications, 1);
    for (int i = 0; i < 5; ++i) {
        advance(0.01);
        item->setTotalUnitCount(10);
        item->save();
    }
    EXPECT_FALSE(item->hasPendingProgressFlush());
    advance(1);
    EXPECT_EQ(publications, 1);
}

TEST_F(ActivityItemTest, ADelayedCommitOfARecordThatIsGoneDoesNothing) {
    std::weak_ptr<ActivityItem> weak;
    {
        // Made directly, because the fixture's make() would hold a shared pointer until TearDown
        // and the record could not expire.
        auto item = ActivityItem::make(std::nullopt, "Short", "", "", ActivityItem::Image::search, false);
        pump();
        item->setCompletedUnitCount(1);
        item->save();
        item->setCompletedUnitCount(2);
        item->save();  // within 0.2 s: a delayed commit waits
        EXPECT_TRUE(item->hasPendingProgressFlush());
        item->remove();
        pump();
        weak = item;
    }
    // Neither the controller nor a waiting commit may keep a removed record alive, or this would
    // fail.
    EXPECT_TRUE(weak.expired());
    advance(0.5);  // the delayed commit finds no record
}

// NaN has to become 0, since it compares false with both limits and would not even equal itself.
// An absent percentage stays absent.
TEST_F(ActivityItemTest, PercentageIsClampedToZeroToHundred) {
    auto item = make();
    const std::vector<std::pair<std::optional<float>, std::optional<float>>> cases = {
        {150.0f, 100.0f}, {-3.0f, 0.0f}, {std::nanf(""), 0.0f}, {37.5f, 37.5f}, {std::nullopt, std::nullopt}};
    for (const auto& [written, stored] : cases) {
        item->setCurrentItemPercentage(written);
        EXPECT_EQ(item->currentItemPercentage(), stored);
    }
}

// The two texts take their percentages from different sources. For 1204 of 5000 the right text
// computes 24.08 and shows 24.1%, while the short status appends the current item's 37.5%. 7 of 4
// would be 175% and is capped at 100.0%. A total of 0 reads like no total, and without a completed
// count there is no text. Grouping follows the locale, yet the percentage keeps its point in
// German.
TEST_F(ActivityItemTest, CountTextsFollowTheLocaleButPercentagesNeverDo) {
    struct Case {
        const char* locale;
        std::optional<std::int64_t> completed, total;
        std::optional<float> percentage;
        std::string rightText;
        std::optional<std::string> shortStatus;
    };
    const std::vector<Case> cases = {
        {"en_US", std::nullopt, 10, 50.0f, "", std::nullopt},
        {"en_US", 5, std::nullopt, std::nullopt, "5", "5"},
        {"en_US", 5, 0, 0.0f, "5", "5"},
        {"en_US", 7, 4, std::nullopt, "7 of 4. 100.0%", "7"},
        {"en_US", 1204, 5000, 37.5f, "1,204 of 5,000. 24.1%", "1,204/37.5%"},
        {"de_DE", 1204, 5000, 37.5f, "1.204 of 5.000. 24.1%", "1.204/37.5%"},
    };
    for (const auto& c : cases) {
        ScopedICULocale locale(c.locale);
        auto item = make();
        item->setCompletedUnitCount(c.completed);
        item->setTotalUnitCount(c.total);
        item->setCurrentItemPercentage(c.percentage);
        EXPECT_EQ(item->rightText(), c.rightText) << c.locale << " " << c.completed.value_or(-1);
        EXPECT_EQ(item->shortStatus(), c.shortStatus) << c.locale << " " << c.completed.value_or(-1);
    }
}

TEST_F(ActivityItemTest, ANoteReplacesTheCountsAndTheSubtitleNamesTheCurrentFile) {
    ScopedICULocale locale("en_US");
    auto caching = make("Caching", false, std::nullopt, nullptr, "Caching");
    // An empty verb leaves out the prefix; the title does not stand in for it.
    auto searching = make("Searching", false, std::nullopt, nullptr, "");
    pump();
    caching->setCompletedUnitCount(3);
    caching->setStatusNote("Paused while searching");
    EXPECT_EQ(caching->shortStatus(), "Paused while searching");
    EXPECT_EQ(caching->rightText(), "3");

    EXPECT_EQ(caching->currentItemSubtitle(), std::nullopt);
    caching->setCurrentItemTarget(platform::URL::fileURL("/home/u/Documents/Report.pdf"));
    searching->setCurrentItemTarget(platform::URL::fileURL("/home/u/Documents/Report.pdf"));
    EXPECT_EQ(caching->currentItemSubtitle(), "Caching: Report.pdf");
    EXPECT_EQ(searching->currentItemSubtitle(), "Report.pdf");
}

TEST_F(ActivityItemTest, CancelTellsTheLiveTargetElseTheCallbackAndKeepsTheRecord) {
    auto flag = std::make_shared<StopFlag>();
    auto withTarget = make("target", false, std::nullopt, flag);
    auto released = std::make_shared<StopFlag>();
    auto withReleasedTarget = make("released", false, std::nullopt, released);
    auto withNothing = make("nothing");
    pump();
    int callbacks = 0;
    withTarget->setCancelFunc([&](ActivityItem&) { ++callbacks; });
    withReleasedTarget->setCancelFunc([&](ActivityItem&) { ++callbacks; });
    // Drops the flag's sole owner. The record must hold its target weakly, or the flag would live
    // on and take the cancel instead of the callback.
    released.reset();
    pump();

    withTarget->cancel();
    EXPECT_EQ(flag->cancels, 1);
    EXPECT_EQ(callbacks, 0);  // a live target wins over the callback

    EXPECT_TRUE(withReleasedTarget->isCancellable());
    withReleasedTarget->cancel();
    EXPECT_EQ(callbacks, 1);

    // With neither target nor callback, cancel() still marks the record as cancelled. All three
    // records stay listed in the order they were made.
    EXPECT_FALSE(withNothing->isCancellable());
    withNothing->cancel();
    pump();
    for (const auto& item : {withTarget, withReleasedTarget, withNothing}) EXPECT_TRUE(item->hasCanceled());
    EXPECT_EQ(titles(), (std::vector<std::string>{"target", "released", "nothing"}));
}

TEST_F(ActivityItemTest, PublishedPropertiesAnnounceBeforeTheyChange) {
    auto item = make();
    pump();
    std::vector<std::string> seen;
    // Reading the title inside the callback proves the order: the notice must arrive while the old
    // value, Task, is still in place.
    auto willChange = item->objectWillChange().subscribe([&] { seen.push_back("will:" + item->displayTitle()); });
    auto title = item->displayTitlePublisher().subscribe([&](const std::string& next) { seen.push_back("new:" + next); });
    item->setDisplayTitle("Second");
    EXPECT_EQ(seen, (std::vector<std::string>{"will:Task", "new:Second"}));
}

// Two records with equal titles still differ, and the hash must agree with that equality, so it is
// the id's own hash.
TEST_F(ActivityItemTest, IdentityIsTheIdAlone) {
    auto a = make("Same");
    auto b = make("Same");
    pump();
    EXPECT_FALSE(*a == *b);
    EXPECT_TRUE(*a == *a);
    std::hash<ActivityItem> hash;
    EXPECT_NE(hash(*a), hash(*b));
    EXPECT_EQ(hash(*a), std::hash<platform::UUID>()(a->id()));
}
