#pragma once
// An index of a folder made by the test, builds run on the real build queue
// while the main queue is pumped, and what the file holds afterwards.

#include "Corvix/contentindex/ContentIndexManager.h"
#include "Corvix/contentindex/ContentIndexVerifier.h"
#include "Corvix/textextraction/WordsiftXPC.h"
#include "tests/contentindex/ContentIndexTestSupport.h"

#include <atomic>
#include <map>
#include <set>

namespace corvix {

class IndexBuildTest : public ContentIndexTest {
protected:
    void TearDown() override {
        // The shared list outlives the test when several run in one process.
        for (const auto& index : ContentIndexManager::shared().indexes()) ContentIndexManager::shared().remove(index);
        ContentIndex::indexBuildQueue().addOperation([] {})->waitUntilFinished();
        ContentIndexTest::TearDown();
    }

    platform::URL targetURL() const { return platform::URL::fileURL(tree.path().string(), true); }

    // A new index of the tree in the support folder, keeping `mode`.
    std::shared_ptr<ContentIndex> makeIndex(ContentIndexMode mode = ContentIndexMode::off,
                                            const std::string& fileName = "Tree.qvcache") {
        auto index = ContentIndex::newIndex(targetURL(), support / fileName, std::nullopt);
        index->changeMode(mode);
        return index;
    }

    // One build of the target on the build queue, as a refresh runs it.
    static void build(const std::shared_ptr<ContentIndex>& index, std::optional<ContentIndexMode> mode = std::nullopt,
                      std::optional<std::vector<platform::URL>> items = std::nullopt) {
        std::atomic<bool> done{false};
        const auto buildMode = mode.value_or(index->documentInfo().lastIndexMode);
        const auto startItems = items.value_or(index->targetFolders());
        ContentIndex::indexBuildQueue().addOperation([&] {
            index->build(startItems, false, buildMode);
            done = true;
        });
        ASSERT_TRUE(quorvel::testing::runMainUntil([&] { return done.load(); }, platform::Seconds(300)));
        pumpMainQueue();
    }

    // Every readable record by its path below the tree ("sub/c.txt").
    std::map<std::string, ContentIndex::FSItem> records(ContentIndex& index) const {
        ContentIndex::Opened opened(index);
        std::map<std::string, ContentIndex::FSItem> found;
        index.store()->keyValuesWith("F", 2500, [&](const std::string& key, const platform::Data& value) {
            if (key == std::string("F") + SimpleLMDB::kAutoIncrementKey) return;
            const auto item = ContentIndex::FSItem::fromData(value);
            if (!item) return;
            const auto path = index.pathFor(item->fsid);
            if (!path) return;
            found.emplace(std::filesystem::path(*path).lexically_relative(tree.path()).string(), *item);
        });
        return found;
    }
    std::set<std::string> recordPaths(ContentIndex& index) const {
        std::set<std::string> paths;
        for (const auto& [path, item] : records(index)) paths.insert(path);
        return paths;
    }

    // The documents holding `word`, as paths below the tree.
    std::set<std::string> documentsFor(ContentIndex& index, const std::string& word) const {
        ContentIndex::Opened opened(index);
        std::set<std::string> paths;
        for (const auto& path : index.findDocumentsForWord(word)) {
            paths.insert(std::filesystem::path(path).lexically_relative(tree.path()).string());
        }
        return paths;
    }

    static std::uint32_t storedCounter(ContentIndex& index) {
        ContentIndex::Opened opened(index);
        return index.store()->get<std::uint32_t>("F", SimpleLMDB::kAutoIncrementKey).value_or(0);
    }
    static std::set<std::uint32_t> deadIDs(ContentIndex& index) {
        ContentIndex::Opened opened(index);
        const auto ids = index.loadDeadIds();
        return {ids.begin(), ids.end()};
    }

    // Moves a file's modification date, as a rewrite a while later would.
    static void touch(const std::filesystem::path& file, double secondsLater) {
        setModificationDate(file, modificationDate(file).addingTimeInterval(secondsLater));
    }

    quorvel::testing::TemporaryDirectory tree;
};

}  // namespace corvix
