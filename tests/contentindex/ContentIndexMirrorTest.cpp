// The local and the remote copy of an index: which one wins, that a copy never
// loses the destination, that an open local file is never replaced, and finding
// the remote copy again from its bookmark.

#include "Corvix/contentindex/ContentIndexManager.h"
#include "platform/foundation/FileBookmark.h"
#include "platform/foundation/NotificationCenter.h"
#include "tests/contentindex/ContentIndexTestSupport.h"

#include <fstream>
#include <functional>
#include <thread>

using namespace corvix;
using platform::Date;
using platform::URL;
namespace fs = std::filesystem;

namespace {

// Compared as an exact title after a mirror, with zero matches expected whether the copy succeeds,
// is skipped or fails.
constexpr const char* kMirrorTitle = "Mirroring Cache File. Please Wait...";

// Both copies carry the same file name, the local one in the support folder and the remote one in
// a "Shared" folder. Neither exists after SetUp: a test makes the files it needs with makeFile,
// giving each its own item count. That count then identifies the content, so reading it back tells
// which file won.
class ContentIndexMirrorTest : public ContentIndexTest {
protected:
    void SetUp() override {
        ContentIndexTest::SetUp();
        local = support / "Docs.qvcache";
        remoteFolder = folder.makeFolder("Shared");
        remote = remoteFolder / "Docs.qvcache";
    }

    // Reads the count through a new index object, so it comes from the disk and not from the
    // object under test. The existence check has to come first: constructing an index on a missing
    // path creates an empty file there, which would turn "no file" into "0 items" and change what
    // later checks see.
    static std::optional<std::int64_t> itemsIn(const fs::path& file) {
        if (!fs::exists(file)) return std::nullopt;
        return ContentIndex(file, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt)
            .documentInfo()
            .numberOfFSItems;
    }
    // Copies in progress leave files beside their destination; none may stay.
    std::vector<std::string> leftovers() const {
        std::vector<std::string> names;
        // A copy can go either way, so both folders are scanned. directory_iterator throws on a
        // missing folder, so a test that removes remoteFolder must check for it before calling
        // this.
        for (const auto& where : {support, remoteFolder}) {
            for (const auto& entry : fs::directory_iterator(where)) {
                const auto name = entry.path().filename().string();
                if (name.find(".tmp-") != std::string::npos || name.find(".snapshot-") != std::string::npos) {
                    names.push_back(name);
                }
            }
        }
        return names;
    }
    // The date is set after the file is written, because writing would move it again. The age
    // counts back from now, so 1000 means 1000 seconds old and -60 gives a date one minute ahead.
    void makeFile(const fs::path& file, std::int64_t items, double ageSeconds) {
        makeIndexFile(file, items);
        setModificationDate(file, Date::now().addingTimeInterval(-ageSeconds));
    }
    // Hands over the remote file as a URL without a bookmark, so any bookmark found later was made
    // by the index itself. A test that needs content in the local file makes it before calling
    // this, or the constructor starts an empty one.
    std::shared_ptr<ContentIndex> indexWithRemote() const {
        return std::make_shared<ContentIndex>(local, std::nullopt, std::nullopt, URL::fileURL(remote.string(), false),
                                              std::nullopt, std::nullopt);
    }

    platform::ScopedManualClock clock;
    quorvel::testing::TemporaryDirectory folder;
    fs::path local;
    fs::path remoteFolder;
    fs::path remote;
};

}  // namespace

