// Hover previews over a shown result list: a real text-extraction service
// process for the documents, real image and text files in a temporary folder.

#include "Corvix/core/PreferenceKeys.h"
#include "Corvix/results/views/ColumnPreviewManger.h"
#include "Corvix/results/views/HoverPreviewVC.h"
#include "Corvix/results/views/ResultsItemModel.h"
#include "Corvix/results/views/ResultsOutlineView.h"
#include "Corvix/textextraction/WordsiftXPC.h"
#include "tests/results/views/ViewsTestSupport.h"
#include "tests/support/AlertAnswerer.h"

#include <QImage>

using corvix::ColumnPreviewManger;
using corvix::HoverPreviewContent;

namespace quorvel::testing {
namespace {

// Walks a cache of capacity 2 through one eviction. After "a" and "b" go in, finding "a" counts as
// a use, so "b" is the older entry when "c" needs room, and "b" is the one that goes. Inserting
// "c" again replaces its value from 3 to 4 without taking a second slot, so the size stays 2.
TEST(RecentlyUsedCache, KeepsTheEntriesUsedLast) {
    corvix::RecentlyUsedCache<int> cache(2);
    cache.insert("a", 1);
    cache.insert("b", 2);
    EXPECT_EQ(cache.find("a"), 1);  // "a" is now the most recent
    cache.insert("c", 3);
    EXPECT_FALSE(cache.find("b"));
    EXPECT_EQ(cache.find("a"), 1);
    EXPECT_EQ(cache.find("c"), 3);
    cache.insert("c", 4);
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_EQ(cache.find("c"), 4);
}

// The preview manager is one shared object that outlives a test, so the constructor puts its
// preferences, text client and caches into a known state and the destructor winds them down. A
// test moves the pointer or the selection, the manager loads or looks up a preview, and the
// outcome is read from `box`, the preview box over the fixture's list.
class HoverPreviews : public ListFixture {
protected:
    HoverPreviews() {
        auto& defaults = corvix::Preferences::defaults();
        defaults.set(ColumnPreviewManger::kHoverPreviewsKey, true);
        // Marks the explanation as already given, so that a toggle would not open an alert. The
        // toggle test sets this back to false to see the alert.
        defaults.set(ColumnPreviewManger::kToggleFirstTimeKey, true);
        corvix::WordsiftXPC::Configuration configuration;
        configuration.serviceExecutable = WORDSIFT_EXECUTABLE;
        client = corvix::WordsiftXPC::make(configuration);
        manager().setTextClient(client);
        // Entries kept from an earlier test would otherwise count in the cache and load checks.
        manager().clearCaches();
        box = new corvix::HoverPreviewVC(list.get());
        QImage picture(400, 200, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        picture.save(QString::fromStdString((folder.path() / "picture.png").string()));
        folder.write("page.html", "<html><body><p>Quarterly figures of the northern office</p></body></html>");
        folder.write("notes.txt", "\n\t  remember the milk  \n\n");
        folder.write("long.txt", std::string(5000, 'x'));
        // The length 5 is passed because the bytes hold a zero: built from the bare literal, the
        // string would end after three bytes.
        folder.write("data.bin", std::string("\x01\x02\x03\x00\xff", 5));
        folder.makeFolder("sub");
        std::vector<corvix::UINodePtr> rows;
        for (const char* name : {"page.html", "notes.txt", "long.txt", "data.bin", "picture.png"}) rows.push_back(rowFor(folder.path() / name));
        rows.push_back(rowFor(folder.path() / "sub", true));
        display(rows);
    }
    // The order matters. The manager first loses its current item, then running loads finish, then
    // their queued replies are delivered, and only after that is the text client taken away. This
    // body runs before the base class is destroyed, so the list the manager refers to is still
    // there.
    ~HoverPreviews() override {
        manager().checkMouseMoved(*list, std::nullopt);  // nothing current for the next test
        manager().waitUntilIdle();
        processUiEvents();
        manager().setTextClient(nullptr);
        corvix::Preferences::defaults().set(ColumnPreviewManger::kHoverPreviewsKey, false);
    }
    static ColumnPreviewManger& manager() { return ColumnPreviewManger::shared(); }
    // Looks a row up by its displayed name. ADD_FAILURE marks the test as failed but does not stop
    // it, so 0 is returned to give the callers an index they can go on with.
    int rowNamed(const std::string& name) const {
        const auto& rows = list->itemModel().rows();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (rows[i]->displayName() == name) return int(i);
        }
        ADD_FAILURE() << "no row " << name;
        return 0;
    }
    // The expectation does not stop the test when the cell has no content, so an empty
    // NameCellContent is returned then, rather than reading an empty optional.
    corvix::ResultsOutlineView::NameCellContent cellOf(const std::string& name) const {
        const auto content = list->resultsOutlineView()->nameCellContent(list->itemModel().index(rowNamed(name), 0));
        EXPECT_TRUE(content);
        return content.value_or(corvix::ResultsOutlineView::NameCellContent{});
    }
    void pointAt(QPoint at) {
        manager().checkMouseMoved(*list, at);
        processUiEvents();
    }
    // Waits for the box to show something of `kind`, or to be hidden for `none`.
    bool waitFor(HoverPreviewContent::Kind kind) {
        // Each poll lets the loads finish before it runs the UI events, so a reply queued by a
        // finished load has reached the box when it is examined. Kind and visibility must agree:
        // `none` also needs the box hidden, and the other kinds need it visible.
        return runUiUntil([&] {
            manager().waitUntilIdle();
            processUiEvents();
            return box->content().kind == kind && box->isVisible() == (kind != HoverPreviewContent::Kind::none);
        });
    }

