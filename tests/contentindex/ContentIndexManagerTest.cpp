// The saved list of indexes: its stored form, loading without losing entries,
// the recovery of an index whose opening crashed, the older list, removal, and
// the naming of new local files.

#include "Corvix/contentindex/ContentIndexErrors.h"
#include "Corvix/contentindex/ContentIndexManager.h"
#include "Corvix/core/DiskInfo.h"
#include "Corvix/core/FSUtilities.h"
#include "Corvix/core/VolumeURLs.h"
#include "platform/foundation/FileBookmark.h"
#include "platform/foundation/NotificationCenter.h"
#include "tests/contentindex/ContentIndexTestSupport.h"

#include <cstring>
#include <fstream>

using namespace corvix;
using platform::Json;
using platform::URL;
using platform::UUID;
namespace fs = std::filesystem;

namespace {

// Fixture for tests that write the stored list by hand, build a manager over it and look at both
// sides afterwards: the indexes it offers and the list it leaves in the defaults. Index files go
// into the support folder of the base fixture, target folders into a temporary folder of their
// own.
class ContentIndexManagerTest : public ContentIndexTest {
protected:
    // The list is stored as one string of JSON text, not as a structured value, so a test can
    // compare the backup with it character for character.
    static void storeList(const Json& list) { defaults().set(ContentIndexManager::kSavedIndexInfoKey, list.dump()); }
    // With nothing stored this gives a null Json, whose size is 0, so a missing list fails a size
    // check instead of throwing from the parser. Its empty() is true for a missing list as well as
    // for an empty array.
    static Json storedList() {
        const auto text = defaults().stringForKey(ContentIndexManager::kSavedIndexInfoKey);
        return text ? Json::parse(*text) : Json();
    }
    // Builds an entry from the four fields that must be present for it to read. Pass a uuid when
    // the test needs the stored text to stay as written: an entry without one is given an id, and
    // the list is saved for it.
    Json entry(const std::string& name, std::optional<std::string> uuid = std::nullopt) const {
        Json object = {{"displayName", name}, {"localDBFilePath", (support / (name + ".qvcache")).string()},
                       {"updatesEvery", 500}, {"indexMode", 0}};
        if (uuid) object["uuidString"] = *uuid;
        return object;
    }
    // Creates the folder as well as naming it, since a new index needs a real target to take a
    // bookmark and a disk key from. The final true marks the URL as a directory.
    URL folderURL(const std::string& name) const { return URL::fileURL(folder.makeFolder(name).string(), true); }
    static std::vector<std::string> names(const ContentIndexManager& manager) {
        std::vector<std::string> list;
        for (const auto& index : manager.indexes()) list.push_back(index->displayName());
        return list;
    }
    // Opens the file through a throwaway index that knows nothing but the path, so the count comes
    // from the file itself. It shows that a file that was moved or left alone still holds its
    // content.
    static std::optional<std::int64_t> itemsIn(const fs::path& file) {
        return ContentIndex(file, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt)
            .documentInfo()
            .numberOfFSItems;
    }

    quorvel::testing::TemporaryDirectory folder;
};

}  // namespace

