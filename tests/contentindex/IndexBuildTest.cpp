// Builds of real folders: what the walk records and leaves out, a second build
// over an unchanged tree, changes on disk, the words of documents through the
// real text-extraction service, rebuilding from nothing, and pausing for searches.

#include "Corvix/contentindex/IndexBuildPause.h"
#include "tests/contentindex/IndexBuildSupport.h"
#include "tests/textextraction/Fixtures.h"

#include <unistd.h>

using namespace corvix;
using platform::URL;
using quorvel::testing::runMainUntil;
namespace fs = std::filesystem;

namespace {

using Paths = std::set<std::string>;

// Adding the comparison counts one for each match. The title is matched as text, so it has to
// follow the wording the build gives its activity; otherwise the count is 0 whatever is running.
std::size_t buildActivities(const std::string& displayName) {
    std::size_t count = 0;
    for (const auto& item : ActivityController::shared().activityItems()) {
        count += item->displayTitle() == "Caching \"" + displayName + "\"";
    }
    return count;
}

}  // namespace

TEST_F(IndexBuildTest, FirstBuildRecordsTheTreeAndLeavesOutWhatTheWalkMustNotEnter) {
    tree.write("a.txt", "a");
    tree.write("b.txt", "b");
    tree.write("sub/c.txt", "c");
    tree.write("sub/deeper/d.txt", "d");
    // This name and the next three cannot be stored as themselves: a colon, a line feed, a
    // carriage return and bytes that are not UTF-8. The walk drops them without an error being
    // shown.
    tree.write("bad:name.txt", "colon");
    tree.write("line\nbreak.txt", "line feed");
    tree.write("carriage\rreturn.txt", "carriage return");
    tree.write("\xff\xfe-latin1.txt", "no UTF-8 name");
    // A folder called Windows is recorded along with its files, but the folders inside it are not
    // entered: inner and x.txt are missing from the expected paths.
    tree.write("Windows/w.txt", "entered");
    tree.write("Windows/inner/x.txt", "below a Windows folder");
    // One link to a file and one to a folder, both pointing into the tree. Neither is recorded or
    // followed, so sub/c.txt does not turn up a second time under the link.
    fs::create_symlink(tree.path() / "a.txt", tree.path() / "link.txt");
    fs::create_directory_symlink(tree.path() / "sub", tree.path() / "linked folder");

    auto index = makeIndex();
    const auto before = platform::Date::now();
    build(index);

    EXPECT_EQ(recordPaths(*index), (Paths{"Windows", "Windows/w.txt", "a.txt", "b.txt", "sub", "sub/c.txt",
                                          "sub/deeper", "sub/deeper/d.txt"}));
    const auto stored = records(*index);
    std::set<std::uint32_t> ids;
    for (const auto& [path, item] : stored) ids.insert(item.fsid);
    // Eight records and ids 1 to 8 show that the entries left out used up no id. Id 0 stays free
    // for the target itself.
    EXPECT_EQ(ids, (std::set<std::uint32_t>{1, 2, 3, 4, 5, 6, 7, 8}));  // ids from 1, one per record
    EXPECT_EQ(storedCounter(*index), 8u);
    EXPECT_EQ(stored.at("sub").type, ContentIndex::FSItem::types::directory);
    EXPECT_EQ(stored.at("a.txt").size, 1);
    EXPECT_EQ(stored.at("a.txt").modificationDate,
              ContentIndex::FSItem::dateToInt32(modificationDate(tree.path() / "a.txt")));

    const auto info = index->documentInfo();
    EXPECT_EQ(info.numberOfFSItems, 5);  // the files only
    // One second of tolerance between the two clock readings.
    EXPECT_GE(info.lastUpdated.timeIntervalSince(before), -1.0);
    EXPECT_FALSE(info.isDirty);
    EXPECT_EQ(index->state(), ContentIndexLMDBState::none);
    // The build closes what it opened. A count left above 0 would mean the file is still held open
    // after the build.
    EXPECT_EQ(index->openCount(), 0);
    EXPECT_EQ(buildActivities(index->displayName()), 0u);
    EXPECT_TRUE(deadIDs(*index).empty());
    EXPECT_EQ(problemInIndexFile(index->localDBFile()), std::nullopt);
    EXPECT_TRUE(shownErrors().empty());

    // Found by URL: the target is the top of the index, read from nowhere.
    ContentIndex::Opened opened(*index);
    const auto top = index->findItem(targetURL());
    ASSERT_TRUE(top);
    // The target has id 0 and an empty name, which the record writer refuses, so this item cannot
    // come from a stored record.
    EXPECT_EQ(*top, (ContentIndex::FSItem{0, 0, ContentIndex::FSItem::types::directory, "", 0, 0, 1, 0}));
    EXPECT_EQ(index->findItem(URL::fileURL((tree.path() / "sub/deeper/d.txt").string(), false))->fsid,
              stored.at("sub/deeper/d.txt").fsid);
    EXPECT_FALSE(index->findItem(URL::fileURL((tree.path() / "sub/none.txt").string(), false)));
}

