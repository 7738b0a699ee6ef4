// The detail check of one visible row and the content-summary collection it
// runs, on real files.

#include "Corvix/results/Thumbnails.h"
#include "Corvix/results/UINode.h"
#include "Corvix/textextraction/WordsiftCommunications.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/results/ResultsTestSupport.h"

#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

#include <filesystem>

using corvix::SearchResult;
using corvix::UINode;
using corvix::UINodePtr;
using corvix::UINodeVisualState;
using Action = corvix::UINode::VisibleCheckResultAction;
using namespace quorvel::testing;

namespace {

// Gives each test a fresh folder of real files and puts back the process-wide state that the row
// checks read: the tags column setting and the pending cancel.
class VisibleChecks : public ::testing::Test {
protected:
    // Runs even when an ASSERT ends a test early, so neither the setting nor a cancel can reach
    // the next test.
    void TearDown() override {
        platform::UserDefaults::standard().removeObject("tagsIsVisible");
        clearCancel();
    }

    // Static because it touches only the shared object. A test also calls it halfway, to end a
    // pending cancel before its next case.
    static void clearCancel() {
        corvix::WordsiftCommunications::shared().setCancel(
            corvix::WordsiftCommunications::PackedCancel::Message::none, std::nullopt);
    }

    // Checks the row and applies the result as the model does for changed and reload.
    static UINode::VisibleCheckResult checkAndApply(const UINodePtr& row, UINodeVisualState hint,
                                                   const corvix::NodeQuery* query = nullptr) {
        auto result = row->visibleOnScreenChecksModern(query, hint);
        // For none and remove the row is left as it was, so a repeated check after a removal
        // starts from the same snapshot.
        if (result.action == Action::changed || result.action == Action::reload) row->changed(result.changes);
        return result;
    }

    TemporaryDirectory folder;
};

}  // namespace

TEST_F(VisibleChecks, APlainFileLoadsItsDetailsOnce) {
    auto row = nodeFor(folder.write("plain.txt", "text"));
    auto first = checkAndApply(row, UINodeVisualState::list);
    EXPECT_EQ(first.action, Action::changed);
    EXPECT_TRUE(first.changes.hasLoadedAdditionalDetails);
    // The look that was checked is recorded in the snapshot. That record has to be applied to the
    // row, or the second check below would not come back with none.
    EXPECT_EQ(first.changes.visualStatesChecked, std::vector<UINodeVisualState>{UINodeVisualState::list});
    EXPECT_FALSE(first.changes.hasLoadedTagNames);  // the tags column is hidden
    EXPECT_EQ(checkAndApply(row, UINodeVisualState::list).action, Action::none);
}

