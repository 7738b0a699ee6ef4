// The index object: creation, its document information, the target and its
// bookmark, and the display helpers.

#include "Corvix/contentindex/ContentIndexManager.h"
#include "tests/contentindex/ContentIndexTestSupport.h"

#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <sys/stat.h>

using namespace corvix;
using platform::URL;
using platform::UUID;
namespace fs = std::filesystem;

namespace {

// The fixture supplies paths and raw reads, and the tests create the index objects. A typical test
// changes one object and then builds a second on the same local file, passing no target, remote or
// saved entry, so that what the second one reports must have come from the disk. localFile just
// names a path in the support folder; constructing an index on it creates the file if it is
// missing.
class ContentIndexObjectTest : public ContentIndexTest {
protected:
    fs::path localFile(const std::string& name = "Docs.qvcache") const { return support / name; }
    // Reads the raw record text from the store, past the object's copy in memory. Opened holds the
    // store open for the read and closes it on return. A record that does not exist reads as an
    // empty string, which a test uses to show that nothing was saved.
    static std::string storedDocumentInfo(ContentIndex& index) {
        ContentIndex::Opened opened(index);
        return index.store()->get<std::string>("D", "documentInfo").value_or("");
    }

    quorvel::testing::TemporaryDirectory folder;
};

SavedIndexInfo savedEntry(std::optional<std::string> uuid, std::int64_t updatesEvery) {
    SavedIndexInfo entry;
    entry.displayName = "Saved name";
    entry.updatesEvery = updatesEvery;
    entry.uuidString = std::move(uuid);
    return entry;
}

}  // namespace

TEST_F(ContentIndexObjectTest, CreationTakesIdNameAndPeriodFromTheSavedEntryElseFromItsFiles) {
    // One id serves the whole table: a valid saved entry must give it back, and an index without
    // one must get some other id.
    const UUID stored;
    const auto target = URL::fileURL(folder.makeFolder("Projects").string(), true);
    const auto remote = URL::fileURL((folder.path() / "Team Index.qvcache").string(), false);
    struct Case {
        const char* what;
        std::optional<URL> target;
        std::optional<URL> remote;
        std::optional<SavedIndexInfo> entry;
        // Empty means that the index makes its own id, which the loop can check just by its being
        // different from the stored one.
        std::optional<UUID> id;
        std::string displayName;
        Preferences::CachingUpdatesTag period;
    };
    // A period of 200 maps to day and 500 to week, while 450 matches neither and falls back to the
    // default timing. A malformed id costs the entry its id alone; its name and period still
    // apply. Without an entry the name comes from the target, else from the remote file without
    // its extension, so "Team Index.qvcache" gives "Team Index".
    const Case cases[] = {
        {"saved entry", target, std::nullopt, savedEntry(stored.uuidString(), 200), stored, "Saved name",
         Preferences::CachingUpdatesTag::day},
        {"unknown period", target, std::nullopt, savedEntry(stored.uuidString(), 450), stored, "Saved name",
         Preferences::CachingUpdatesTag::defaultTiming},
        {"malformed id", target, std::nullopt, savedEntry("not a uuid", 500), std::nullopt, "Saved name",
         Preferences::CachingUpdatesTag::week},
        {"target only", target, std::nullopt, std::nullopt, std::nullopt, ContentIndexManager::suggestNiceName(target),
         Preferences::CachingUpdatesTag::defaultTiming},
        {"remote only", std::nullopt, remote, std::nullopt, std::nullopt, "Team Index",
         Preferences::CachingUpdatesTag::defaultTiming},
        {"nothing", std::nullopt, std::nullopt, std::nullopt, std::nullopt, "", Preferences::CachingUpdatesTag::defaultTiming},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        // All cases share one local file, which exists from the second case on. Since "malformed
        // id" must not bring back the stored id after two cases that used it, the id cannot be
        // coming from that file.
        ContentIndex index(localFile(), test.target, std::nullopt, test.remote, std::nullopt, test.entry);
        if (test.id) EXPECT_EQ(index.id(), *test.id);
        else EXPECT_NE(index.id(), stored);
        EXPECT_EQ(index.displayName(), test.displayName);
        EXPECT_EQ(index.updatesEvery(), test.period);
        EXPECT_EQ(index.openCount(), 0);  // the document information was read and the file closed
    }

    // Equal ids are the same index, whichever objects hold them.
    const ContentIndex first(UUID(stored), "a", {}, "");
    const ContentIndex second(UUID(stored), "b", {}, "");
    // Compared through the base class, whose equality looks at the id and not at the names "a" and
    // "b". The hash has to agree with it, or equal indexes would land in different places of an
    // unordered container.
    EXPECT_TRUE(static_cast<const CacheVC_IndexInterface&>(first) == second);
    EXPECT_EQ(std::hash<CacheVC_IndexInterface>()(first), std::hash<CacheVC_IndexInterface>()(second));
}

