/*
 * Tests searches that a device starts on the server, from the request on a real channel to the
 * results collected by polling. The fixture offers one folder with hidden, packaged and linked-out
 * parts and a sidebar over it, and authorises a device before it searches. Both ends live in one
 * process, so a test can look into the server's session while the device calls it. Search reports
 * arrive on the main queue, which runs while a call waits for its answer or when drainMainQueue is
 * used; the tests on replaced searches and on the watchdog depend on when that happens.
 */
#include "tests/network/RemoteServerFixture.h"

#include "Corvix/commands/ScriptCommand.h"
#include "Corvix/core/FSUtilities.h"
#include "Corvix/network/RemoteQueryPolicy.h"
#include "Corvix/network/SearchManagerForNetworks.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/DispatchQueue.h"

#include <filesystem>
#include <set>
#include <thread>

namespace corvix::testing {
namespace {

namespace fs = std::filesystem;

StartTextSearchRequest textSearch(const std::string& text, std::vector<std::string> diskPaths) {
    StartTextSearchRequest request;
    request.text = text;
    request.diskPaths = std::move(diskPaths);
    return request;
}

StartSidebarItemSearchRequest sidebarSearch(std::vector<std::int64_t> index, std::vector<std::string> diskPaths) {
    StartSidebarItemSearchRequest request;
    request.itemIndex = std::move(index);
    request.diskPaths = std::move(diskPaths);
    return request;
}

// A set, so the order of results does not matter and equal names count once. Tests that care about
// the number of results look at the vector instead.
std::set<std::string> namesOf(const std::vector<SearchResult>& items) {
    std::set<std::string> names;
    for (const auto& item : items) names.insert(lastPathComponent(item.path()));
    return names;
}

// Runs what is queued on the main queue up to now.
void drainMainQueue() {
    bool reached = false;
    // The block joins the end of the queue, so once it has run, what was queued before it has run
    // too. Work queued later may still be waiting.
    platform::DispatchQueue::main().async([&] { reached = true; });
    runMainUntil([&] { return reached; });
}

class SearchManagerForNetworksTest : public RemoteServerTest {
protected:
    void SetUp() override {
        RemoteServerTest::SetUp();
        shared = files.makeFolder("shared").string();
        // The names all contain "report", so the search text matches each file and its place alone
        // decides whether it may be found.
        for (const char* name : {"report-one.txt", "report-two.txt", ".report-hidden.txt", ".secret/report-secret.txt",
                                 "sub/report-three.txt", "Tool.app/report-inside-app.txt"}) {
            files.write(fs::path("shared") / name, "x");
        }
        files.write("outside/report-outside.txt", "x");
        // Lies inside the shared folder but leads out of it: a search that followed it would reach
        // report-outside.txt.
        fs::create_directory_symlink(files.path() / "outside", files.path() / "shared" / "link-out");
        contents.disks = {{shared, "shared", platform::Data{1}, false}};
        // The tests address this tree by index path: {0} is the group, {0, 0} the folder `sub`,
        // {0, 1} the query "Reports" and {0, 2} a folder outside the offered disk.
        contents.sidebarTree = {SidebarNode::group(
            GroupKey::contentFavorites,
            {SidebarNode::popular(platform::URL::fileURL(shared + "/sub", true)),
             SidebarNode::make(SidebarNodeCategory::query, "Reports", std::string("report")),
             SidebarNode::popular(platform::URL::fileURL(files.path().string() + "/outside", true))})};
        // Stored before a device dials, since pairedDevice derives its key from the same token.
        storeToken(kDeviceA, kTokenA);
    }

    // The sidebar tree as it stands at this call is the one that later index paths refer to, so
    // `contents` has to be filled in before it.
    Device& authorisedDevice() {
        auto& device = pairedDevice(kDeviceA, kTokenA);
        EXPECT_EQ(authorise(device, kDeviceA, kTokenA).code, 0);
        return device;
    }
    // Looks up the session of the newest channel, or gives null when no channel is open. A test
    // that keeps the pointer keeps the session object alive beyond its channel.
    std::shared_ptr<SearchManagerForNetworks> serverSession() {
        return acceptor->channels.empty() ? nullptr : SearchManagerForNetworks::session(*acceptor->channels.back());
    }