TEST_F(IndexBuildTest, PathPartsFollowWholeComponentsOfTheTarget) {
    auto index = makeIndex();
    const std::string target = tree.path().string();
    struct Case {
        std::string path;
        std::vector<std::string> parts;
    };
    // The target itself has no parts, with or without a trailing slash; anything below it gives
    // the components after the target.
    const Case cases[] = {
        {target, {}},
        {target + "/", {}},
        {target + "/a/b.txt", {"a", "b.txt"}},
    };
    for (const auto& c : cases) EXPECT_EQ(index->pathParts(URL::fileURL(c.path, false)), c.parts) << c.path;
    // A sibling whose name begins like the target is not inside it: its whole path counts.
    std::vector<std::string> whole;
    // Iterating an absolute path yields the root "/" as its first element, and pathParts does not
    // report that. For /tmp/t2/x the list is tmp, t2, x.
    for (const auto& part : fs::path(target + "2/x")) {
        if (part != "/") whole.push_back(part.string());
    }
    EXPECT_EQ(index->pathParts(URL::fileURL(target + "2/x", false)), whole);
}

TEST_F(IndexBuildTest, InsertMakesMissingFoldersAndNewRecordsNeedAnOpenIndex) {
    const auto file = tree.write("a/b/c.txt", "c");
    const auto url = URL::fileURL(file.string(), false);
    auto index = makeIndex();
    try {
        // A new record needs an id from the counter in the store, so without an open index this
        // throws. insert, called next in the same state, reports the failure as an empty result
        // instead.
        index->urlToFSItem(0, url);
        ADD_FAILURE() << "no error without an open index";
    } catch (const Error& error) {
        EXPECT_EQ(error.code(), -1);
        EXPECT_TRUE(error.domain().starts_with("ContentIndex.urlToFSItem(parentID:target:).")) << error.domain();
    }
    EXPECT_FALSE(index->insert(url));  // a folder above it would have to be made

    // From here on the index stays open until the end of the test, so ids can be given out.
    ContentIndex::Opened opened(*index);
    const auto item = index->insert(url);
    ASSERT_TRUE(item);
    // Folders are made from the top down, because a record names its parent by id: a gets 1, b
    // gets 2 and c.txt gets 3.
    EXPECT_EQ(item->fsid, 3u);  // a and b first, each with its own id
    const auto a = index->findItem(URL::fileURL((tree.path() / "a").string(), true));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->fsid, 1u);
    // A folder made only on the way to a file carries 0, the value for no date, and not the
    // folder's date on disk.
    EXPECT_EQ(a->modificationDate, 0);
    EXPECT_EQ(index->findItem(url), item);
    EXPECT_EQ(storedCounter(*index), 3u);

    // Dates compare as they are stored, rounded down: also before 2001.
    setModificationDate(file, platform::Date(-0.5));
    auto stored = *item;
    // Half a second before 2001 rounds down to -1. Cutting the fraction off would give 0, and the
    // file would then look changed in each later comparison.
    stored.modificationDate = -1;
    EXPECT_FALSE(ContentIndex::hasChanged(stored, url));
    stored.modificationDate = 0;
    EXPECT_TRUE(ContentIndex::hasChanged(stored, url));
    // A file that is no longer there counts as changed.
    EXPECT_TRUE(ContentIndex::hasChanged(stored, URL::fileURL((tree.path() / "gone.txt").string(), false)));
}