// Local files are made with 1 item and remote ones with 2, so "2, 2" afterwards means the remote
// content was fetched and "1, 1" that the local content was sent out. "1, 2" means that nothing
// moved.
TEST_F(ContentIndexMirrorTest, TheNewerFileWinsUnlessTheRemoteOneLooksBusy) {
    struct Case {
        const char* what;
        std::optional<double> localAge;  // seconds before now; none: no file
        std::optional<double> remoteAge;
        bool alwaysSync;
        bool copies;
        std::optional<std::int64_t> localAfter;  // items in the files afterwards
        std::optional<std::int64_t> remoteAfter;
    };
    // A remote date 60 seconds old or 60 seconds ahead blocks the copy, while one 500 seconds old
    // does not. With the local file at 1000 and the remote at 500, the remote is newer and
    // settled, so both end at 2. The block gives way when alwaysSync is set or when there is no
    // local file to lose.
    const Case cases[] = {
        {"no local copy, even a busy remote one is fetched", std::nullopt, 10, false, true, 2, 2},
        {"no remote copy yet", 1000, std::nullopt, false, true, 1, 1},
        {"neither file", std::nullopt, std::nullopt, false, false, std::nullopt, std::nullopt},
        {"equal dates", 1000, 1000, false, false, 1, 2},
        {"remote written a minute ago", 1000, 60, false, false, 1, 2},
        {"remote written a minute ago, always", 1000, 60, true, true, 2, 2},
        {"remote dated a minute ahead", 1000, -60, false, false, 1, 2},
        {"remote newer", 1000, 500, false, true, 2, 2},
        {"local newer", 200, 1000, false, true, 1, 1},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        // The files of the previous case are still there, and a leftover one would turn a "no
        // file" case into a comparison of dates. Removing a path that does not exist is not an
        // error, so the first round passes too.
        fs::remove(local);
        fs::remove(remote);
        if (test.localAge) makeFile(local, 1, *test.localAge);
        if (test.remoteAge) makeFile(remote, 2, *test.remoteAge);

        // The result says whether a copy was made, so a mirror with nothing to do and a refused
        // one both return false.
        EXPECT_EQ(ContentIndex::mirrorIfNeeded(URL::fileURL(local.string(), false), URL::fileURL(remote.string(), false),
                                               test.alwaysSync),
                  test.copies);
        // For "neither file" both counts must stay empty, which also shows that the mirror creates
        // no file of its own.
        EXPECT_EQ(itemsIn(local), test.localAfter);
        EXPECT_EQ(itemsIn(remote), test.remoteAfter);
        // The copy keeps the source's date, so the next mirror finds nothing to do.
        if (test.copies) {
            EXPECT_EQ(modificationDate(local), modificationDate(remote));
        }
        EXPECT_TRUE(leftovers().empty());
    }
    // Checked once after the loop: skipping a copy because of equal dates or a busy remote file is
    // a normal outcome and shows the user nothing.
    EXPECT_TRUE(shownErrors().empty());
    EXPECT_EQ(activitiesTitled(kMirrorTitle), 0u);
}

