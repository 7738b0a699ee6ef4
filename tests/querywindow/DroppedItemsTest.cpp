// Files and folders dropped on a search window: which folders it then searches,
// which folder it would list and which file it would select, and which drops
// it refuses.

#include "Corvix/querywindow/DroppedItems.h"
#include "Corvix/querywindow/LiveDirectory.h"
#include "Corvix/querywindow/QueryWindowContentView.h"
#include "tests/querywindow/QueryWindowTestSupport.h"
#include "tests/support/UiTestSupport.h"

#include <QCoreApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::testing {
namespace {

namespace DroppedItems = corvix::DroppedItems;

// Builds a small real tree inside the fixture's folder and checks dropped items at two levels. The
// first test hands URLs straight to the DroppedItems functions and compares their answers with a
// table. The other two send the content view a drag-enter and a drop event, then read the outcome
// from the location popup, the node model and the selection. The window reacts partly through
// later events, so those tests pump or wait on a condition before they read its state.
class DroppedItemsTree : public QueryWindowFixture {
protected:
    void SetUp() override {
        QueryWindowFixture::SetUp();
        root = folder->path();
        std::filesystem::create_directories(root / "docs");
        std::filesystem::create_directories(root / "pics");
        // A real directory with a dot in its name: the table expects it to be searched and listed
        // itself, as docs is, not replaced by the folder it lies in.
        std::filesystem::create_directories(root / "Tool.app" / "Contents");
        // std::ofstream makes no parent folders and fails silently, so the folders above have to
        // exist first.
        for (const auto* file : {"docs/a.txt", "docs/b.txt", "pics/c.png"}) std::ofstream(root / file) << "x";
        // The link lies in the root while its target lies in docs, so the "link-to-a" case can
        // tell the folder of the link from the folder of the target.
        std::filesystem::create_symlink(root / "docs" / "a.txt", root / "link-to-a");
    }
    platform::URL url(const std::string& relative) const { return platform::URL::fileURL((root / relative).string()); }
    std::string path(const std::string& relative) const { return (root / relative).string(); }