TEST_F(IndexBuildTest, SecondBuildOfAnUnchangedTreeReadsNoDocumentAndKeepsEveryRecord) {
    tree.write("notes.txt", "alpha beta alpha");
    tree.write("page.html", "<html><body><p>gamma <b>beta</b></p></body></html>");
    tree.write("sub/more.txt", "delta");
    auto index = makeIndex(ContentIndexMode::textDocuments);
    build(index);
    const auto first = records(*index);
    const auto counter = storedCounter(*index);
    // The counter belongs to the process and not to one index, so earlier tests may have raised
    // it. Only the difference across the second build means anything.
    const auto requests = ContentIndexBuildReaders::documentsReadInProcess();
    EXPECT_EQ(documentsFor(*index, "beta"), (Paths{"notes.txt", "page.html"}));
    EXPECT_EQ(documentsFor(*index, "delta"), (Paths{"sub/more.txt"}));

    build(index);
    EXPECT_EQ(ContentIndexBuildReaders::documentsReadInProcess(), requests);
    EXPECT_EQ(records(*index), first);
    // An unchanged counter shows that no id was handed out, not even one discarded again.
    EXPECT_EQ(storedCounter(*index), counter);
    EXPECT_TRUE(deadIDs(*index).empty());
    EXPECT_EQ(index->documentInfo().numberOfFSItems, 3);
    EXPECT_EQ(documentsFor(*index, "beta"), (Paths{"notes.txt", "page.html"}));
    EXPECT_TRUE(shownErrors().empty());
}

TEST_F(IndexBuildTest, ChangesOnDiskGiveNewIdsAndLeaveTheOldOnesDead) {
    tree.write("a.txt", "apple");
    tree.write("sub/c.txt", "cherry");
    tree.write("sub/deeper/d.txt", "date");
    tree.write("sub/deeper/e.txt", "elder");
    tree.write("turns.txt", "fig");
    auto index = makeIndex(ContentIndexMode::textDocuments);
    build(index);
    const auto first = records(*index);

    // Rewritten in place inside a subfolder whose own date stays as it was.
    const auto subDate = modificationDate(tree.path() / "sub");
    tree.write("sub/c.txt", "grape");
    // Stored dates are whole seconds, so a rewrite within the same second could leave the stored
    // date as it was. Five seconds make the change visible.
    touch(tree.path() / "sub/c.txt", 5);
    setModificationDate(tree.path() / "sub", subDate);
    // A rename keeps the contents and the date, but the index knows items by parent and name. The
    // old id therefore dies and the file is read again under a new one.
    fs::rename(tree.path() / "a.txt", tree.path() / "renamed.txt");
    fs::remove_all(tree.path() / "sub/deeper");
    fs::remove(tree.path() / "turns.txt");
    tree.write("turns.txt/inside.txt", "kiwi");  // a file became a folder
    build(index);

    const auto second = records(*index);
    EXPECT_EQ(recordPaths(*index), (Paths{"renamed.txt", "sub", "sub/c.txt", "turns.txt", "turns.txt/inside.txt"}));
    // The folder survives with its id although its contents changed, so records that name it as
    // parent stay valid.
    EXPECT_EQ(second.at("sub").fsid, first.at("sub").fsid);
    // New ids come from the running counter, above those of the first build, and do not fill the
    // gaps left by dead ones. Old postings under a dead id thus cannot be taken for those of a new
    // file.
    EXPECT_GT(second.at("sub/c.txt").fsid, first.at("sub/deeper/e.txt").fsid);
    EXPECT_EQ(second.at("turns.txt").type, ContentIndex::FSItem::types::directory);
    // Six of the first seven records are dead; sub is the one that lives on. A removed folder
    // takes everything below it along, and turns.txt is dead as a file although a folder now has
    // that name.
    EXPECT_EQ(deadIDs(*index), (std::set<std::uint32_t>{first.at("a.txt").fsid, first.at("sub/c.txt").fsid,
                                                        first.at("sub/deeper").fsid, first.at("sub/deeper/d.txt").fsid,
                                                        first.at("sub/deeper/e.txt").fsid, first.at("turns.txt").fsid}));
    EXPECT_EQ(documentsFor(*index, "grape"), (Paths{"sub/c.txt"}));
    EXPECT_EQ(documentsFor(*index, "apple"), (Paths{"renamed.txt"}));
    EXPECT_TRUE(documentsFor(*index, "cherry").empty());
    EXPECT_TRUE(documentsFor(*index, "date").empty());
    EXPECT_EQ(documentsFor(*index, "kiwi"), (Paths{"turns.txt/inside.txt"}));
    {
        ContentIndex::Opened opened(*index);
        // The list of children has lost both the old c.txt and the removed folder, and holds just
        // the new record.
        EXPECT_EQ(index->loadChildIds(first.at("sub").fsid), std::vector<std::uint32_t>{second.at("sub/c.txt").fsid});
    }
    EXPECT_EQ(problemInIndexFile(index->localDBFile()), std::nullopt);
}