TEST_F(VisibleChecks, TheIconViewLoadsIconAndPreviewOnce) {
    // One solid colour in a lossless format, so scaling cannot alter it and the pixels can be
    // compared exactly further down.
    QImage image(900, 600, QImage::Format_RGB32);
    image.fill(QColor(10, 120, 200));
    const auto picture = folder.path() / "picture.png";
    // ASSERT, since without a readable picture on disk the preview checks below would mean
    // nothing.
    ASSERT_TRUE(image.save(QString::fromStdString(picture.string()), "PNG"));
    auto pictureRow = nodeFor(picture);
    auto first = checkAndApply(pictureRow, UINodeVisualState::icons);
    EXPECT_EQ(first.action, Action::reload);
    ASSERT_TRUE(first.changes.displayIcon256xLarge);
    EXPECT_EQ(first.changes.displayIcon256xLarge->path, picture.string());
    // ASSERT, because the preview is dereferenced from here on.
    ASSERT_TRUE(first.changes.displayPreview);
    // The picture's large thumbnail, framed, and kept where file managers find it.
    EXPECT_EQ(first.changes.displayPreview->size(), QSize(256, 170));
    // Making the preview also leaves the thumbnail in the cache, where a later lookup by path
    // finds it.
    EXPECT_TRUE(corvix::Thumbnails::cached(picture.string(), corvix::Thumbnails::Size::large));
    // The frame: a grey line inside a clear border, the picture within.
    const QImage& preview = *first.changes.displayPreview;
    // The samples walk inwards from the left edge: clear at 0, line at 2, gap at 4, picture at 6.
    // Row 85 is half of the height of 170, well away from the corners and the top and bottom
    // borders.
    EXPECT_EQ(preview.pixelColor(0, 0).alpha(), 0);
    EXPECT_EQ(preview.pixelColor(2, 85).alpha(), 255) << "the line, 2 pixels in";
    EXPECT_EQ(preview.pixelColor(4, 85).alpha(), 0) << "a gap inside it";
    EXPECT_EQ(preview.pixelColor(6, 85), QColor(10, 120, 200)) << "the picture, 4 pixels inside the line";
    EXPECT_EQ(preview.pixelColor(128, 85), QColor(10, 120, 200));
    EXPECT_TRUE(first.changes.hasTriedToLoadPreview);
    EXPECT_TRUE(first.changes.hasLoadedAdditionalDetails);
    // With the icon, the preview attempt and the details all stored, the same look has nothing
    // left to do.
    EXPECT_EQ(checkAndApply(pictureRow, UINodeVisualState::icons).action, Action::none);

    auto textRow = nodeFor(folder.write("notes.txt", "words"));
    auto text = checkAndApply(textRow, UINodeVisualState::icons);
    EXPECT_EQ(text.action, Action::reload);
    EXPECT_TRUE(text.changes.displayIcon256xLarge);
    EXPECT_FALSE(text.changes.displayPreview);
    // The flag records the attempt, not its success. It tells a file without a preview from one
    // not yet looked at.
    EXPECT_TRUE(text.changes.hasTriedToLoadPreview);

    // An unreadable image gives no preview and is not tried again.
    auto broken = nodeFor(folder.write("broken.png", "not an image"));
    EXPECT_FALSE(checkAndApply(broken, UINodeVisualState::icons).changes.displayPreview);
    EXPECT_TRUE(broken->hasTriedToLoadPreview());
}

TEST_F(VisibleChecks, MissingItemsAreRemovedOrStruckThrough) {
    const auto path = folder.write("doomed.txt", "x");
    SearchResult flagged = resultFor(path);
    flagged.checkToSeeIfItExists = true;
    auto removable = UINode::make(flagged, nullptr);
    // Checks once while the file still exists, so its details are already loaded when it
    // disappears. The checks after that must notice the loss although there is nothing else to
    // load.
    checkAndApply(removable, UINodeVisualState::list);
    std::filesystem::remove(path);
    EXPECT_EQ(checkAndApply(removable, UINodeVisualState::list).action, Action::remove);
    checkAndApply(removable, UINodeVisualState::icons);
    // A removal is reported again on a repeated check, since the row itself was not changed by the
    // first one.
    EXPECT_EQ(checkAndApply(removable, UINodeVisualState::icons).action, Action::remove);

    SearchResult strike = resultFor(folder.path() / "gone.txt");
    strike.strikeThroughDisplayNameIfMissing = true;
    auto struck = UINode::make(strike, nullptr);
    auto result = checkAndApply(struck, UINodeVisualState::list);
    // The look of the name changes, so the row asks for a reload and not just for its details to
    // be stored.
    EXPECT_EQ(result.action, Action::reload);
    EXPECT_TRUE(result.changes.displayStrikeThroughText);

    // A row to be removed is removed, even by the check that also strikes it through.
    SearchResult both = strike;
    both.checkToSeeIfItExists = true;
    auto bothRow = UINode::make(both, nullptr);
    // Called directly, without applying, because the test looks at the raw outcome: the action is
    // remove, yet the changes still carry the strike-through.
    auto removed = bothRow->visibleOnScreenChecksModern(nullptr, UINodeVisualState::icons);
    EXPECT_EQ(removed.action, Action::remove);
    EXPECT_TRUE(removed.changes.displayStrikeThroughText);

    // Other missing rows keep their look.
    auto unflagged = nodeFor(folder.path() / "never.txt");
    // Without either flag a missing file is an ordinary first check: the details are stored and
    // the name stays plain.
    EXPECT_EQ(checkAndApply(unflagged, UINodeVisualState::list).action, Action::changed);
    EXPECT_FALSE(unflagged->displayStrikeThroughText());
}

