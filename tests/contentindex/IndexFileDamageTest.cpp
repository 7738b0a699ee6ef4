// Index files damaged behind the program's back: 400 KB of seeded bytes written
// over a real index at 4 MiB, and the same index cut to half its size. The
// check in a child tells them from the sound file, a damaged file is set aside
// before any reader maps it, and a content search over the folder still finds
// its answer by reading the files, then again once the index is rebuilt.

#include "Corvix/Language/QueryContainer.h"
#include "Corvix/contentindex/ContentIndexManager.h"
#include "Corvix/contentindex/IndexFileCheck.h"
#include "Corvix/contentindex/lmdb/FileHeader.h"
#include "Corvix/search/SearchLocation.h"
#include "Corvix/search/SearchManager.h"
#include "Corvix/search/SearchManagerDelegate.h"
#include "tests/contentindex/ContentIndexTestSupport.h"
#include "tests/support/DamagedFiles.h"
#include "tests/support/PathsOwner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace corvix {
namespace {

namespace fs = std::filesystem;
using quorvel::testing::TemporaryDirectory;
using Verdict = IndexFileCheck::Verdict;

constexpr std::uint64_t kDamageOffset = std::uint64_t(4) << 20;
constexpr std::uint64_t kDamageBytes = 400 * 1024;
constexpr std::uint32_t kDamageSeed = 29;

struct Damage {
    const char* name;
    std::function<void(const fs::path&)> apply;
};
const std::vector<Damage>& damages() {
    static const std::vector<Damage> all = {
        {"400 KB of seeded bytes at 4 MiB",
         [](const fs::path& file) {
             quorvel::testing::overwriteWithSeededBytes(file, kDamageOffset, kDamageBytes, kDamageSeed);
         }},
        {"cut to half its size", [](const fs::path& file) { quorvel::testing::truncateToHalf(file); }},
    };
    return all;
}

// Collects what a search delivers, as the window does.
using Collector = quorvel::testing::PathsOwner;

class IndexFileDamageTest : public ContentIndexTest {
protected:
    void SetUp() override {
        ContentIndexTest::SetUp();
        defaults().set("diskCatalogCaching", true);
    }
    void TearDown() override {
        for (const auto& index : ContentIndexManager::shared().indexes()) ContentIndexManager::shared().remove(index);
        ContentIndex::indexBuildQueue().addOperation([] {})->waitUntilFinished();
        ContentIndexTest::TearDown();
    }

    // The indexed folder, shared by the tests: in the build folder, since the
    // walk leaves the system's temporary folder alone.
    static const TemporaryDirectory& tree() {
        static const TemporaryDirectory folder(quorvel::testing::buildDirectory());
        return folder;
    }
    static platform::URL target() { return platform::URL::fileURL(tree().path().string(), true); }

    static void build(const std::shared_ptr<ContentIndex>& index) {
        std::atomic<bool> done{false};
        ContentIndex::indexBuildQueue().addOperation([&] {
            index->build(index->targetFolders(), false, ContentIndexMode::textDocuments);
            done = true;
        });
        ASSERT_TRUE(quorvel::testing::runMainUntil([&] { return done.load(); }, platform::Seconds(600)));
        pumpMainQueue();
    }

    // A real index of the tree built once by the real build and service, kept
    // aside; each test takes a copy.
    const fs::path& pristineIndex() {
        static const TemporaryDirectory kept;
        static const fs::path file = [this] {
            tree().write("report-a.txt", "The yearly total is 42.");
            tree().write("report-b.txt", "No sum at all.");
            tree().write("totals.txt", "total without the name");
            quorvel::testing::writeWordyFiles(tree().path() / "bulk", 32, 4000, 7);
            auto index = ContentIndex::newIndex(target(), support / "Built.qvcache", std::nullopt);
            index->changeMode(ContentIndexMode::textDocuments);
            build(index);
            const fs::path copy = kept.path() / "Built.qvcache";
            fs::copy_file(index->localDBFile(), copy);
            return copy;
        }();
        return file;
    }

    // A copy of the built index as the local file of a listed index.
    fs::path localCopy() {
        const fs::path local = support / "Tree.qvcache";
        fs::copy_file(pristineIndex(), local, fs::copy_options::overwrite_existing);
        return local;
    }

    // An index restored from its saved entry, as a start of the program makes it.
    std::shared_ptr<ContentIndex> restoredIndex(const fs::path& local) {
        SavedIndexInfo entry;
        entry.displayName = "Tree";
        entry.localDBFilePath = local.string();
        entry.updatesEvery = static_cast<std::int64_t>(Preferences::CachingUpdatesTag::week);
        entry.indexMode = ContentIndexMode::textDocuments;
        entry.targetURL = target();
        entry.uuidString = platform::UUID().uuidString();
        auto index = std::make_shared<ContentIndex>(local, target(), std::nullopt, std::nullopt, std::nullopt, entry);
        ContentIndexManager::shared().add(index);
        return index;
    }