TEST_F(IndexBuildTest, DocumentWordsComeFromTheServiceAndAnUnreadableDocumentEndsNothing) {
    tree.write("one.txt", "shared solo shared");
    tree.write("two.html", "<p>shared <i>markup</i></p>");
    textextraction::testing::writePDF(tree.path() / "three.pdf", {{{"portable shared"}, {}}});
    tree.write("broken.pdf", "%PDF-1.7 this is no PDF at all");
    // Contents that are no picture do no harm here, as the mode is textDocuments and not the one
    // with text recognition.
    tree.write("picture.png", "not even a picture");  // no importer without text recognition
    auto index = makeIndex(ContentIndexMode::textDocuments);
    build(index);

    EXPECT_EQ(documentsFor(*index, "shared"), (Paths{"one.txt", "three.pdf", "two.html"}));
    EXPECT_EQ(documentsFor(*index, "portable"), (Paths{"three.pdf"}));
    EXPECT_EQ(documentsFor(*index, "markup"), (Paths{"two.html"}));
    {
        // findExact works on the open store. records() opens the index a second time inside this
        // scope, so openings have to nest.
        ContentIndex::Opened opened(*index);
        auto shared = index->findExact("shared");
        ASSERT_TRUE(shared);
        // The counts of a document; a further document adds one to its count.
        const auto one = records(*index).at("one.txt").fsid;
        EXPECT_TRUE(shared->occurrences(one) == 2 || shared->occurrences(one) == 3);
    }
    // The broken document and the picture keep records without words; the build went on.
    const auto stored = records(*index);
    EXPECT_TRUE(stored.contains("broken.pdf"));
    EXPECT_TRUE(stored.contains("picture.png"));
    // Files without words count too: the number covers files recorded, not documents read.
    EXPECT_EQ(index->documentInfo().numberOfFSItems, 5);
    EXPECT_TRUE(shownErrors().empty());

    // Names only: no document is read.
    const auto requests = ContentIndexBuildReaders::documentsReadInProcess();
    // Written after the first index was built, so the second index alone has a record of it.
    tree.write("later.txt", "unread");
    // A second index of the same target needs a file of its own. Its mode is off, so the walk
    // records names and leaves the contents alone.
    auto namesOnly = makeIndex(ContentIndexMode::off, "Names.qvcache");
    build(namesOnly);
    EXPECT_EQ(ContentIndexBuildReaders::documentsReadInProcess(), requests);
    EXPECT_TRUE(recordPaths(*namesOnly).contains("later.txt"));
    EXPECT_TRUE(documentsFor(*namesOnly, "unread").empty());
}