    // Shared with the manager and kept here so that a test can read how many requests were sent.
    std::shared_ptr<corvix::WordsiftXPC> client;
    corvix::HoverPreviewVC* box = nullptr;
};

TEST_F(HoverPreviews, ThePointerCountsOnlyOverTheNameOrTheIcon) {
    const auto page = cellOf("page.html");
    pointAt(page.name.center());
    ASSERT_TRUE(waitFor(HoverPreviewContent::Kind::text));
    EXPECT_EQ(box->content().text.toStdString(), "Quarterly figures of the northern office") << "read by the service";
    // The text alone would not show where it was read; the request count shows that the service
    // took part.
    EXPECT_GT(client->requestsSent(), 0u);
    // QRect::right() is the last column inside the rectangle, not the one after it, hence the
    // extra 1. In a list 600 wide with an inset of 10, the box would end at column 589. The bottom
    // edge works the same way.
    EXPECT_EQ(box->geometry().right(), list->width() - 1 - corvix::HoverPreviewVC::kEdgeInset);
    EXPECT_EQ(box->geometry().bottom(), list->height() - 1 - corvix::HoverPreviewVC::kEdgeInset);

    // Moving within the same name loads nothing again.
    const int loads = manager().loadsRun();
    pointAt(page.name.center() + QPoint(2, 0));
    // Waiting here gives a load started by the small move time to be counted before the numbers
    // are compared.
    manager().waitUntilIdle();
    EXPECT_EQ(manager().loadsRun(), loads);

    pointAt(QPoint(page.name.right() + 40, page.name.center().y()));
    EXPECT_TRUE(box->isHidden()) << "the blank part of the cell";

    pointAt(cellOf("picture.png").icon.center());
    ASSERT_TRUE(waitFor(HoverPreviewContent::Kind::image));
    EXPECT_LE(box->content().image.width(), ColumnPreviewManger::kThumbnailSide);
    EXPECT_LE(box->content().image.height(), ColumnPreviewManger::kThumbnailSide);
    // The picture is 400 x 200, so fitting its width to 128 brings its height to 64.
    EXPECT_EQ(box->content().image.width(), 128) << "shrunk to fit, aspect kept";

    // Neither a folder nor a file of binary bytes has anything to preview. The picture is still
    // showing when the first of them is pointed at, so the box has to be cleared, not merely left
    // empty.
    for (const char* hidden : {"sub", "data.bin"}) {
        SCOPED_TRACE(hidden);
        pointAt(cellOf(hidden).name.center());
        EXPECT_TRUE(waitFor(HoverPreviewContent::Kind::none));
    }

    pointAt(cellOf("notes.txt").name.center());
    ASSERT_TRUE(waitFor(HoverPreviewContent::Kind::text));
    EXPECT_EQ(box->content().text.toStdString(), "remember the milk") << "trimmed at both ends";
}

TEST_F(HoverPreviews, TheKeyboardSelectionIsPreviewedAndOnlyTheShownTextIsKept) {
    select({rowNamed("long.txt")});
    manager().checkSelectionDidChange(*list);
    ASSERT_TRUE(waitFor(HoverPreviewContent::Kind::text));
    // The file holds 5000 characters, so this also shows that the text was cut.
    EXPECT_EQ(box->content().text.size(), ColumnPreviewManger::kShownCharacters);
    const auto cached = manager().cachedText(platform::URL::fileURL((folder.path() / "long.txt").string()));
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->size(), ColumnPreviewManger::kShownCharacters) << "the cache keeps only what is shown";