TEST_F(ContentIndexObjectTest, AMissingLocalFileStartsEmptyAndPrivate) {
    ContentIndex index(localFile(), std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(fs::exists(localFile()));
    // The mask 0777 drops the file type bits from st_mode and leaves the permissions; 0600 lets
    // the owner read and write and gives others nothing.
    struct stat info {};
    ASSERT_EQ(::stat(localFile().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);  // it holds the names and words of the user's files
    EXPECT_EQ(index.documentInfo(), ContentIndex::DocumentInfo());
    // An index that was never updated carries the earliest date, so it compares as older than one
    // that was.
    EXPECT_EQ(index.documentInfo().lastUpdated, platform::Date::distantPast());
}

TEST_F(ContentIndexObjectTest, DocumentInformationIsStoredWithTheTargetAndReadBack) {
    const auto target = URL::fileURL(folder.makeFolder("Docs").string(), true);
    ContentIndex index(localFile(), target, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    // This is a copy. Changes to it reach the index through setDocumentInfo and the file through
    // saveDocumentInfo.
    auto info = index.documentInfo();
    info.numberOfFSItems = 42;
    index.setDocumentInfo(info);
    index.saveDocumentInfo();
    // Searches the stored JSON text itself, which pins the key and the absolute URL form in the
    // file. The target was never put into info by the test: saving takes it from the index.
    EXPECT_NE(storedDocumentInfo(index).find("\"suggestedTarget\":\"" + target.absoluteString() + "\""), std::string::npos);

    // Without a target the key is left out of the record altogether, not written with an empty
    // value.
    index.setTargetURL(std::nullopt);
    index.saveDocumentInfo();
    EXPECT_EQ(storedDocumentInfo(index).find("suggestedTarget"), std::string::npos);

    ContentIndex reread(localFile(), std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(reread.documentInfo().numberOfFSItems, 42);

    // A damaged record: the index cannot be made from the file, and a reload keeps what it had.
    {
        // The braces close the store again before the reload below. The text put there is valid
        // JSON but holds a single field, and loading refuses it.
        ContentIndex::Opened opened(reread);
        reread.store()->put(std::string("{\"lastUpdated\":0}"), "D", "documentInfo");
    }
    // The loaded values may replace the old ones only after the whole record has been read, or the
    // failed load would lose the 42.
    EXPECT_THROW(reread.loadDocumentInfo(), Error);
    EXPECT_EQ(reread.documentInfo().numberOfFSItems, 42);
    // A damaged record makes construction fail, unlike a missing file, which starts an empty
    // index. Starting empty here would hide the damage.
    EXPECT_THROW(ContentIndex(localFile(), std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt), Error);
}

TEST_F(ContentIndexObjectTest, ModeChangesAndTheRebuildMarkAreStored) {
    ContentIndex index(localFile(), std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    // A new index is in mode off, so this call must neither mark it for a rebuild nor write a
    // record; the empty string below means that no record exists.
    index.changeMode(ContentIndexMode::off);  // the current mode: nothing changes
    EXPECT_FALSE(index.documentInfo().isDirty);
    EXPECT_TRUE(storedDocumentInfo(index).empty());
    EXPECT_FALSE(index.hasTextContent());

    index.changeMode(ContentIndexMode::ocrAndTextDocuments);
    EXPECT_TRUE(index.hasTextContent());
    // The test never calls saveDocumentInfo, so the mode and the mark seen here were written by
    // changeMode itself.
    ContentIndex reread(localFile(), std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(reread.documentInfo().lastIndexMode, ContentIndexMode::ocrAndTextDocuments);
    EXPECT_TRUE(reread.documentInfo().isDirty);

    // A second file is needed because the first one is already marked, which would hide a setDirty
    // that stores nothing.
    ContentIndex other(localFile("Other.qvcache"), std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    other.setDirty();
    ContentIndex otherReread(localFile("Other.qvcache"), std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_TRUE(otherReread.documentInfo().isDirty);
}

TEST_F(ContentIndexObjectTest, ANewIndexBookmarksItsTargetOrLeavesNothingBehind) {
    const auto target = URL::fileURL(folder.makeFolder("Docs").string(), true);
    // Does more than the constructor: it bookmarks the target and saves it in the document
    // information, which the second object below reads back without being given a target.
    const auto index = ContentIndex::newIndex(target, localFile(), std::nullopt);
    EXPECT_TRUE(index->targetBookmark());
    ContentIndex reread(localFile(), std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(reread.documentInfo().suggestedTarget, target);

    // Moved away: the bookmark finds it again, at the first resolution only.
    fs::rename(target.path(), folder.path() / "Docs moved");
    // The target has been renamed to "Docs moved", and the bookmark leads to it under its new
    // name.
    index->resolveTargetBookmarkForSandbox(false);
    EXPECT_EQ(index->targetURL()->path(), (folder.path() / "Docs moved").string());
    fs::rename(folder.path() / "Docs moved", folder.path() / "Docs again");
    // After a second rename the index keeps "Docs moved", although that path is gone, which shows
    // that the bookmark was not resolved again.
    index->resolveTargetBookmarkForSandbox(true);
    EXPECT_EQ(index->targetURL()->lastPathComponent(), "Docs moved");

    const auto gone = URL::fileURL((folder.path() / "gone").string(), true);
    // The target does not exist, so no bookmark can be made and creation fails. The local index
    // file must be gone as well, or a later index on the same path would pick up the remains.
    EXPECT_THROW(ContentIndex::newIndex(gone, localFile("Gone.qvcache"), std::nullopt), Error);
    EXPECT_FALSE(fs::exists(localFile("Gone.qvcache")));
}

// Each case gives the index a target, with or without a bookmark, and scripts the user's answers.
// An alert may appear just when there is no bookmark and the target cannot be found.
TEST_F(ContentIndexObjectTest, TargetAccessAsksOnlyWhenTheTargetIsLost) {
    const auto present = URL::fileURL(folder.makeFolder("Present").string(), true);
    const auto chosen = URL::fileURL(folder.makeFolder("Chosen").string(), true);
    const auto lost = URL::fileURL((folder.path() / "Lost").string(), true);
    const auto missingChoice = URL::fileURL((folder.path() / "Not there").string(), true);
    struct Case {
        const char* what;
        std::optional<URL> target;
        bool bookmarked;
        // The position of the button pressed: 0 is "Choose..." and 1 is "Continue". folderChosen
        // is the answer to the folder panel that follows 0, and empty means that it was cancelled.
        std::optional<std::size_t> answer;
        std::optional<URL> folderChosen;
        bool succeeds;
        std::size_t alerts;
        std::optional<URL> targetAfter;
        bool bookmarkedAfter;
    };
    // A target that is present gets its bookmark without a question. Continuing and cancelling
    // both count as success and leave the target lost and without a bookmark. In the last case the
    // new choice is kept as the target although it cannot be bookmarked, and that is the one
    // outcome reported as an error.
    const Case cases[] = {
        {"bookmarked, even when gone", lost, true, std::nullopt, std::nullopt, true, 0, lost, true},
        {"present", present, false, std::nullopt, std::nullopt, true, 0, present, true},
        {"lost, continue without it", lost, false, 1, std::nullopt, true, 1, lost, false},
        {"lost, chosen again", lost, false, 0, chosen, true, 1, chosen, true},
        {"lost, choice cancelled", lost, false, 0, std::nullopt, true, 1, lost, false},
        {"lost, chose a folder that went away", lost, false, 0, missingChoice, false, 1, missingChoice, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        // The prompts object outlives each round, so its records are cleared to let the counts
        // below apply to one case.
        prompts->alerts.clear();
        prompts->folderChoices.clear();
        prompts->alertAnswer = test.answer;
        prompts->folderAnswer = test.folderChosen;
        const auto shownBefore = shownErrors().size();

        // The one byte was not made from the target, and that target is missing, yet the first
        // case must succeed without an alert: having a bookmark is enough here.
        ContentIndex index(localFile(), test.target, test.bookmarked ? std::optional<platform::Data>(platform::Data{1}) : std::nullopt,
                           std::nullopt, std::nullopt, std::nullopt);
        auto info = index.documentInfo();
        // The folder panel is expected to start at the suggested target, which is checked below
        // for the cases that open it.
        info.suggestedTarget = lost;
        index.setDocumentInfo(info);
        const auto failure = index.ensureTargetAccess();
        // The call returns the failure, so an empty result means success.
        EXPECT_EQ(!failure, test.succeeds);
        EXPECT_EQ(shownErrors().size() - shownBefore, test.succeeds ? 0u : 1u);
        // An assertion that stops the test, because alerts[0] is read further down.
        ASSERT_EQ(prompts->alerts.size(), test.alerts);
        EXPECT_EQ(index.targetURL(), test.targetAfter);
        EXPECT_EQ(index.targetBookmark().has_value(), test.bookmarkedAfter);
        if (test.alerts == 0) continue;
        EXPECT_EQ(prompts->alerts[0].messageText,
                  "Quorvel cannot locate the folder or disk this cache was created for. Please click “Choose...” to find it.");
        EXPECT_EQ(prompts->alerts[0].buttons, (std::vector<std::string>{"Choose...", "Continue"}));
        // An empty answer does not compare equal to 0, so this is entered just for "Choose...",
        // the button that opens the folder panel.
        if (test.answer == std::size_t{0}) {
            ASSERT_EQ(prompts->folderChoices.size(), 1u);
            EXPECT_EQ(prompts->folderChoices[0].directory, lost);
            EXPECT_EQ(prompts->folderChoices[0].prompt, "Choose");
        }
    }
}

TEST_F(ContentIndexObjectTest, DisplayHelpers) {
    const auto target = URL::fileURL(folder.makeFolder("Docs").string(), true);
    ContentIndex index(localFile(), target, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_GT(index.cacheSizeOnDisk(), 0);
    EXPECT_EQ(index.displayImage().fileIcon, target);
    fs::remove(localFile());
    // A missing file counts as size 0 and does not throw.
    EXPECT_EQ(index.cacheSizeOnDisk(), 0);
    index.setTargetURL(URL::fileURL((folder.path() / "gone").string(), true));
    // With the target gone there is no file to take an icon from, so a symbol is named instead.
    // The two are alternatives: fileIcon is empty whenever the symbol is used in this test.
    EXPECT_EQ(index.displayImage().symbolName, "externaldrive");
    EXPECT_FALSE(index.displayImage().fileIcon);
    EXPECT_FALSE(index.isTargetMounted());
    // The viewer shows the target's path as it is: "/Volumes" is a folder like any other here.
    index.setTargetURL(URL::fileURL("/Volumes/Backup/Docs", true));
    EXPECT_EQ(index.displayTargetLocationDescription(), "/Volumes/Backup/Docs");
    index.setTargetURL(std::nullopt);
    EXPECT_EQ(index.displayTargetLocationDescription(), "-");

    // The locale and the time zone are ICU defaults for the whole process, so both are saved here
    // and put back at the end; otherwise later tests would format dates differently. The zone is
    // set to UTC so that the day shown does not depend on the machine.
    const icu::Locale savedLocale = icu::Locale::getDefault();
    std::unique_ptr<icu::TimeZone> savedZone(icu::TimeZone::createDefault());
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("en_GB"), status);
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("UTC"));
    {
        // 2024-06-01 12:00 UTC.
        platform::ScopedManualClock clock(std::chrono::system_clock::time_point(std::chrono::seconds(1717243200)));
        // Changes the date of the last update and nothing else, then returns the menu text for it.
        auto updated = [&](double unixSeconds) {
            auto info = index.documentInfo();
            info.lastUpdated = platform::Date::fromUnixTime(unixSeconds);
            index.setDocumentInfo(info);
            return index.displayCacheInfoForLocationMenu();
        };
        // The date lies in the clock's year, 2024, so the year is dropped together with its
        // separator. 2021 is another year and is shown in full.
        EXPECT_EQ(updated(1709640000), "Cached 05/03");       // 2024-03-05
        EXPECT_EQ(updated(1614945600), "Cached 05/03/2021");  // 2021-03-05
        icu::Locale::setDefault(icu::Locale("en_US"), status);
        EXPECT_EQ(updated(1709640000), "Cached 3/5/24");  // a two-digit year stays
    }
    icu::Locale::setDefault(savedLocale, status);
    // adoptDefault takes ownership of the zone, so the smart pointer has to give it up, or it
    // would be freed twice.
    icu::TimeZone::adoptDefault(savedZone.release());
}