    // The paths a full search of the tree delivers for `text`.
    static std::set<std::string> search(const std::string& text) {
        const QueryContainer query(text, SearchLocation(std::vector<platform::URL>{target()}), false);
        auto collector = std::make_shared<Collector>();
        auto manager = SearchManager::make(query, false, collector);
        manager->search();
        EXPECT_TRUE(quorvel::testing::runMainUntil([&] { return collector->finished; }, platform::Seconds(120)));
        pumpMainQueue();
        return collector->paths;
    }

    std::set<std::string> corruptFiles() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(support)) {
            const auto name = entry.path().filename().string();
            if (name.find(".corrupt") != std::string::npos) names.insert(name);
        }
        return names;
    }
    static std::string contents(const fs::path& file) { return quorvel::testing::readFile(file); }
};

TEST_F(IndexFileDamageTest, TheCheckInAChildTellsTheSoundFileFromTheDamagedOnes) {
    const fs::path sound = localCopy();
    ASSERT_GT(fs::file_size(sound), kDamageOffset + kDamageBytes) << "the damage must land on used pages";
    EXPECT_EQ(checkIndexFileInChild(sound).verdict, Verdict::sound);

    const fs::path file = support / "Damaged.qvcache";
    for (const auto& damage : damages()) {
        SCOPED_TRACE(damage.name);
        fs::copy_file(sound, file, fs::copy_options::overwrite_existing);
        damage.apply(file);
        const auto check = checkIndexFileInChild(file);
        EXPECT_EQ(check.verdict, Verdict::damaged) << check.description;
        EXPECT_FALSE(check.description.empty());
    }

    // Cut short (the last damage), the file is refused in this process before
    // LMDB maps it.
    std::string problem;
    bool unreadable = true;
    EXPECT_FALSE(lmdb::readFileHeader(file.string(), problem, unreadable));
    EXPECT_FALSE(unreadable);
    EXPECT_NE(problem.find("its header names"), std::string::npos) << problem;
    try {
        lmdb::Environment::open(file.string(), lmdb::Environment::Flags::readOnly | lmdb::Environment::Flags::noLock |
                                                   lmdb::Environment::Flags::noSubDir);
        ADD_FAILURE() << "a file shorter than its header says was opened";
    } catch (const lmdb::LMDBError& error) {
        EXPECT_EQ(error.kind(), lmdb::LMDBError::Kind::corrupted);
    }

    // No verdict without a checker, nor for a file that cannot be opened.
    EXPECT_EQ(checkIndexFileInChild(sound, (support / "no-checker").string()).verdict, Verdict::notChecked);
    EXPECT_EQ(checkIndexFileInChild(support / "missing.qvcache").verdict, Verdict::notChecked);
}

// "Before its first use": the index of a saved entry opens its file at its first
// use (here, its description), and checks it before anything of it is read.
TEST_F(IndexFileDamageTest, ADamagedFileIsSetAsideBeforeItsFirstUseAndTheSearchReadsTheFiles) {
    const std::set<std::string> answer{(tree().path() / "report-a.txt").string()};
    for (std::size_t round = 0; round < damages().size(); ++round) {
        const auto& damage = damages()[round];
        SCOPED_TRACE(damage.name);
        const fs::path local = localCopy();
        damage.apply(local);
        const std::string damaged = contents(local);

        const auto index = restoredIndex(local);
        EXPECT_EQ(corruptFiles().size(), round);  // the list is loaded without opening the file
        const auto mode = index->documentInfo().lastIndexMode;
        // Moved aside whole, beside any file moved aside before it, never over one.
        const auto aside = corruptFiles();
        ASSERT_EQ(aside.size(), round + 1);
        const fs::path newest = support / *aside.rbegin();  // the dated name sorts after the plain one
        EXPECT_EQ(contents(newest), damaged);
        EXPECT_EQ(aside.count("Tree.qvcache.corrupt"), 1u);
        // Started anew, as without a file, keeping the mode the user chose.
        EXPECT_EQ(mode, ContentIndexMode::textDocuments);
        EXPECT_EQ(index->documentInfo().lastUpdated, platform::Date::distantPast());
        EXPECT_FALSE(index->documentInfo().numberOfFSItems);

        EXPECT_EQ(search("report : content total"), answer);
        // The search found the index due and rebuilt it from the folder.
        ASSERT_TRUE(quorvel::testing::runMainUntil(
            [&] { return index->state() == ContentIndexLMDBState::none; }, platform::Seconds(600)));
        pumpMainQueue();
        EXPECT_TRUE(index->documentInfo().numberOfFSItems);
        {
            ContentIndex::Opened opened(*index);
            const auto hits = index->searchContent({"total"}, {}, true, false);
            EXPECT_TRUE(hits.contains((tree().path() / "report-a.txt").string()));
        }
        EXPECT_EQ(search("report : content total"), answer);
        EXPECT_EQ(corruptFiles().size(), round + 1);
        ContentIndexManager::shared().remove(index);
        ContentIndex::indexBuildQueue().addOperation([] {})->waitUntilFinished();
    }
}