TEST_F(VisibleChecks, AnItemPastPathMaxIsNotTakenForMissing) {
    // The disk cannot be asked about such a path whole (ENAMETOOLONG); it is there.
    const std::string deepest = makeFolderChain(folder.path(), "d", 3000, "bottom.txt");
    SearchResult deep = resultFor(deepest + "/bottom.txt");
    // Both flags are set, so mistaking a failed question for a missing file would show up as a
    // removal or a struck-through name.
    deep.checkToSeeIfItExists = true;
    deep.strikeThroughDisplayNameIfMissing = true;
    auto row = UINode::make(deep, nullptr);
    const auto result = checkAndApply(row, UINodeVisualState::list);
    EXPECT_NE(result.action, Action::remove);
    EXPECT_FALSE(result.changes.displayStrikeThroughText);
}

TEST_F(VisibleChecks, SymbolicLinksShowAsLinks) {
    const auto target = folder.write("target.txt", "x");
    const auto link = folder.path() / "link.txt";
    // The target exists, so the link is not broken; it must be recognised as a link rather than
    // followed to the text file.
    std::filesystem::create_symlink(target, link);
    auto result = checkAndApply(nodeFor(link), UINodeVisualState::list);
    EXPECT_EQ(result.action, Action::reload);
    EXPECT_EQ(result.changes.displayKind, "Link");
}

TEST_F(VisibleChecks, TagsAreLoadedOnlyWhileTheTagsColumnShows) {
    const auto path = folder.write("a.txt", "x");
    // Has to be set before the check, which reads the setting to decide whether to load tags.
    platform::UserDefaults::standard().set("tagsIsVisible", true);
    auto row = nodeFor(path);
    auto result = checkAndApply(row, UINodeVisualState::list);
    EXPECT_EQ(result.action, Action::reload);
    EXPECT_TRUE(result.changes.hasLoadedTagNames);

    SearchResult carried = resultFor(path);
    // Tags that came with the result count as loaded, so the visible column causes no second load:
    // the action is only changed, and "Red" stays.
    carried.tags = std::vector<std::string>{"Red"};
    auto carriedRow = UINode::make(carried, nullptr);
    auto carriedResult = checkAndApply(carriedRow, UINodeVisualState::list);
    EXPECT_EQ(carriedResult.action, Action::changed);
    EXPECT_EQ(carriedRow->tagNames(), std::vector<std::string>{"Red"});
}

TEST_F(VisibleChecks, SummaryLinesRankAndConclusiveness) {
    const auto matching = folder.write("match.txt", "one alpha\nnothing\ntwo alpha\n");
    const auto other = folder.write("other.txt", "nothing here\n");
    // Counts the reads made by the query's command, to show whether and how often a file was
    // opened.
    auto reads = std::make_shared<std::atomic<int>>(0);
    auto query = contentQuery({"alpha"}, reads);

    // A Spotlight content hit without lines gets its lines by reading the file.
    SearchResult hit = resultFor(matching);
    hit.searchResultSuppliedBy = corvix::SearchResultSupplier::spotlightContent;
    // This flag is what makes the check collect lines; it is copied from the result into the row's
    // snapshot.
    hit.tryCollectSummaryLines = true;
    auto row = UINode::make(hit, query);
    auto result = checkAndApply(row, UINodeVisualState::list, query.get());
    EXPECT_EQ(result.action, Action::reload);
    ASSERT_TRUE(result.summaryLines);
    EXPECT_EQ(*result.summaryLines, (std::vector<std::string>{"one alpha", "two alpha"}));
    // Two of the three lines contain the word, so the rank is 2. The lines and the rank come from
    // the same single read.
    EXPECT_EQ(result.changes.contentSearchResultsRank, 2);
    EXPECT_EQ(reads->load(), 1);
    EXPECT_TRUE(row->currentContentCommand());
    EXPECT_EQ(row->suppliedSearchResult()->searchResultSuppliedBy, corvix::SearchResultSupplier::spotlightContent);

    // No lines and no cancel pending: the row stops asking.
    SearchResult miss = resultFor(other);
    miss.tryCollectSummaryLines = true;
    auto missRow = UINode::make(miss, query);
    auto missResult = checkAndApply(missRow, UINodeVisualState::list, query.get());
    EXPECT_EQ(missResult.action, Action::reload);
    // The file was read to the end without a match, which settles the question, so later checks
    // need not read it again.
    EXPECT_FALSE(missResult.changes.tryCollectSummaryLines);

    // No lines while a cancel is pending (for any file): the row keeps asking.
    corvix::WordsiftCommunications::shared().setCancel(
        corvix::WordsiftCommunications::PackedCancel::Message::cancelFile, platform::URL::fileURL("/elsewhere", false));
    // Needs a new row, as the previous one has already stopped asking.
    auto pendingRow = UINode::make(miss, query);
    auto pending = checkAndApply(pendingRow, UINodeVisualState::list, query.get());
    // While a cancel is pending, finding nothing may only mean that the search was cut short. The
    // flag therefore stays on for a later check, and the row is not redrawn.
    EXPECT_TRUE(pending.changes.tryCollectSummaryLines);
    EXPECT_EQ(pending.action, Action::changed);

    // Only the rank differs (a file without the words keeps its result's rank):
    // it is stored and the row redrawn.
    clearCancel();
    SearchResult ranked = miss;
    ranked.contentSearchResultsRank = 4;
    auto rankedRow = UINode::make(ranked, query);
    UINode::Changable shown = *rankedRow->dynamic();
    // Puts the snapshot out of step with the result, 1 against 4, so that taking over the result's
    // rank becomes visible.
    shown.contentSearchResultsRank = 1;
    rankedRow->changed(shown);
    auto rankedResult = rankedRow->visibleOnScreenChecksModern(query.get(), UINodeVisualState::list);
    EXPECT_EQ(rankedResult.action, Action::reload);
    EXPECT_EQ(rankedResult.changes.contentSearchResultsRank, 4);
    EXPECT_FALSE(rankedResult.summaryLines);
}