    select({});
    manager().checkSelectionDidChange(*list);
    EXPECT_TRUE(box->isHidden());

    // Shown again from the cache, without a load.
    const int loads = manager().loadsRun();
    select({rowNamed("long.txt")});
    manager().checkSelectionDidChange(*list);
    // One pass of the event loop is enough, with no wait for the manager, because the text is
    // already in the cache.
    processUiEvents();
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(manager().loadsRun(), loads);
}

// The note is loaded once so that it sits in the cache, and the pointer then leaves it. Pointing
// at the page starts a load, and going straight back to the note makes that load's reply out of
// date. When the reply arrives, the box must still hold the note.
TEST_F(HoverPreviews, AReplyForAnOlderFileDoesNotHideTheNewerPreview) {
    pointAt(cellOf("notes.txt").name.center());
    ASSERT_TRUE(waitFor(HoverPreviewContent::Kind::text));
    pointAt(QPoint(cellOf("notes.txt").name.right() + 40, cellOf("notes.txt").name.center().y()));
    // The document's load starts; the cached note is shown while it runs.
    pointAt(cellOf("page.html").name.center());
    pointAt(cellOf("notes.txt").name.center());
    EXPECT_EQ(box->content().text.toStdString(), "remember the milk");
    manager().waitUntilIdle();
    processUiEvents();
    EXPECT_TRUE(box->isVisible()) << "the late reply is dropped";
    EXPECT_EQ(box->content().text.toStdString(), "remember the milk");
}

TEST_F(HoverPreviews, APreviewIsShownOnlyInItsOwnWindow) {
    corvix::ResultsOutlineViewVC other;
    other.resize(600, 300);
    // Both views share one model and so list the same rows. What tells them apart is the view
    // handed to checkMouseMoved.
    other.setModel(model);
    other.show();
    auto* otherBox = new corvix::HoverPreviewVC(&other);
    processUiEvents();
    pointAt(cellOf("notes.txt").name.center());
    ASSERT_TRUE(waitFor(HoverPreviewContent::Kind::text));
    EXPECT_TRUE(otherBox->isHidden());
    EXPECT_EQ(otherBox->content().kind, HoverPreviewContent::Kind::none);
}

TEST_F(HoverPreviews, TheFirstToggleExplainsAndOffHidesEveryBox) {
    corvix::Preferences::defaults().set(ColumnPreviewManger::kToggleFirstTimeKey, false);
    pointAt(cellOf("notes.txt").name.center());
    ASSERT_TRUE(waitFor(HoverPreviewContent::Kind::text));

    // Has to exist before the toggle: done() is expected to be true as soon as toggle() returns,
    // so the answer must be waiting when the alert opens.
    AlertAnswerer answerer({"OK"});
    manager().toggle(list.get());  // off
    EXPECT_TRUE(answerer.done());
    ASSERT_EQ(answerer.seen.size(), 1u);
    EXPECT_EQ(answerer.seen.front().text.toStdString(), ColumnPreviewManger::kExplanation);
    EXPECT_TRUE(answerer.seen.front().plainTexts);
    EXPECT_FALSE(manager().previewsEnabled());
    EXPECT_TRUE(box->isHidden()) << "off hides the box at once";

    // Off: the pointer does nothing. The second toggle asks nothing.
    pointAt(cellOf("page.html").name.center());
    EXPECT_TRUE(box->isHidden());
    manager().toggle(list.get());
    EXPECT_TRUE(manager().previewsEnabled());
    // Still the one alert from the first toggle: turning previews on again asked nothing.
    EXPECT_EQ(answerer.seen.size(), 1u);
}

TEST_F(HoverPreviews, TheCachesAreEmptiedEveryHour) {
    platform::ScopedManualClock clock;
    pointAt(cellOf("notes.txt").name.center());
    ASSERT_TRUE(waitFor(HoverPreviewContent::Kind::text));
    EXPECT_GE(manager().textCacheCount(), 1u);
    // Goes one second past the interval, so the clearing is due without any real waiting. The
    // events run afterwards let it take place before the count is read.
    clock.advance(platform::Seconds(ColumnPreviewManger::kCacheClearInterval + 1));
    processUiEvents();
    EXPECT_EQ(manager().textCacheCount(), 0u);
}

}  // namespace
}  // namespace quorvel::testing