// A file that changes while the program is not looking (the program uses it,
// closes it cleanly, then something else writes to it) is read through again at
// its next open. A mark that does not tell the truth does not spare a short file
// either: it is refused before it is mapped.
TEST_F(IndexFileDamageTest, AFileChangedAfterACleanCloseIsCheckedAgainAtItsNextOpen) {
    const std::set<std::string> answer{(tree().path() / "report-a.txt").string()};
    const fs::path local = localCopy();
    const auto index = restoredIndex(local);
    EXPECT_EQ(index->documentInfo().lastIndexMode, ContentIndexMode::textDocuments);  // its first use
    EXPECT_TRUE(corruptFiles().empty());
    ASSERT_TRUE(IndexFileState::of(local));
    EXPECT_TRUE(cleanMarkMatches(local, *IndexFileState::of(local)));
    {
        ContentIndex::Opened opened(*index);
        EXPECT_FALSE(fs::exists(cleanMarkPath(local)));  // a run that ends now leaves no mark
    }
    EXPECT_TRUE(cleanMarkMatches(local, *IndexFileState::of(local)));

    damages()[0].apply(local);
    EXPECT_FALSE(cleanMarkMatches(local, *IndexFileState::of(local)));
    EXPECT_EQ(search("report : content total"), answer);
    EXPECT_EQ(corruptFiles(), std::set<std::string>{"Tree.qvcache.corrupt"});
    ASSERT_TRUE(quorvel::testing::runMainUntil([&] { return index->state() == ContentIndexLMDBState::none; },
                                               platform::Seconds(600)));
    pumpMainQueue();
    ContentIndexManager::shared().remove(index);
    ContentIndex::indexBuildQueue().addOperation([] {})->waitUntilFinished();
    EXPECT_FALSE(fs::exists(local));
    EXPECT_FALSE(fs::exists(cleanMarkPath(local)));  // removed with its file

    // Cut short with a mark that names its new state: no check runs, and the
    // header refuses the file before LMDB maps it.
    const fs::path shortened = localCopy();
    damages()[1].apply(shortened);
    writeCleanMark(shortened, *IndexFileState::of(shortened));
    const auto restored = restoredIndex(shortened);
    EXPECT_EQ(restored->documentInfo().lastIndexMode, ContentIndexMode::textDocuments);
    EXPECT_EQ(corruptFiles().size(), 2u);
}

// A program that only searches opens its indexes for reading: the file and its
// clean mark stay byte for byte as they were (so the next program to open it
// needs no check), a write is refused, a search still finds its answer, and the
// search lets go of the index as it ends. A file without its mark is checked
// and marked as it opens, since such a program may end before it closes it.
TEST_F(IndexFileDamageTest, AnIndexOpenedForReadingOnlyIsLeftAsItWasAndStillAnswers) {
    const std::set<std::string> answer{(tree().path() / "report-a.txt").string()};
    const fs::path local = localCopy();
    const auto index = restoredIndex(local);
    EXPECT_EQ(index->documentInfo().lastIndexMode, ContentIndexMode::textDocuments);  // opened and closed
    ASSERT_TRUE(IndexFileState::of(local));
    ASSERT_TRUE(cleanMarkMatches(local, *IndexFileState::of(local)));
    const std::string bytes = contents(local);
    const std::string mark = contents(cleanMarkPath(local));

    ContentIndex::setOpensForReadingOnly(true);
    struct Restore {
        ~Restore() { ContentIndex::setOpensForReadingOnly(false); }
    } restore;
    {
        ContentIndex::Opened opened(*index);
        EXPECT_TRUE(cleanMarkMatches(local, *IndexFileState::of(local)));
        EXPECT_THROW(index->saveDocumentInfo(), std::exception);
    }
    EXPECT_EQ(search("report : content total"), answer);
    EXPECT_EQ(search(": content yearly"), answer);
    EXPECT_TRUE(quorvel::testing::runMainUntil([&] { return index->openCount() == 0; }));
    EXPECT_EQ(contents(local), bytes);
    EXPECT_EQ(contents(cleanMarkPath(local)), mark);

    fs::remove(cleanMarkPath(local));
    {
        ContentIndex::Opened opened(*index);
        EXPECT_TRUE(cleanMarkMatches(local, *IndexFileState::of(local)));
    }
    EXPECT_EQ(contents(local), bytes);

    // An index whose file is not written yet cannot be read, and is no damage.
    const fs::path unbuiltFile = support / "Unbuilt.qvcache";
    std::ofstream(unbuiltFile).close();
    const auto unbuilt = restoredIndex(unbuiltFile);
    EXPECT_THROW({ ContentIndex::Opened opened(*unbuilt); }, std::exception);
    EXPECT_EQ(fs::file_size(unbuiltFile), 0u);
    EXPECT_TRUE(corruptFiles().empty());
}