TEST_F(ContentIndexManagerTest, SavedEntriesKeepTheirLayoutAndReadBackAlike) {
    std::vector<std::shared_ptr<ContentIndex>> made;
    {
        ContentIndexManager manager;
        made.push_back(manager.newIndex(folderURL("Docs"), support / "Docs.qvcache", std::nullopt));
        made.push_back(manager.newIndex(folderURL("Photos"), support / "Photos.qvcache", std::nullopt));
        // The second index is moved off its initial name, period and mode, so that a field that
        // was not saved, or was read back as a default, shows up in the checks below.
        made[1]->setDisplayName("Pictures");
        made[1]->setUpdatesEvery(Preferences::CachingUpdatesTag::month);
        made[1]->changeMode(ContentIndexMode::textDocuments);
        manager.save();
    }

    const Json stored = storedList();
    ASSERT_EQ(stored.size(), 2u);
    std::vector<std::string> keys;
    for (const auto& [key, value] : stored[1].items()) keys.push_back(key);
    // The keys are expected in alphabetical order, as the Json object is walked, so this checks
    // which fields exist and not the order they were set in.
    EXPECT_EQ(keys, (std::vector<std::string>{"displayName", "indexMode", "localDBFilePath", "targetBookmark", "targetURL",
                                              "updatesEvery", "uuidString"}));  // no remote copy: no "remoteDBBookmark"
    EXPECT_EQ(stored[1]["displayName"], "Pictures");
    // Periods and modes are stored as plain numbers: 700 for month here and 1 for textDocuments
    // below. Renumbering either enum would change the meaning of lists already saved.
    EXPECT_EQ(stored[1]["updatesEvery"], 700);
    EXPECT_EQ(stored[1]["indexMode"], 1);
    EXPECT_EQ(stored[1]["localDBFilePath"], (support / "Photos.qvcache").string());
    EXPECT_EQ(stored[1]["targetURL"], made[1]->targetURL()->absoluteString());
    // The bookmark is raw bytes, which JSON cannot hold, so it is stored as base64 text and
    // decoded again for the comparison.
    EXPECT_EQ(platform::base64Decode(stored[1]["targetBookmark"].get<std::string>()), made[1]->targetBookmark());
    EXPECT_EQ(stored[1]["uuidString"], made[1]->id().uuidString());

    ContentIndexManager reloaded;
    const auto indexes = reloaded.indexes();
    ASSERT_EQ(indexes.size(), 2u);
    // The objects in made outlive the first manager through their shared pointers, so each
    // reloaded index is compared with the live original and not with the stored text.
    for (std::size_t i = 0; i < indexes.size(); ++i) {
        EXPECT_EQ(indexes[i]->id(), made[i]->id());
        EXPECT_EQ(indexes[i]->displayName(), made[i]->displayName());
        EXPECT_EQ(indexes[i]->updatesEvery(), made[i]->updatesEvery());
        EXPECT_EQ(indexes[i]->targetURL(), made[i]->targetURL());
        EXPECT_EQ(indexes[i]->targetBookmark(), made[i]->targetBookmark());
        EXPECT_EQ(indexes[i]->localDBFile(), made[i]->localDBFile());
    }
    EXPECT_EQ(indexes[1]->documentInfo().lastIndexMode, ContentIndexMode::textDocuments);
    // This compares pointers: the lookup hands out the very object in the list, not a second one
    // with the same id. An id that no index has gives null.
    EXPECT_EQ(reloaded.cacheWithID(made[0]->id()), indexes[0]);
    EXPECT_EQ(reloaded.cacheWithID(UUID()), nullptr);
}

TEST_F(ContentIndexManagerTest, AnEntryWithoutIdGetsOneStoredAtOnceAndAnUnknownPeriodReadsAsWeek) {
    const UUID second;
    Json first = entry("First");
    // 450 is no known period and falls back to week; 100 is the stored number of appRestart.
    // Having both in one list shows that the fallback does not touch a period that is known.
    first["updatesEvery"] = 450;
    Json other = entry("Second", second.uuidString());
    other["updatesEvery"] = 100;
    storeList(Json::array({first, other}));

    ContentIndexManager manager;
    const auto indexes = manager.indexes();
    ASSERT_EQ(indexes.size(), 2u);
    EXPECT_EQ(indexes[0]->updatesEvery(), Preferences::CachingUpdatesTag::week);
    EXPECT_EQ(indexes[1]->updatesEvery(), Preferences::CachingUpdatesTag::appRestart);
    EXPECT_EQ(indexes[1]->id(), second);
    // The test never calls save(), so the new id must have been stored by the manager itself.
    // Otherwise the index would get a different id at each launch.
    EXPECT_EQ(storedList()[0]["uuidString"], indexes[0]->id().uuidString());
    EXPECT_TRUE(shownErrors().empty());
}