TEST_F(IndexBuildTest, AnIndexMarkedForRebuildingStartsFromNothingInItsOpenFile) {
    tree.write("a.txt", "a");
    tree.write("b.txt", "b");
    auto index = makeIndex();
    build(index);
    {
        ContentIndex::Opened opened(*index);
        // An entry that belongs to no document. If it is gone after the next build, the store was
        // really emptied and not just brought up to date.
        index->store()->put(std::string("stale"), "W", "leftover");
    }
    fs::rename(tree.path() / "a.txt", tree.path() / "z.txt");

    // A search holds the file open meanwhile: it is emptied in place, not replaced.
    ContentIndex::Opened searching(*index);
    const auto store = index->store();
    // The mark makes the next build start over instead of comparing the records with the disk.
    index->setDirty();
    build(index);
    // The same store object as before, so the search that holds it can go on using it.
    EXPECT_EQ(index->store(), store);
    const auto stored = records(*index);
    EXPECT_EQ(recordPaths(*index), (Paths{"b.txt", "z.txt"}));
    // An ordinary update would have kept b.txt and given z.txt the id 3. A highest id of 2 shows
    // that the counter was reset together with the records.
    EXPECT_EQ(std::max(stored.at("b.txt").fsid, stored.at("z.txt").fsid), 2u);  // ids from 1 again
    EXPECT_EQ(storedCounter(*index), 2u);
    EXPECT_FALSE(index->store()->get<std::string>("W", "leftover"));
    EXPECT_FALSE(index->documentInfo().isDirty);
    // The description in the file is checked besides the one in memory. If the mark stayed in the
    // file, an index opened from it later would still count as due for rebuilding.
    const auto storedInfo = index->store()->get<std::string>("D", "documentInfo");
    ASSERT_TRUE(storedInfo);
    EXPECT_FALSE(ContentIndex::DocumentInfo::fromJSONText(*storedInfo).isDirty);
}

TEST_F(IndexBuildTest, AnEmptyListOfStartFoldersCompletesWithNoFiles) {
    auto index = makeIndex();
    // An empty list is not the same as no list: the helper replaces only a missing one with the
    // target folders. The result is a completed build with a count of 0, not an absent count.
    build(index, std::nullopt, std::vector<URL>{});
    EXPECT_EQ(index->documentInfo().numberOfFSItems, 0);
    EXPECT_TRUE(recordPaths(*index).empty());
    EXPECT_EQ(index->state(), ContentIndexLMDBState::none);
}

TEST_F(IndexBuildTest, TheBuildWaitsForSearchesAndStopsWhenCancelledWhilePaused) {
    for (int i = 0; i < 5; ++i) tree.write("f" + std::to_string(i) + "/x.txt", "x");
    // Declared outside the loop because the activity lambda refers to it and must look up the
    // index of the current round.
    std::shared_ptr<ContentIndex> index;
    auto activity = [&]() -> std::shared_ptr<ActivityItem> {
        for (const auto& item : ActivityController::shared().activityItems()) {
            // The activity names the index as its parent, which tells it apart from activities of
            // other indexes.
            if (item->parent() == index->id()) return item;
        }
        return nullptr;
    };
    struct Case {
        const char* name;
        bool cancel;
    };
    for (const Case c : {Case{"search ends", false}, Case{"cancelled while paused", true}}) {
        SCOPED_TRACE(c.name);
        index = makeIndex(ContentIndexMode::off, std::string(c.name) + ".qvcache");
        // Taken before the build is queued, so the build cannot run past the pause. The optional
        // allows the token to be given back early with reset().
        std::optional<IndexBuildPause::Token> search(IndexBuildPause::Reason::search);
        std::atomic<bool> done{false};
        ContentIndex::indexBuildQueue().addOperation([&] {
            index->build(index->targetFolders(), false, ContentIndexMode::off);
            done = true;
        });
        // Waiting for the note, and not just for the building state, makes sure the build has
        // actually reached the pause.
        ASSERT_TRUE(runMainUntil([&] {
            auto item = activity();
            return item && item->statusNote() == std::string(IndexBuildPause::kSearchNote);
        }));
        EXPECT_FALSE(done.load());
        EXPECT_EQ(index->state(), ContentIndexLMDBState::building);
        // Holds on to the item, whose note is checked again after the build has ended.
        const auto paused = activity();
        if (c.cancel) {
            // The search token is still held here, so the build can end only if its waiting also
            // notices the cancel.
            paused->cancel();  // the user's cancel button: the index is its target
        } else {
            search.reset();
        }
        ASSERT_TRUE(runMainUntil([&] { return done.load(); }));
        // done is set on the build queue. Pumping lets work still queued for the main thread run
        // before the state is checked.
        pumpMainQueue();
        EXPECT_EQ(paused->statusNote(), std::nullopt);
        EXPECT_EQ(index->state(), ContentIndexLMDBState::none);
        if (c.cancel) {
            EXPECT_TRUE(index->shouldCancel());
            EXPECT_TRUE(recordPaths(*index).empty());  // stopped before the first folder
        } else {
            // Five folders with one file in each give ten records.
            EXPECT_EQ(recordPaths(*index).size(), 10u);
        }
    }
}