// The stores a program hands over as it closes them, for its end to unmap.
std::mutex keptStoresLock;
std::vector<std::shared_ptr<const void>> keptStores;
void keepStore(std::shared_ptr<const void> store) {
    const std::lock_guard hold(keptStoresLock);
    keptStores.push_back(std::move(store));
}

// A program that only searches and ends soon after keeps its stores mapped:
// the last close hands the store over instead of unmapping it. The index is
// still closed (no store, count 0), what was handed over still reads, each
// later search opens the file anew beside the kept mappings and answers as
// before, and the file and its clean mark stay as they were.
TEST_F(IndexFileDamageTest, AStoreKeptAtItsCloseStillReadsAndTheIndexOpensAgain) {
    const std::set<std::string> answer{(tree().path() / "report-a.txt").string()};
    const fs::path local = localCopy();
    const auto index = restoredIndex(local);
    EXPECT_EQ(index->documentInfo().lastIndexMode, ContentIndexMode::textDocuments);  // opened and closed: marked
    const std::string bytes = contents(local);
    const std::string mark = contents(cleanMarkPath(local));
    ASSERT_FALSE(mark.empty());

    ContentIndex::setOpensForReadingOnly(true);
    ContentIndex::setClosedStoreKeeper(&keepStore);
    struct Restore {
        ~Restore() {
            ContentIndex::setClosedStoreKeeper(nullptr);
            ContentIndex::setOpensForReadingOnly(false);
            const std::lock_guard hold(keptStoresLock);
            keptStores.clear();
        }
    } restore;
    for (std::size_t round = 1; round <= 3; ++round) {
        EXPECT_EQ(search("report-a"), answer);  // the walk takes the folders' listings from the index
        EXPECT_EQ(search("report : content total"), answer);
        EXPECT_TRUE(quorvel::testing::runMainUntil([&] { return index->openCount() == 0; }));
        EXPECT_EQ(index->store(), nullptr);
        const std::lock_guard hold(keptStoresLock);
        EXPECT_GE(keptStores.size(), 2 * round);
    }
    const std::lock_guard hold(keptStoresLock);
    for (const auto& kept : keptStores) {
        const auto store = std::const_pointer_cast<SimpleLMDB>(std::static_pointer_cast<const SimpleLMDB>(kept));
        ASSERT_TRUE(store->isOpen());
        const auto info = store->get<platform::Data>(ContentIndex::kDocumentInfoGroup, ContentIndex::kDocumentInfoKey);
        ASSERT_TRUE(info);
        EXPECT_FALSE(info->empty());
    }
    EXPECT_EQ(contents(local), bytes);
    EXPECT_EQ(contents(cleanMarkPath(local)), mark);
}

// A damaged file the program may not move (it lies outside the support folder)
// is refused for the rest of the run, without a second check.
TEST_F(IndexFileDamageTest, ADamagedFileElsewhereIsRefusedAndLeftWhereItIs) {
    const TemporaryDirectory elsewhere;
    const fs::path file = elsewhere.path() / "Elsewhere.qvcache";
    fs::copy_file(pristineIndex(), file);
    damages()[1].apply(file);
    const std::string damaged = contents(file);
    ContentIndex index(file, target());
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            index.open();
            ADD_FAILURE() << "a damaged file was opened";
            index.close();
        } catch (const lmdb::LMDBError& error) {
            EXPECT_EQ(error.kind(), lmdb::LMDBError::Kind::corrupted);
            if (attempt == 1) {
                EXPECT_NE(std::string(error.what()).find("refused earlier"), std::string::npos);
            }
        }
    }
    EXPECT_EQ(contents(file), damaged);
    EXPECT_FALSE(fs::exists(file.string() + ".corrupt"));
    EXPECT_FALSE(fs::exists(cleanMarkPath(file)));
}

}  // namespace
}  // namespace corvix