TEST_F(VisibleChecks, RowsWithoutAResultOrQueryNeverCollect) {
    const auto matching = folder.write("match.txt", "alpha\n");
    auto reads = std::make_shared<std::atomic<int>>(0);
    auto query = contentQuery({"alpha"}, reads);
    auto fromURL = UINode::make(platform::URL::fileURL(matching.string()), nullptr, nullptr, false, {});
    UINode::Changable wants = *fromURL->dynamic();
    // Forces the wish to collect, so that only the lack of a search result can be what stops it.
    wants.tryCollectSummaryLines = true;
    fromURL->changed(wants);
    EXPECT_FALSE(checkAndApply(fromURL, UINodeVisualState::list, query.get()).summaryLines);

    SearchResult hit = resultFor(matching);
    hit.tryCollectSummaryLines = true;
    auto noQuery = UINode::make(hit, nullptr);
    EXPECT_FALSE(checkAndApply(noQuery, UINodeVisualState::list, nullptr).summaryLines);
    // A query that exists but has no content search counts the same as no query.
    auto noContentSearch = std::make_shared<corvix::NodeQuery>();
    EXPECT_FALSE(checkAndApply(UINode::make(hit, nullptr), UINodeVisualState::list, noContentSearch.get()).summaryLines);
    // The counter belongs to the query given to the row made from a URL, so zero shows that its
    // file was not even opened.
    EXPECT_EQ(reads->load(), 0);
    EXPECT_FALSE(noQuery->currentContentCommand());
}

TEST_F(VisibleChecks, MailMessagesGetTheirHeader) {
    const auto message = folder.write("1.emlx", "mail");
    const auto notMail = folder.write("2.txt", "text");
    // Lives on the stack and is passed as a plain pointer, so it must outlast the checks below.
    corvix::NodeQuery query;
    query.mailHeaderReader = [](const platform::URL& file) -> std::optional<corvix::MailHeader> {
        // No header is the normal answer for other files, not an error.
        if (file.pathExtension() != "emlx") return std::nullopt;
        return corvix::MailHeader{"Hello", "a@example.org", "b@example.org", {}};
    };
    auto mailRow = nodeFor(message);
    auto result = checkAndApply(mailRow, UINodeVisualState::list, &query);
    // The subject replaces the file name in the row, so it has to be redrawn. The text file's name
    // stays the same, and its check ends with changed.
    EXPECT_EQ(result.action, Action::reload);
    EXPECT_EQ(mailRow->displayName(), "Hello");
    auto otherRow = nodeFor(notMail);
    EXPECT_EQ(checkAndApply(otherRow, UINodeVisualState::list, &query).action, Action::changed);
    EXPECT_FALSE(otherRow->mailHeader());
}