    std::filesystem::path root;
};

TEST_F(DroppedItemsTree, EachDropGivesItsFoldersListingAndFile) {
    struct Case {
        // Names relative to the root, in the order they are dropped; the expected locations are
        // compared in order too.
        std::vector<std::string> dropped;
        std::vector<std::string> locations;
        // The loop tests only whether this is set; the path itself is checked against the first
        // expected location.
        std::optional<std::string> target;
        // In the table this is set only for a drop of one file. Two files of one folder share its
        // listing, but neither is singled out.
        std::optional<std::string> reveal;
    };
    // Items are reduced to folders without repeats: docs/a.txt and docs/b.txt both give docs, so
    // one location is left and it can be listed. pics/c.png and docs/a.txt give pics and docs, in
    // drop order rather than by name, and with two locations there is neither a listing nor a file
    // to select.
    const Case cases[] = {
        {{"docs/a.txt"}, {"docs"}, "docs", "docs/a.txt"},
        {{"docs"}, {"docs"}, "docs", std::nullopt},
        {{"docs/a.txt", "docs/b.txt"}, {"docs"}, "docs", std::nullopt},
        {{"docs/a.txt", "docs"}, {"docs"}, "docs", std::nullopt},
        {{"pics/c.png", "docs/a.txt"}, {"pics", "docs"}, std::nullopt, std::nullopt},
        {{"Tool.app"}, {"Tool.app"}, "Tool.app", std::nullopt},
        {{"gone"}, {"gone"}, "gone", std::nullopt},
        // A link to a file is a file; it stands for the folder it lies in.
        {{"link-to-a"}, {""}, "", "link-to-a"},
        {{}, {}, std::nullopt, std::nullopt},
    };
    for (const auto& testCase : cases) {
        std::vector<platform::URL> items;
        for (const auto& item : testCase.dropped) items.push_back(url(item));
        // The empty drop has no front() to name the case by, so it gets a fixed label.
        const auto label = testCase.dropped.empty() ? std::string("empty") : testCase.dropped.front();
        std::vector<std::string> locations;
        for (const auto& location : DroppedItems::searchLocations(items)) locations.push_back(location.path());
        std::vector<std::string> expected;
        for (const auto& location : testCase.locations) expected.push_back(path(location));
        // path("") ends in "/": compare the folder itself.
        for (auto& location : expected) {
            // Turns "<root>/" into "<root>"; the size test keeps a bare "/" from becoming an empty
            // string.
            if (location.size() > 1 && location.back() == '/') location.pop_back();
        }
        EXPECT_EQ(locations, expected) << label;
        const auto target = DroppedItems::liveDirectoryTarget(items);
        EXPECT_EQ(target.has_value(), testCase.target.has_value()) << label;
        // The check above does not end the test on a mismatch, so both sides are tested again
        // here. That also keeps front() off the empty list of the empty drop.
        if (target && testCase.target) {
            EXPECT_EQ(target->path(), expected.front()) << label;
        }
        const auto reveal = DroppedItems::fileToReveal(items);
        // Both sides become an optional string, so a missing file, an unexpected one and a wrong
        // path all fail in this one comparison.
        EXPECT_EQ(reveal ? std::optional(reveal->path()) : std::nullopt,
                  testCase.reveal ? std::optional(path(*testCase.reveal)) : std::nullopt)
            << label;
    }
}

TEST_F(DroppedItemsTree, TheWindowTakesLocalFilesFromElsewhereOnly) {
    auto* view = content().loadView();
    auto* popup = content().searchLocationVC();
    // Plays a whole drag and answers whether the view took it. If the enter event is refused, or
    // is accepted with an action other than link, the answer is false and no drop is sent.
    const auto send = [view](const QList<QUrl>& urls) {
        // The events hold only a pointer to this data, so it has to outlive both sendEvent calls.
        QMimeData data;
        data.setUrls(urls);
        const QPoint inside(10, 10);
        QDragEnterEvent enter(inside, Qt::LinkAction | Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view, &enter);
        if (!enter.isAccepted() || enter.dropAction() != Qt::LinkAction) return false;
        QDropEvent drop(inside, Qt::LinkAction | Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view, &drop);
        return drop.isAccepted();
    };
    // Read before the web link is dropped, as the refused drop must leave the popup's location as
    // it was.
    const auto locationBefore = popup->locationFromPopupIndex();
    EXPECT_FALSE(send({QUrl("https://example.org/docs/")})) << "a web link is no place to search";
    pump();
    EXPECT_EQ(popup->locationFromPopupIndex(), locationBefore);

    // Taken before the drop, so that the wait below can tell the rebuild the drop causes from
    // earlier ones.
    const int before = popup->completedRebuilds();
    // One file and one folder: docs/a.txt stands for docs and pics for itself, which gives the two
    // locations checked below, docs first.
    EXPECT_TRUE(send({QUrl::fromLocalFile(QString::fromStdString(path("docs/a.txt"))),
                      QUrl::fromLocalFile(QString::fromStdString(path("pics")))}));
    waitForRebuild(*popup, before);
    const auto location = popup->locationFromPopupIndex();
    ASSERT_TRUE(location);
    EXPECT_EQ(location->locationURLs().size(), 2U);
    EXPECT_EQ(location->locationURLs().front().path(), path("docs"));
    EXPECT_EQ(content().currentSearchManager(), nullptr) << "a drop starts no search";

    // Rows dragged out of this window's own list and dropped back: refused.
    EXPECT_FALSE(view->takeDrop({path("docs")}, view->window()));
}

// A dropped folder is listed, live; a dropped file is shown in its folder,
// selected; two folders are only the location.
TEST_F(DroppedItemsTree, ADroppedFolderIsListedAndADroppedFileSelectedInItsFolder) {
    auto* view = content().loadView();
    window->window()->show();
    pump();
    // Unlike the helper in the test above, this one sends the drop whatever became of the enter
    // event, and answers for the drop alone.
    const auto drop = [view](const std::vector<std::string>& paths) {
        QMimeData data;
        QList<QUrl> urls;
        for (const auto& dropped : paths) urls << QUrl::fromLocalFile(QString::fromStdString(dropped));
        data.setUrls(urls);
        const QPoint inside(10, 10);
        QDragEnterEvent enter(inside, Qt::LinkAction | Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view, &enter);
        QDropEvent event(inside, Qt::LinkAction | Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view, &event);
        return event.isAccepted();
    };
    // Sorted, so the comparisons below do not depend on the order of the list.
    const auto rows = [this] {
        std::vector<std::string> names;
        for (const auto& node : content().nodeModel()->displayItems()) names.push_back(node->fileURL().lastPathComponent());
        std::sort(names.begin(), names.end());
        return names;
    };
    const auto selected = [this] {
        std::vector<std::string> names;
        for (const auto& node : content().resultsOutlineViewVC()->selectedNodes()) names.push_back(node->fileURL().lastPathComponent());
        return names;
    };

    ASSERT_TRUE(drop({path("docs")}));
    ASSERT_TRUE(runUiUntil([&] { return rows() == std::vector<std::string>{"a.txt", "b.txt"}; })) << rows().size();
    EXPECT_TRUE(selected().empty());
    // The status text has to contain the count of the two files in docs.
    EXPECT_TRUE(content().progressViewModel().text().find("2") != std::string::npos) << content().progressViewModel().text();
    // Live: a file added to the folder joins the list.
    ASSERT_TRUE(runUiUntil([&] { return content().liveDirectory().directoryWatcher().isWatching(); }));
    std::ofstream(root / "docs" / "new.txt") << "x";
    // The clock is moved on at every poll because the change on disk is noticed at an unknown
    // moment: a single step of the latency could pass before the watcher has heard of the file.
    EXPECT_TRUE(runUiUntil([&] {
        clock->advance(platform::Seconds(corvix::LiveDirectoryWatcher::kLatency));
        return rows().size() == 3;
    })) << "watched for changes";

    ASSERT_TRUE(drop({path("pics/c.png")}));
    // Waits for the selection as well as the rows, since the right rows alone do not show that the
    // file has been selected.
    ASSERT_TRUE(runUiUntil([&] { return rows() == std::vector<std::string>{"c.png"} && !selected().empty(); }));
    EXPECT_EQ(selected(), std::vector<std::string>{"c.png"});

    ASSERT_TRUE(drop({path("docs"), path("pics")}));
    pump();
    // c.png is left over from the drop before, so this check depends on the order of the steps.
    EXPECT_EQ(rows(), std::vector<std::string>{"c.png"}) << "two folders: no listing";
}

}  // namespace
}  // namespace quorvel::testing