// An entry that does not read is kept as stored; an index whose file holds a
// description that does not read is listed (its file is opened at its first
// use, not while the list loads) and keeps the mode of its entry.
TEST_F(ContentIndexManagerTest, EntriesThatDoNotReadAreKeptAsStoredAndTheRestStillLoads) {
    Json badMode = entry("Bad mode");
    // The modes in use are 0, 1 and 2, so 3 is out of range. This entry also has no id, and it
    // must not be given one, since it has to come back exactly as it was stored.
    badMode["indexMode"] = 3;
    Json noName = entry("No name");
    noName.erase("displayName");
    Json damagedFile = entry("Damaged", UUID().uuidString());
    damagedFile["indexMode"] = 1;
    {
        ContentIndex damaged(support / "Damaged.qvcache");
        // The store can be written while Opened is alive. The inner scope ends before a manager is
        // built, so the damaged description is in the file and this index has let go of it by
        // then.
        ContentIndex::Opened opened(damaged);
        damaged.store()->put(std::string("not json"), "D", "documentInfo");
    }
    const Json list = Json::array({entry("First", UUID().uuidString()), badMode, noName, damagedFile,
                                   entry("Last", UUID().uuidString())});
    storeList(list);
    const std::string storedText = *defaults().stringForKey(ContentIndexManager::kSavedIndexInfoKey);

    {
        ContentIndexManager manager;
        EXPECT_EQ(names(manager), (std::vector<std::string>{"First", "Damaged", "Last"}));
        // One error for each of the two entries that do not read. The damaged file adds none,
        // because nothing has opened it yet.
        EXPECT_EQ(shownErrors().size(), 2u);
        // Position 1 is counted among the indexes that loaded, so it is "Damaged" and not "Bad
        // mode". Asking for its description is the first use of the file; that text does not
        // parse, and the mode 1 of the entry stands in.
        EXPECT_EQ(manager.indexes()[1]->documentInfo().lastIndexMode, ContentIndexMode::textDocuments);
        manager.save();  // after any change: nothing stored may be lost
    }
    const Json stored = storedList();
    ASSERT_EQ(stored.size(), 5u);
    // Saving writes the loaded indexes first and the unread entries after them, each group in its
    // old order: First, Bad mode, No name, Damaged, Last becomes First, Damaged, Last, Bad mode,
    // No name.
    EXPECT_EQ(stored[0]["displayName"], "First");
    EXPECT_EQ(stored[1]["displayName"], "Damaged");
    EXPECT_EQ(stored[1]["uuidString"], damagedFile["uuidString"]);
    EXPECT_EQ(stored[2]["displayName"], "Last");
    EXPECT_EQ((std::vector<Json>{stored[3], stored[4]}), (std::vector<Json>{badMode, noName}));
    EXPECT_EQ(defaults().stringForKey(ContentIndexManager::kSavedIndexInfoBackupKey), storedText);

    ContentIndexManager reloaded;
    EXPECT_EQ(names(reloaded), (std::vector<std::string>{"First", "Damaged", "Last"}));
    EXPECT_EQ(reloaded.indexes()[0]->id().uuidString(), list[0]["uuidString"]);
}

// The list loads without opening the indexes' files; looking for the indexes
// of a folder opens only those that cover it, so an index of another folder,
// damaged here, is checked (and set aside) only at its own first use.
TEST_F(ContentIndexManagerTest, OnlyTheIndexesOfAFolderAreOpenedForIt) {
    const URL first = folderURL("First");
    const URL second = folderURL("Second");
    Json firstEntry = entry("First", UUID().uuidString());  // with ids: a list that needs no saving
    // The target in the entry is what lets the manager decide whether an index covers an item
    // without opening the index file.
    firstEntry["targetURL"] = first.absoluteString();
    Json secondEntry = entry("Second", UUID().uuidString());
    secondEntry["targetURL"] = second.absoluteString();
    std::ofstream(support / "Second.qvcache") << std::string(64 * 1024, 'x');
    storeList(Json::array({firstEntry, secondEntry}));

    ContentIndexManager manager;
    ASSERT_EQ(names(manager), (std::vector<std::string>{"First", "Second"}));
    const auto covering = manager.cachesForItem(URL::fileURL(folder.write("First/report.txt").string()));
    ASSERT_EQ(covering.size(), 1u);
    EXPECT_EQ(covering[0]->displayName(), "First");
    // This has to come before the description is asked for below: a missing .corrupt file is the
    // evidence that the second index was not opened.
    EXPECT_FALSE(fs::exists(support / "Second.qvcache.corrupt"));

    // First use of the damaged file: it is set aside under the .corrupt name, and the mode falls
    // back to the 0 of the entry, which is off.
    EXPECT_EQ(manager.indexes()[1]->documentInfo().lastIndexMode, ContentIndexMode::off);
    EXPECT_TRUE(fs::exists(support / "Second.qvcache.corrupt"));
}