TEST_F(IndexBuildTest, ACancelledBuildGivesBackTheRemoteCopy) {
    tree.write("a.txt", "a");
    tree.write("sub/b.txt", "b");
    quorvel::testing::TemporaryDirectory elsewhere;
    const auto remote = URL::fileURL((elsewhere.path() / "Tree.qvcache").string(), false);
    auto index = ContentIndex::newIndex(targetURL(), support / "Tree.qvcache", remote);
    // This completed build supplies the copy that the cancelled one falls back on later.
    build(index);  // completed: mirrored to the remote copy
    ASSERT_TRUE(fs::exists(remote.path()));
    const auto kept = recordPaths(*index);
    ASSERT_EQ(kept, (Paths{"a.txt", "sub", "sub/b.txt"}));

    // A rebuild from nothing empties the local file first; cancelled, it takes the copy back.
    index->setDirty();
    // The token holds the build at its pause. Without it, a tree this small could be finished
    // before the cancel arrives.
    std::optional<IndexBuildPause::Token> search(IndexBuildPause::Reason::search);
    std::atomic<bool> done{false};
    ContentIndex::indexBuildQueue().addOperation([&] {
        index->build(index->targetFolders(), false, ContentIndexMode::off);
        done = true;
    });
    // Cancelling waits until the build has started, so the cancel meets a running build and not
    // one still in the queue.
    ASSERT_TRUE(runMainUntil([&] { return index->state() == ContentIndexLMDBState::building; }));
    index->cancel();
    ASSERT_TRUE(runMainUntil([&] { return done.load(); }));
    search.reset();
    EXPECT_EQ(recordPaths(*index), kept);
    // The copy comes back with its date, so the local and the remote file agree in date as well as
    // in content.
    EXPECT_EQ(modificationDate(index->localDBFile()), modificationDate(remote.path()));
    EXPECT_EQ(problemInIndexFile(index->localDBFile()), std::nullopt);
    EXPECT_TRUE(shownErrors().empty());
}

TEST(IndexBuildNames, BadNamesKeepsOnlyNamesThatCanBeStoredAsThemselves) {
    struct Case {
        std::string name;
        bool kept;
    };
    const Case cases[] = {
        {"report.pdf", true},      {"Résumé 2024.txt", true}, {"a:b", false},
        {"line\nfeed", false},     {"carriage\rreturn", false}, {std::string("\xff\xfe", 2), false},
        {"Windows", true},
    };
    // The result is true for a name that is kept. Windows passes, as its special treatment lies in
    // the walk and not in the check of names.
    for (const auto& c : cases) EXPECT_EQ(ContentIndex::badNames(c.name), c.kept) << c.name;
}