    // Polls until the search has finished; every item handed out.
    static std::vector<SearchResult> pollToEnd(Device& device) {
        std::vector<SearchResult> items;
        for (int round = 0; round < 2000; ++round) {
            const auto poll = device.call(PollForResultsRequest{}).as<PollForResultsRequest::Response>();
            // Added before the flag is looked at, because the poll that ends a search can still
            // carry items.
            items.insert(items.end(), poll.items.begin(), poll.items.end());
            if (poll.searchFinished) return items;
            // 2000 rounds with pauses of 5 ms give a search at least 10 s before the test fails.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ADD_FAILURE() << "the search never finished";
        return items;
    }

    quorvel::testing::TemporaryDirectory files;
    std::string shared;
};

TEST_F(SearchManagerForNetworksTest, SearchesStayInsideTheOfferedFoldersAndOutOfHiddenOnes) {
    auto& device = authorisedDevice();
    const auto started = device.call(textSearch("report", {shared})).as<SearchStartResponse>();
    EXPECT_EQ(started.id, serverSession()->targetID);
    const auto found = namesOf(pollToEnd(device));
    EXPECT_TRUE(found.count("report-one.txt") && found.count("report-two.txt") && found.count("report-three.txt"))
        << ::testing::PrintToString(found);
    for (const char* never : {".report-hidden.txt", "report-secret.txt", "report-outside.txt", "Tool.app"}) {
        EXPECT_EQ(found.count(never), 0u) << never;
    }

    // Refused roots leave the session as it was.
    const auto kept = serverSession()->keptResultCount();
    // No root at all, the file system's root, a folder beside the shared one, a link and a ".."
    // path that lead there, a hidden folder, a relative path, and a good root next to a bad one: a
    // single bad root refuses the whole request.
    const std::vector<std::vector<std::string>> refused = {
        {},
        {"/"},
        {files.path().string() + "/outside"},
        {shared + "/link-out"},
        {shared + "/../outside"},
        {shared + "/.secret"},
        {"shared"},
        {shared, "/etc"},
    };
    for (const auto& paths : refused) {
        EXPECT_EQ(device.call(textSearch("report", paths)).code, NetworkRequestError::invalidArgument)
            << ::testing::PrintToString(paths);
    }
    EXPECT_EQ(serverSession()->keptResultCount(), kept);
    // A folder inside the offered one may be searched.
    EXPECT_EQ(namesOf(pollToEnd(device)).size(), 0u);
    // report-three.txt was already handed out for the first search; a new search reports it again.
    device.call(textSearch("report", {shared + "/sub"})).as<SearchStartResponse>();
    EXPECT_EQ(namesOf(pollToEnd(device)), std::set<std::string>{"report-three.txt"});
}

TEST_F(SearchManagerForNetworksTest, QueriesThatReachBeyondASearchAreRefused) {
    auto& device = authorisedDevice();
    // The text before the colon is an ordinary search; the command after it is what gets the query
    // refused.
    for (const char* text : {"report : mail invoice", "report : spotlight kind == pdf", "report : show invisible items",
                             "report : shortcut music quiz", "report : image is dog"}) {
        EXPECT_EQ(device.call(textSearch(text, {shared})).code, NetworkRequestError::invalidArgument) << text;
    }
    // The same form with a size filter passes, so neither the colon nor having a command is the
    // reason for a refusal.
    EXPECT_EQ(device.call(textSearch("report : size > 0", {shared})).code, 0);

    // Scripts and Shortcuts meant for devices pass, any other does not.
    struct Case {
        TargetType target;
        bool refused;
    };
    // The mark `.remote.` counts in lower case and for Shortcuts as well as script files:
    // "tidy.Remote.sh" is refused, "quiz.remote.x" is not.
    const std::vector<Case> cases = {
        {TargetType::scriptFile("/scripts/tidy.remote.sh"), false},
        {TargetType::scriptFile("/scripts/tidy.sh"), true},
        {TargetType::scriptFile("/scripts/tidy.Remote.sh"), true},
        {TargetType::shortcut("Music Quiz"), true},
        {TargetType::shortcut("quiz.remote.x"), false},
    };
    for (const auto& c : cases) {
        QueryContainer query;
        // The command is put into the query by hand, so no text is parsed and no script has to
        // exist or run.
        query.commandsFoundInQuery.push_back(std::make_shared<ScriptCommand>(c.target, SentenceComponents{}));
        EXPECT_EQ(holdsCommandRefusedToPeers(query), c.refused) << c.target.title();
    }
}

TEST_F(SearchManagerForNetworksTest, SidebarItemsResolveAgainstTheTreeSentAndRefusalsKeepUnpolledResults) {
    auto& device = authorisedDevice();
    // A folder item is listed.
    device.call(sidebarSearch({0, 0}, {shared})).as<SearchStartResponse>();
    EXPECT_EQ(namesOf(pollToEnd(device)), std::set<std::string>{"report-three.txt"});

    // The sidebar of this computer changing later does not move the items.
    contents.sidebarTree.clear();
    device.call(sidebarSearch({0, 0}, {shared})).as<SearchStartResponse>();
    // Waits without polling, so that the one result stays pending and a refusal has something it
    // could lose.
    ASSERT_TRUE(runMainUntil([&] { return serverSession()->searchFinished(); }));
    ASSERT_EQ(serverSession()->pendingResultCount(), 1u);
    // {0} is the group itself, {0, 0, 0} goes below an item without children, {1, 0} and {0, 5}
    // lie past the end, {-1, 0} is negative, and {0, 2} exists but its folder is outside the
    // offered disk.
    for (const auto& index : std::vector<std::vector<std::int64_t>>{{0}, {0, 0, 0}, {1, 0}, {0, 5}, {-1, 0}, {0, 2}}) {
        EXPECT_EQ(device.call(sidebarSearch(index, {shared})).code, NetworkRequestError::invalidArgument)
            << ::testing::PrintToString(index);
    }
    // The item is a good one, but without a disk path nothing is offered to search.
    EXPECT_EQ(device.call(sidebarSearch({0, 0}, {})).code, NetworkRequestError::invalidArgument);
    EXPECT_EQ(serverSession()->pendingResultCount(), 1u) << "a refusal loses nothing";

    // A query item searches the first disk only.
    device.call(sidebarSearch({0, 1}, {shared + "/sub", shared})).as<SearchStartResponse>();
    // Had the second path been searched too, report-one.txt and report-two.txt would be here as
    // well.
    EXPECT_EQ(namesOf(pollToEnd(device)), std::set<std::string>{"report-three.txt"});
}

TEST_F(SearchManagerForNetworksTest, FolderListingsNameEarlierResultsAndReplaceWhatWasPending) {
    // Enough matches for the replaced search to have more to report.
    for (int i = 0; i < 200; ++i) files.write("shared/many/report-" + std::to_string(i), "");
    auto& device = authorisedDevice();
    device.call(textSearch("sub", {shared})).as<SearchStartResponse>();
    const auto found = pollToEnd(device);
    ASSERT_EQ(namesOf(found), std::set<std::string>{"sub"});

    StartFolderContentSearchRequest listing;
    // A device names a folder by the UUID of a result it was given, not by a path; the session
    // looks up which folder that was.
    listing.folderToShow = found[0].uuid;
    // No poll comes between the two starts, so results of the text search may still be pending or
    // on their way when the listing takes over.
    device.call(textSearch("report", {shared})).as<SearchStartResponse>();
    device.call(listing).as<SearchStartResponse>();
    // Only the listing: the search it replaced delivers nothing more.
    EXPECT_EQ(namesOf(pollToEnd(device)), std::set<std::string>{"report-three.txt"});
    // Reports of the replaced search that were still queued get their turn here, and must add
    // nothing.
    drainMainQueue();
    EXPECT_EQ(serverSession()->pendingResultCount(), 0u);

    // Not the UUID of a result this session handed out, so there is no folder to look up.
    listing.folderToShow = platform::UUID();
    EXPECT_EQ(device.call(listing).code, NetworkRequestError::invalidArgument);
    // A listed folder that has since become a link out of the shared folder is refused.
    fs::remove_all(shared + "/sub");
    fs::create_directory_symlink(files.path() / "outside", shared + "/sub");
    // The same UUID was accepted a moment ago: where the folder really lies is checked when the
    // listing is asked for, not just when the result was found.
    listing.folderToShow = found[0].uuid;
    EXPECT_EQ(device.call(listing).code, NetworkRequestError::invalidArgument);
}

TEST_F(SearchManagerForNetworksTest, ReportsOfAReplacedSearchAreIgnored) {
    // Enough matches for the search to report in many batches.
    for (int i = 0; i < 400; ++i) files.write("shared/many/report-" + std::to_string(i), "");
    auto& device = authorisedDevice();
    // Fetched once and kept, because the request below goes to the session directly.
    const auto session = serverSession();
    ASSERT_TRUE(session);
    device.call(textSearch("report", {shared})).as<SearchStartResponse>();
    // Its first report has arrived; the others, and its end, are on their way.
    ASSERT_TRUE(runMainUntil([&] { return session->pendingResultCount() > 0; }));
    // The listing replaces the search while its later reports wait on the main queue.
    std::optional<platform::Data> reply;
    // A call through the channel would run the main queue while it waits and let the old reports
    // in before the listing starts. Called directly, the session takes the listing first. The
    // empty return value means that it was not refused; the answer follows through the callback.
    EXPECT_FALSE(session->startItemSearchNetworkRequest(sidebarSearch({0, 0}, {shared}),
                                                        [&](platform::Data later) { reply = std::move(later); }));
    ASSERT_TRUE(runMainUntil([&] { return reply.has_value(); }));
    EXPECT_TRUE(SearchStartResponse::decode(*reply));
    EXPECT_EQ(namesOf(pollToEnd(device)), std::set<std::string>{"report-three.txt"});
    drainMainQueue();
    EXPECT_EQ(session->pendingResultCount(), 0u);
}

// A device polls as soon as a listing is answered: the answer waits for the
// listing, so the first poll holds it all and is the last.
TEST_F(SearchManagerForNetworksTest, AFolderListingIsAnsweredOnceItIsThere) {
    // A listing that takes longer than a poll's round trip, within one poll.
    const std::size_t extra = SearchManagerForNetworks::kMaxItemsPerPoll - 1;
    // With report-three.txt, which is already in `sub`, the folder holds exactly kMaxItemsPerPoll
    // entries, the most that a single poll can carry.
    for (std::size_t i = 0; i < extra; ++i) files.write("shared/sub/listed-" + std::to_string(i), "");
    auto& device = authorisedDevice();
    // Repeated, because an answer sent too early might go unnoticed in a single round.
    for (int round = 0; round < 3; ++round) {
        device.call(sidebarSearch({0, 0}, {shared})).as<SearchStartResponse>();
        const auto first = device.call(PollForResultsRequest{}).as<PollForResultsRequest::Response>();
        EXPECT_TRUE(first.searchFinished);
        EXPECT_EQ(first.items.size(), extra + 1);
    }
}

TEST_F(SearchManagerForNetworksTest, PollsAreCappedAndFinishOnlyWhenNothingIsLeft) {
    // With report-three.txt the folder holds the cap plus 6 entries, so the first poll is full and
    // the second brings the remaining 6.
    for (std::size_t i = 0; i < SearchManagerForNetworks::kMaxItemsPerPoll + 5; ++i) {
        files.write("shared/sub/many-" + std::to_string(i), "");
    }
    auto& device = authorisedDevice();
    device.call(sidebarSearch({0, 0}, {shared})).as<SearchStartResponse>();
    // The search is over before the first poll, so the unfinished flag there can only stand for
    // items still to be handed out.
    ASSERT_TRUE(runMainUntil([&] { return serverSession()->searchFinished(); }));
    const auto first = device.call(PollForResultsRequest{}).as<PollForResultsRequest::Response>();
    EXPECT_EQ(first.items.size(), SearchManagerForNetworks::kMaxItemsPerPoll);
    EXPECT_FALSE(first.searchFinished);
    const auto second = device.call(PollForResultsRequest{}).as<PollForResultsRequest::Response>();
    EXPECT_EQ(second.items.size(), 6u);
    EXPECT_TRUE(second.searchFinished);
    // Polling past the end is no error: the poll is empty and still says finished.
    const auto third = device.call(PollForResultsRequest{}).as<PollForResultsRequest::Response>();
    EXPECT_TRUE(third.items.empty());
    EXPECT_TRUE(third.searchFinished);
}

TEST_F(SearchManagerForNetworksTest, ASessionKeepsAtMostItsLimitOfResults) {
    for (int i = 0; i < 8; ++i) files.write("shared/sub/more-" + std::to_string(i), "");
    auto& device = authorisedDevice();
    // The limit is one value shared by all sessions, so the old one is remembered here and put
    // back at the end of the test.
    const auto limit = SearchManagerForNetworks::keptResultsLimit();
    SearchManagerForNetworks::keptResultsLimit() = 5;
    device.call(sidebarSearch({0, 0}, {shared})).as<SearchStartResponse>();
    const auto listed = pollToEnd(device);
    // Eight new files and report-three.txt make nine entries, of which the first five are taken.
    EXPECT_EQ(listed.size(), 5u);
    EXPECT_EQ(serverSession()->keptResultCount(), 5u);
    // What was kept can still be named; nothing more is taken.
    StartFolderContentSearchRequest again;
    again.folderToShow = listed[0].uuid;
    EXPECT_EQ(device.call(again).code, 0);
    // The limit counts for the session and not for one search: with 5 of 5 used, a further listing
    // is accepted and ends normally, but brings nothing.
    device.call(sidebarSearch({0, 0}, {shared})).as<SearchStartResponse>();
    EXPECT_TRUE(pollToEnd(device).empty());
    EXPECT_EQ(serverSession()->keptResultCount(), 5u);
    SearchManagerForNetworks::keptResultsLimit() = limit;
}

TEST_F(SearchManagerForNetworksTest, TheWatchdogStopsOnlySearchesNobodyPollsAndCountsFromTheirStart) {
    // Made before the device connects, so the session lives on this clock from the start. Time
    // then moves when the test says so, and the idle times below do not depend on the speed of the
    // machine.
    platform::ScopedManualClock clock;
    auto& device = authorisedDevice();
    const auto session = serverSession();
    ASSERT_TRUE(session);
    // Moves on by one watchdog period, 30 s by the counts below, and then lets the main queue run
    // so that the watchdog's look takes place.
    const auto tick = [&] {
        clock.advance(SearchManagerForNetworks::kWatchdogPeriod);
        drainMainQueue();
    };
    // Started long after the session was made: the idle time starts with it.
    clock.advance(platform::Seconds(100));
    device.call(textSearch("report", {shared})).as<SearchStartResponse>();
    tick();
    // Counted from the making of the session, the idle time would be at least 100 + 30 = 130 s by
    // now, more than the 120 s allowed, and the search would have been stopped.
    EXPECT_TRUE(session->isSearching());
    device.call(PollForResultsRequest{});  // at 30 s
    tick();                                // 60
    tick();                                // 90
    tick();                                // 120
    tick();                                // 150: idle 120, not more
    EXPECT_TRUE(session->isSearching());
    tick();  // 180: idle 150
    // The watchdog looks once a period, so the stop comes with the first look past the limit, here
    // 30 s after it, and not at the limit itself.
    EXPECT_FALSE(session->isSearching());
    // Polls still work, and the stopped search reads as finished.
    pollToEnd(device);

    // The next search is not stopped at its first look either.
    clock.advance(platform::Seconds(200));
    device.call(textSearch("report", {shared})).as<SearchStartResponse>();
    tick();
    EXPECT_TRUE(session->isSearching());

    // A closed channel ends its session.
    devices.clear();
    ASSERT_TRUE(runMainUntil([&] { return acceptor->channels.empty(); }));
    // `session` still holds the object, so the count falls because the session was ended with its
    // channel, not because the object was destroyed.
    EXPECT_EQ(SearchManagerForNetworks::activeSessionCount(), 0u);
    EXPECT_FALSE(session->isSearching());
}

TEST(SharedFoldersTest, WholeComponentsOnly) {
    EXPECT_TRUE(SharedFolders::isInside("/home/a", "/home/a"));
    EXPECT_TRUE(SharedFolders::isInside("/home/a", "/home/a/b"));
    // A plain comparison of beginnings would accept this one, since "/home/ab" starts with
    // "/home/a".
    EXPECT_FALSE(SharedFolders::isInside("/home/a", "/home/ab"));
    // The root already ends in a slash; adding another before comparing would look for "//" and
    // miss "/etc".
    EXPECT_TRUE(SharedFolders::isInside("/", "/etc"));
    // The folder comes first and the path second, so a parent is not inside its own child.
    EXPECT_FALSE(SharedFolders::isInside("/home/a", "/home"));
}

}  // namespace
}  // namespace corvix::testing