TEST_F(ContentIndexManagerTest, AnUnreadableListStaysForTheBackup) {
    // Two ways of not reading: text that breaks off in the middle, and arrays nested so deep that
    // the list is refused although its brackets match. Either must end in one shown error and an
    // empty list, not in a crash.
    const std::string unreadable[] = {"[{\"displayName\":", "[" + quorvel::testing::nestedJsonArrays(20000) + "]"};
    for (const auto& text : unreadable) {
        // The shown errors add up over both rounds of the loop, so each round counts from its own
        // start.
        const std::size_t shown = shownErrors().size();
        defaults().set(ContentIndexManager::kSavedIndexInfoKey, text);
        ContentIndexManager manager;
        EXPECT_TRUE(manager.indexes().empty());
        EXPECT_EQ(shownErrors().size(), shown + 1);
        // Saving replaces the stored text with the manager's empty list, so the unreadable text
        // has to reach the backup key or it would be lost.
        manager.save();
        EXPECT_EQ(defaults().stringForKey(ContentIndexManager::kSavedIndexInfoBackupKey), text);
    }
}

TEST_F(ContentIndexManagerTest, AListThatCannotBeWrittenLeavesTheFileAsItWasAndAnnouncesNothing) {
    // One entry that does not read, so the first save also owes the backup.
    Json badMode = entry("Bad mode");
    badMode["indexMode"] = 3;
    storeList(Json::array({entry("First", UUID().uuidString()), badMode}));
    const std::string storedText = *defaults().stringForKey(ContentIndexManager::kSavedIndexInfoKey);
    const fs::path file = defaults().file();
    // Brings the file up to date with the settings in memory first. Without this, fileBefore might
    // lack the list, and the later comparison would prove nothing.
    ASSERT_TRUE(defaults().synchronize());
    const std::string fileBefore = quorvel::testing::readFile(file);

    ContentIndexManager manager;
    ASSERT_EQ(names(manager), (std::vector<std::string>{"First"}));
    const std::size_t loadErrors = shownErrors().size();
    int changes = 0;
    auto& center = platform::NotificationCenter::defaultCenter();
    platform::ObserverRegistration observer(
        center, center.addObserver(Preferences::DidChangeNotification, nullptr, nullptr, [&](const auto&) { ++changes; }));
    // Renaming alone neither saves nor announces anything: the counter is still 0 and the file
    // still unchanged after the failed save below.
    manager.indexes()[0]->setDisplayName("Renamed");
    {
        // The settings folder takes no new file, so the atomic write cannot happen.
        const quorvel::testing::ImmutableScope locked(file.parent_path());
        // Without the flag the folder stays writable and save() would succeed, so the test is
        // skipped instead of reporting a false failure.
        if (locked.error() != 0) {
            GTEST_SKIP() << "cannot set the immutable flag on " << file.parent_path() << " (" << std::strerror(locked.error())
                         << "): it needs root with CAP_LINUX_IMMUTABLE on a file system that keeps it";
        }
        EXPECT_FALSE(manager.save());
        EXPECT_EQ(changes, 0);
        EXPECT_EQ(quorvel::testing::readFile(file), fileBefore);
        ASSERT_EQ(shownErrors().size(), loadErrors + 1);
        EXPECT_EQ(shownErrors().back().code(), kCocoaFileWriteUnknownCode);
    }

    // Once the file can be written again, the next save stores the list and the backup it still owed.
    EXPECT_TRUE(manager.save());
    // Exactly one announcement for two calls of save(): the notification belongs to a list that
    // was really written.
    EXPECT_EQ(changes, 1);
    // A second UserDefaults over the same file reads what reached the disk, not what the first one
    // holds in memory.
    const platform::UserDefaults reread(file);
    EXPECT_EQ(reread.stringForKey(ContentIndexManager::kSavedIndexInfoBackupKey), storedText);
    const Json stored = Json::parse(reread.stringForKey(ContentIndexManager::kSavedIndexInfoKey).value_or("null"));
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0]["displayName"], "Renamed");
    EXPECT_EQ(stored[1], badMode);
}