// Each case sets up a copy that the dates call for and that then cannot be completed. The mirror
// must return false, show exactly one error, end its activity and leave the local file with its 1
// item.
TEST_F(ContentIndexMirrorTest, AFailedOrRefusedCopyLeavesTheDestinationAsItWas) {
    struct Case {
        const char* what;
        std::function<void()> prepare;
        // Sets the direction through the dates. When true, the local file is 1000 seconds old and
        // the remote 500, so the remote is newer and would be fetched. When false, there is no
        // remote file and the local one would be sent out.
        bool toLocal;
    };
    const Case cases[] = {
        {"the remote place is gone", [&] { fs::remove_all(remoteFolder); }, false},
        {"the remote copy is no index file",
         [&] {
             std::ofstream(remote) << "not an index";
         },
         true},
        {"the remote copy holds a name that leaves its folder",
         [&] {
             // Builds a genuine index file, so it is the item's name that must cause the refusal
             // and not the file format. Opened keeps the store open for the write, which would
             // otherwise throw, and closes it at the end of the lambda, before the mirror reads
             // the file.
             ContentIndex damaged(remote, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
             ContentIndex::Opened opened(damaged);
             ContentIndex::FSItem item;
             item.fsid = 1;
             item.name = "../../.bashrc";
             damaged.write(item);
         },
         true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        // The first case deletes this folder, and the later ones need it to place their remote
        // file. The call does nothing when the folder exists.
        fs::create_directories(remoteFolder);
        fs::remove(remote);
        makeFile(local, 1, test.toLocal ? 1000 : 200);
        test.prepare();
        // Must follow prepare, which writes the remote file and so gives it a current date. At 500
        // seconds it is newer than the local file and old enough not to count as busy.
        if (test.toLocal) setModificationDate(remote, Date::now().addingTimeInterval(-500));
        // Shown errors add up over the cases, so each case is measured against the count before
        // its own mirror.
        const auto shownBefore = shownErrors().size();

        EXPECT_FALSE(ContentIndex::mirrorIfNeeded(URL::fileURL(local.string(), false), URL::fileURL(remote.string(), false),
                                                  false));
        EXPECT_EQ(itemsIn(local), 1);
        EXPECT_EQ(shownErrors().size(), shownBefore + 1);
        EXPECT_EQ(activitiesTitled(kMirrorTitle), 0u);
        // The first case has removed the remote folder, and listing it would throw.
        if (fs::exists(remoteFolder)) {
            EXPECT_TRUE(leftovers().empty());
        }
    }
}

// One index passes through four states: open, closed with a newer remote file, closed with equal
// dates, and locked by a build. Just the second may replace the local file, and it must also
// refresh the object's description and announce one change.
TEST_F(ContentIndexMirrorTest, AnOpenLocalFileIsNeverReplacedAndACopyReloadsTheDescription) {
    makeFile(local, 1, 1000);
    makeFile(remote, 2, 500);
    const auto index = indexWithRemote();
    EXPECT_TRUE(index->remoteDBBookmark());  // a reachable remote file is bookmarked at creation

    int changes = 0;
    auto& center = platform::NotificationCenter::defaultCenter();
    platform::ObserverRegistration observer(
        center, center.addObserver(Preferences::DidChangeNotification, nullptr, nullptr, [&](const auto&) { ++changes; }));

    index->open();
    // The remote file is 500 seconds newer and not busy, so the open count alone holds this copy
    // back. With the file closed, the same call below does copy.
    index->mirrorIfNeeded(false);
    EXPECT_EQ(itemsIn(local), 1);
    index->close();

    index->mirrorIfNeeded(false);
    // The object was built while the file held 1 item. Seeing 2 here without a reload by the test
    // shows that the mirror read the document information again after copying.
    EXPECT_EQ(index->documentInfo().numberOfFSItems, 2);
    // The count is checked after the main queue has run, so a notification posted there has been
    // delivered. The second pump below likewise gives an unwanted notification the chance to show
    // up.
    pumpMainQueue();
    EXPECT_EQ(changes, 1);
    index->mirrorIfNeeded(false);  // now equal: nothing more
    pumpMainQueue();
    EXPECT_EQ(changes, 1);

    // A build holds the file: a search's mirror does not wait for it, nor copy.
    makeFile(remote, 3, 400);
    {
        // This thread holds the lock while another one mirrors, as a build and a search would. If
        // the mirror waited for the lock, join would never return and the test would hang. The
        // remote file is newer again with 3 items, so the 2 below proves that the copy was
        // skipped.
        std::lock_guard build(ContentIndexTesting::fileLock(*index));
        std::thread search([&] { index->mirrorIfNeeded(false); });
        search.join();
    }
    EXPECT_EQ(itemsIn(local), 2);
}

// Being open blocks replacement of the local file but not reading from it: here the local file is
// the newer one, so the copy goes out while the store stays open.
TEST_F(ContentIndexMirrorTest, AnOpenLocalFileIsCopiedOutAsASnapshot) {
    makeFile(local, 1, 200);
    const auto index = indexWithRemote();  // no remote file yet
    EXPECT_FALSE(index->remoteDBBookmark());
    ContentIndex::Opened opened(*index);
    // Taken before the mirror, so the check below compares the remote file with the source's date
    // as it was and would notice a copy stamped with the current time.
    const auto localDate = modificationDate(local);

    index->mirrorIfNeeded(false);
    EXPECT_EQ(itemsIn(remote), 1);
    EXPECT_EQ(modificationDate(remote), localDate);
    EXPECT_TRUE(index->remoteDBBookmark());  // made once the remote file exists
    EXPECT_TRUE(leftovers().empty());
}

// The remote folder is renamed away and back to make its bookmark fail and succeed. An attempt is
// made once per mount generation, so each further attempt in this test is preceded by
// mountGenerationDidChange. A failure keeps one activity on show, which goes away on success, on
// dismissal or with the index.
TEST_F(ContentIndexMirrorTest, TheRemoteCopyIsLookedForOncePerStateOfTheVolumes) {
    const std::string title = "Cache “Docs”: synced copy unavailable";
    makeFile(remote, 2, 1000);
    // Has to be made while the remote file still exists, that is, before the folder is renamed.
    const auto bookmark = platform::FileBookmark::create(URL::fileURL(remote.string(), false));
    ASSERT_TRUE(bookmark);
    fs::rename(remoteFolder, folder.path() / "Away");

    // Just the bookmark is passed, not the remote URL, so resolving it is the way to the file. The
    // local file does not exist yet and the constructor creates it empty.
    auto index = std::make_shared<ContentIndex>(local, std::nullopt, std::nullopt, std::nullopt, bookmark, std::nullopt);
    index->setDisplayName("Docs");
    index->resolveRemoteDBBookmark();
    EXPECT_FALSE(index->remoteDBFile());
    EXPECT_EQ(activitiesTitled(title), 1u);

    // Back, but no volume changed: not looked for again, and still one activity.
    fs::rename(folder.path() / "Away", remoteFolder);
    index->resolveRemoteDBBookmark();
    EXPECT_FALSE(index->remoteDBFile());
    EXPECT_EQ(activitiesTitled(title), 1u);

    // Resolves, then fetches the remote copy: the new empty local file must not
    // win because it is newer.
    ContentIndex::mountGenerationDidChange();
    index->mirrorIfNeeded(false);
    ASSERT_TRUE(index->remoteDBFile());
    // The resolved path is compared in canonical form, since the temporary folder may be reached
    // through a symbolic link.
    EXPECT_EQ(index->remoteDBFile()->path(), fs::canonical(remote).string());
    EXPECT_EQ(activitiesTitled(title), 0u);
    EXPECT_EQ(itemsIn(local), 2);

    // Dismissed by the user, the activity comes back at the next failure.
    index->setRemoteDBFile(std::nullopt);
    fs::rename(remoteFolder, folder.path() / "Away");
    // Without a new generation the next resolve would be skipped, as seen above, and no activity
    // would appear.
    ContentIndex::mountGenerationDidChange();
    index->resolveRemoteDBBookmark();
    ASSERT_EQ(activitiesTitled(title), 1u);
    for (const auto& item : ActivityController::shared().activityItems()) {
        if (item->displayTitle() == title) item->cancel();
    }
    EXPECT_EQ(activitiesTitled(title), 0u);
    ContentIndex::mountGenerationDidChange();
    index->resolveRemoteDBBookmark();
    EXPECT_EQ(activitiesTitled(title), 1u);

    // This is the last reference to the index, so reset destroys it while its activity is still
    // showing.
    index.reset();  // the index goes, and its activity with it
    EXPECT_EQ(activitiesTitled(title), 0u);
}

// The path stays the same but a different file now lies there, which makes the bookmark stale
// while it can still be resolved. Resolving must find the file and also put a fresh bookmark in
// place of the old one.
TEST_F(ContentIndexMirrorTest, AStaleRemoteBookmarkIsRenewed) {
    makeFile(remote, 2, 1000);
    const auto bookmark = platform::FileBookmark::create(URL::fileURL(remote.string(), false));
    // Replaced by a new file, as every copy to the remote place does.
    makeFile(remoteFolder / "new.qvcache", 3, 1000);
    fs::rename(remoteFolder / "new.qvcache", remote);

    ContentIndex index(local, std::nullopt, std::nullopt, std::nullopt, bookmark, std::nullopt);
    index.resolveRemoteDBBookmark();
    ASSERT_TRUE(index.remoteDBFile());
    ASSERT_TRUE(index.remoteDBBookmark());
    // A different value alone could still be a stale bookmark, so the new one is resolved again
    // below and must report that it is current.
    EXPECT_NE(*index.remoteDBBookmark(), *bookmark);
    const auto renewed = platform::FileBookmark::resolve(*index.remoteDBBookmark());
    ASSERT_TRUE(renewed);
    EXPECT_FALSE(renewed->isStale);
}