TEST_F(ContentIndexManagerTest, AnIndexWhoseOpeningCrashedStartsAfreshWithItsFileMovedAside) {
    makeIndexFile(support / "Crashed.qvcache", 5);
    // An empty .opening file beside an index is the mark of an opening that began and never
    // finished. The .corrupt file made next takes the plain quarantine name, so the manager has to
    // find another.
    std::ofstream(support / "Crashed.qvcache.opening");
    std::ofstream(support / "Crashed.qvcache.corrupt") << "older";
    std::ofstream(support / "Missing.qvcache.opening");  // beside a file that is gone
    storeList(Json::array({entry("Crashed", UUID().uuidString()), entry("Missing", UUID().uuidString())}));

    int changes = 0;
    auto& center = platform::NotificationCenter::defaultCenter();
    platform::ObserverRegistration observer(
        center, center.addObserver(Preferences::DidChangeNotification, nullptr, nullptr, [&](const auto&) { ++changes; }));
    ContentIndexManager manager;
    EXPECT_EQ(names(manager), (std::vector<std::string>{"Crashed", "Missing"}));
    // The older quarantined file stays; this one takes a dated name beside it.
    EXPECT_EQ(quorvel::testing::readFile(support / "Crashed.qvcache.corrupt"), "older");
    std::vector<fs::path> dated;
    for (const auto& item : fs::directory_iterator(support)) {
        if (item.path().filename().string().starts_with("Crashed.qvcache.corrupt-")) dated.push_back(item.path());
    }
    ASSERT_EQ(dated.size(), 1u);
    // The five items are still there, so the old file was moved whole and not emptied or rebuilt.
    EXPECT_EQ(itemsIn(dated.front()), 5);
    EXPECT_FALSE(manager.indexes()[0]->documentInfo().numberOfFSItems);  // opened afresh
    // Both marks must go, also the one without an index file; a mark left behind would make the
    // next launch treat the index as crashed again.
    for (const char* name : {"Crashed.qvcache.opening", "Missing.qvcache.opening"}) EXPECT_FALSE(fs::exists(support / name));
    // Two entries were recovered, but the list is saved and announced once. The observer is
    // registered before the manager is built so that this save is counted.
    EXPECT_EQ(changes, 1);  // saved at once
}

TEST_F(ContentIndexManagerTest, FilesOutsideTheSupportFolderAreNeverMovedOrDeleted) {
    const fs::path elsewhere = folder.path() / "Elsewhere.qvcache";
    makeIndexFile(elsewhere, 7);
    std::ofstream(elsewhere.string() + ".opening");
    Json outside = entry("Elsewhere", UUID().uuidString());
    outside["localDBFilePath"] = elsewhere.string();
    storeList(Json::array({outside}));

    ContentIndexManager manager;
    ASSERT_EQ(manager.indexes().size(), 1u);
    // The .opening mark lies beside this file too, yet the file is opened where it is, with its 7
    // items, since it is not in the support folder.
    EXPECT_EQ(manager.indexes()[0]->documentInfo().numberOfFSItems, 7);
    manager.remove(manager.indexes()[0]);
    EXPECT_TRUE(manager.indexes().empty());
    EXPECT_EQ(itemsIn(elsewhere), 7);

    // A path that starts with the support folder but climbs out through ".." does not count as
    // inside it. The accepted x.qvcache does not exist on disk: the answer depends on the path
    // alone.
    EXPECT_FALSE(ContentIndexManager::isOwnIndexFile(support / ".." / "x.qvcache"));
    EXPECT_FALSE(ContentIndexManager::isOwnIndexFile(support / "x.txt"));
    EXPECT_TRUE(ContentIndexManager::isOwnIndexFile(support / "x.qvcache"));
}

TEST_F(ContentIndexManagerTest, RemovalDeletesTheLocalFileAfterAnyBuildOfIt) {
    ContentIndexManager manager;
    const auto kept = manager.newIndex(folderURL("Kept"), support / "Kept.qvcache", std::nullopt);
    const auto idle = manager.newIndex(folderURL("Idle"), support / "Idle.qvcache", std::nullopt);
    const auto building = manager.newIndex(folderURL("Busy"), support / "Busy.qvcache", std::nullopt);
    int rebuilds = 0;
    auto& center = platform::NotificationCenter::defaultCenter();
    platform::ObserverRegistration observer(center, center.addObserver(DiskInfoManager::kRebuildLocationPopupNotification,
                                                                       nullptr, nullptr, [&](const auto&) { ++rebuilds; }));

    manager.remove(idle);
    EXPECT_FALSE(fs::exists(idle->localDBFile()));

    Blocker buildRuns;
    // The blocker stands in for a running build and holds the build queue, so the test can look at
    // the file before the deletion gets its turn. Without it the check that the file still exists
    // would be a race.
    ContentIndex::indexBuildQueue().addOperation([&] { buildRuns.wait(); });
    ContentIndexTesting::setState(*building, ContentIndexLMDBState::building);
    manager.remove(building->id());
    EXPECT_TRUE(fs::exists(building->localDBFile()));  // the build still writes it
    // Removal also asks the build to cancel, so the deletion does not have to wait for a full run.
    EXPECT_TRUE(building->shouldCancel());
    buildRuns.unblock();
    ContentIndex::indexBuildQueue().waitUntilAllOperationsAreFinished();
    EXPECT_FALSE(fs::exists(building->localDBFile()));

    fs::remove(kept->localDBFile());
    manager.remove(kept);  // its file is gone already
    EXPECT_TRUE(manager.indexes().empty());
    // Each removal saves the list itself; save() is not called in this test.
    EXPECT_TRUE(storedList().empty());
    // The main queue is run before counting, so that notifications still waiting there arrive.
    // Three removals give three, also the one whose file was already gone.
    pumpMainQueue();
    EXPECT_EQ(rebuilds, 3);
}

TEST_F(ContentIndexManagerTest, TheOlderListIsMigratedOnceThereIsAList) {
    std::ofstream(support / "Old.fscache") << "old";
    const fs::path outside = folder.path() / "outside.fscache";
    std::ofstream(outside) << "not ours";
    // Only the file name, the root folder and the period differ between the entries; the remaining
    // fields are there so that the entry reads.
    auto oldEntry = [&](const std::string& file, const URL& root, int period) {
        return Json{{"id", "x"}, {"cacheFileName", file}, {"diskURL", "file:///"}, {"diskKey", "k"},
                    {"rootDirectory", root.absoluteString()}, {"contentIndex", true}, {"itemCount", 3},
                    {"updatesEvery", period}};
    };
    const URL docs = folderURL("Docs");
    const URL music = folderURL("Music");
    defaults().set(ContentIndexManager::kLegacyIndexesKey,
                   Json::array({oldEntry("Old.fscache", docs, 450), oldEntry("../" + outside.filename().string(), music, 300)}).dump());

    {
        ContentIndexManager withoutList;  // no list yet: the older one waits
        EXPECT_TRUE(withoutList.indexes().empty());
        EXPECT_TRUE(defaults().stringForKey(ContentIndexManager::kLegacyIndexesKey));
    }
    // An empty list is enough to let the migration run; what matters is that the key is present.
    storeList(Json::array());
    ContentIndexManager manager;
    const auto indexes = manager.indexes();
    ASSERT_EQ(indexes.size(), 2u);
    EXPECT_EQ(indexes[0]->targetURL(), docs);
    EXPECT_EQ(indexes[0]->updatesEvery(), Preferences::CachingUpdatesTag::defaultTiming);
    // The new file is named after the old cache file, not after the target folder. The true asks
    // for the plain name even if that file exists by now, so the expected path gets no number.
    EXPECT_EQ(indexes[0]->localDBFile(),
              ContentIndexManager::newLocalIndex(URL::fileURL((support / "Old.fscache").string(), false), true).path());
    EXPECT_EQ(indexes[1]->targetURL(), music);
    EXPECT_EQ(indexes[1]->updatesEvery(), Preferences::CachingUpdatesTag::twoDays);
    // The migrated entries are already stored, without a call of save(), by the time the older
    // list is gone; 300 is the stored number of twoDays.
    EXPECT_EQ(storedList()[1]["updatesEvery"], 300);
    EXPECT_FALSE(fs::exists(support / "Old.fscache"));
    EXPECT_TRUE(fs::exists(outside));  // a path, not a file name: left alone
    EXPECT_FALSE(defaults().stringForKey(ContentIndexManager::kLegacyIndexesKey));

    // An older list that does not read stays stored.
    defaults().set(ContentIndexManager::kLegacyIndexesKey, std::string("[{\"id\":1}]"));
    ContentIndexManager again;
    // The two indexes migrated before still load, so an older list that fails to read does not
    // spoil the current one.
    EXPECT_EQ(again.indexes().size(), 2u);
    EXPECT_TRUE(defaults().stringForKey(ContentIndexManager::kLegacyIndexesKey));
}

TEST_F(ContentIndexManagerTest, CoveringIndexesLieOnTheItemsDiskAndHoldItByWholeComponents) {
    ContentIndexManager manager;
    const auto docs = manager.newIndex(folderURL("Docs"), support / "Docs.qvcache", std::nullopt);
    // "Do" is the beginning of the text "Docs" but another folder, so comparing paths as plain
    // text would wrongly take it to cover Docs/a.txt.
    manager.newIndex(folderURL("Do"), support / "Do.qvcache", std::nullopt);
    // Same target as docs but a different disk key, so the disk is the one thing that can rule
    // this index out.
    manager.add(std::make_shared<ContentIndex>(UUID(), "Other disk", std::vector<URL>{*docs->targetURL()}, "another disk"));
    const auto file = folder.write("Docs/a.txt");

    const auto covering = manager.cachesForItem(URL::fileURL(file.string()));
    ASSERT_EQ(covering.size(), 1u);
    EXPECT_EQ(covering[0], docs);
    EXPECT_EQ(docs->diskKey(), FSUtilities::keyForDisk(*docs->targetURL()));
}

TEST_F(ContentIndexManagerTest, NamesComeFromTheTargetAndItsVolume) {
    const URL docs = folderURL("Documents");
    const URL old = folderURL("Project.old");
    const auto volume = volumeName(docs);
    // Gives the expected name: on a volume called Data, "Documents" becomes "Documents on Data".
    // The name stays bare when the volume has no name or the same one, which keeps the test
    // independent of the machine it runs on.
    auto on = [&](const std::string& name) { return volume && *volume != name ? name + " on " + *volume : name; };
    EXPECT_EQ(ContentIndexManager::suggestNiceName(docs), on("Documents"));
    EXPECT_EQ(ContentIndexManager::suggestNiceName(old), on("Project"));
    EXPECT_EQ(ContentIndexManager::suggestNiceName(URL::fileURL("/srv/Team Index.qvcache", false)), "Team Index");
    EXPECT_EQ(ContentIndexManager::suggestNiceName(URL::fileURL("/", true)), volumeName(URL::fileURL("/", true)).value_or("Boot Drive"));

    const struct {
        std::string name;
        std::string base;
    } bases[] = {
        {"Photos on Disk/2", "Photos on Disk-2"},
        {std::string("a\0b", 3), "a-b"},
        {"..hidden", "hidden"},
        {"..", "Index"},
        {"", "Index"},
        {"bad \xff byte", "bad \xEF\xBF\xBD byte"},
    };
    // A slash or a NUL byte becomes "-", leading dots are dropped, a name with nothing left
    // becomes "Index", and a byte that is not valid UTF-8 becomes the replacement character
    // U+FFFD. The NUL case passes its length, 3, because a plain literal would end at the NUL.
    for (const auto& test : bases) EXPECT_EQ(ContentIndexManager::safeFileBaseName(test.name), test.base) << test.name;
    std::string longName;
    // Each é takes two bytes in UTF-8, so the name is 300 bytes long. A cut inside a character
    // would leave an odd number of bytes.
    for (int i = 0; i < 150; ++i) longName += "é";
    const auto cut = ContentIndexManager::safeFileBaseName(longName);
    EXPECT_LE(cut.size(), ContentIndexManager::kMaxFileBaseBytes);
    EXPECT_EQ(cut, longName.substr(0, cut.size()));
    EXPECT_EQ(cut.size() % 2, 0u);  // whole characters only
}

TEST_F(ContentIndexManagerTest, ANewLocalFileTakesTheFirstFreeNameInTheSupportFolder) {
    const URL target = folderURL("Docs");
    const std::string base = ContentIndexManager::suggestNiceName(target);
    const auto first = ContentIndexManager::newLocalIndex(target, false);
    EXPECT_EQ(first.path(), (support / (base + ".qvcache")).string());
    // newLocalIndex picks a name without creating the file, so the test creates it to make that
    // name taken. The call with true then returns the plain name all the same.
    std::ofstream(first.path());
    EXPECT_EQ(ContentIndexManager::newLocalIndex(target, false).lastPathComponent(), base + "-1.qvcache");
    EXPECT_EQ(ContentIndexManager::newLocalIndex(target, true), first);

    // Creates -1 to -98, which with the plain name makes 99 taken names. The search gives up there
    // with an error instead of going on counting.
    for (int i = 1; i < 99; ++i) std::ofstream(support / (base + "-" + std::to_string(i) + ".qvcache"));
    try {
        ContentIndexManager::newLocalIndex(target, false);
        FAIL() << "all 99 names are taken";
    } catch (const Error& error) {
        EXPECT_EQ(error.code(), 17);
        EXPECT_EQ(error.domain(), "ContentIndexManager.newLocalIndex(target:testingDoNoIncrement:).61");
    }
}

TEST_F(ContentIndexManagerTest, SavedEntryFieldsAreCheckedWhenRead) {
    const Json minimal = {{"displayName", "A"}, {"localDBFilePath", "/x.qvcache"}, {"updatesEvery", 0}, {"indexMode", 2}};
    const auto info = SavedIndexInfo::fromJSON(minimal);
    EXPECT_EQ(info.indexMode, ContentIndexMode::ocrAndTextDocuments);
    EXPECT_FALSE(info.targetURL || info.targetBookmark || info.remoteDBBookmark || info.uuidString);
    // Optional fields that were absent are left out again when writing, not written as null, so an
    // entry read and stored keeps its exact form.
    EXPECT_EQ(info.toJSON(), minimal);

    const struct {
        const char* key;
        Json value;
    } bad[] = {{"indexMode", 3}, {"indexMode", "1"}, {"updatesEvery", 1.5}, {"displayName", 5},
               {"targetURL", 5}, {"targetURL", "no scheme"}, {"targetBookmark", "***"}, {"uuidString", 7}};
    for (const auto& test : bad) {
        Json object = minimal;
        object[test.key] = test.value;
        // Wrong types must surface as Error too, not as an exception of the JSON library: the
        // loader has to recognise a bad entry in order to keep it and go on with the rest.
        EXPECT_THROW(SavedIndexInfo::fromJSON(object), Error) << test.key << " " << test.value;
    }
    for (const char* key : {"displayName", "localDBFilePath", "updatesEvery", "indexMode"}) {
        Json object = minimal;
        object.erase(key);
        EXPECT_THROW(SavedIndexInfo::fromJSON(object), Error) << key;
    }
    Json full = minimal;
    full["remoteDBBookmark"] = platform::base64Encode(platform::Data{1, 2, 3});
    // The %20 must survive the round trip: decoding or encoding it twice would change the stored
    // URL.
    full["targetURL"] = "file:///home/me/My%20Docs/";
    EXPECT_EQ(SavedIndexInfo::fromJSON(full).remoteDBBookmark, (platform::Data{1, 2, 3}));
    EXPECT_EQ(SavedIndexInfo::fromJSON(full).toJSON(), full);
}

TEST_F(ContentIndexManagerTest, ShiftAtLaunchForgetsTheListOnlyWhenTheUserConfirms) {
    storeList(Json::array({entry("Kept", UUID().uuidString())}));
    const auto text = *defaults().stringForKey(ContentIndexManager::kSavedIndexInfoKey);
    prompts->alertAnswer = 0;  // "Keep Indexes"
    EXPECT_FALSE(ContentIndexManager::forgetStoredListIfConfirmed());
    EXPECT_EQ(defaults().stringForKey(ContentIndexManager::kSavedIndexInfoKey), text);

    prompts->alertAnswer = 1;
    EXPECT_TRUE(ContentIndexManager::forgetStoredListIfConfirmed());
    // One question per call, also for the one that was declined. This count is the baseline for
    // the last check, where a late request must not raise it.
    EXPECT_EQ(prompts->alerts.size(), 2u);
    EXPECT_TRUE(ContentIndexManager().indexes().empty());
    // Even a confirmed forgetting keeps the old text under the backup key.
    EXPECT_EQ(defaults().stringForKey(ContentIndexManager::kSavedIndexInfoBackupKey), text);

    // Once the list is in use (a search, the timer), a late request asks nothing.
    ContentIndexManager::shared();
    ContentIndexManager::startup(true);
    EXPECT_EQ(prompts->alerts.size(), 2u);
}
