// What a row keeps in its compact form: the URL it was made with, its search
// result field by field, and details read before they were ever changed.

#include "Corvix/core/FSUtilities.h"
#include "Corvix/results/UINode.h"
#include "tests/results/ResultsTestSupport.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using corvix::SearchResult;
using corvix::UINode;
using Kind = corvix::UINode::Kind;
using quorvel::testing::resultAt;

namespace {

// Every field, the ones peers never receive included.
void expectSameResult(const SearchResult& actual, const SearchResult& expected, const std::string& label) {
    // One comparison of the JSON lines covers the fields that are sent to peers, and the lines
    // below take the rest one at a time. A new field of SearchResult that jsonLine leaves out
    // needs a line of its own here, or its loss would go unnoticed.
    EXPECT_EQ(corvix::jsonLine(actual), corvix::jsonLine(expected)) << label;
    EXPECT_EQ(actual.diskKey, expected.diskKey) << label;
    EXPECT_EQ(actual.url.absoluteString(), expected.url.absoluteString()) << label;
    EXPECT_EQ(actual.summaryLines, expected.summaryLines) << label;
    EXPECT_EQ(actual.contentSearchResults, expected.contentSearchResults) << label;
    EXPECT_EQ(actual.tryCollectSummaryLines, expected.tryCollectSummaryLines) << label;
    EXPECT_EQ(actual.matchedByIndexedWords, expected.matchedByIndexedWords) << label;
    EXPECT_EQ(actual.tags, expected.tags) << label;
    EXPECT_EQ(actual.pathIsReal, expected.pathIsReal) << label;
}

// The details' getters read without a snapshot; they must answer what the snapshot holds.
void expectGettersMatchSnapshot(const UINode& row, const std::string& label) {
    // The snapshot is taken once and each getter is then compared with it, so nothing may change
    // the row while this runs.
    const auto details = row.dynamic();
    EXPECT_EQ(row.kind(), details->kind) << label;
    EXPECT_EQ(row.totalSize(), details->totalSize) << label;
    EXPECT_EQ(row.displayTotalSize(), details->displayTotalSize) << label;
    EXPECT_EQ(row.displayKind(), details->displayKind) << label;
    EXPECT_EQ(row.hasCalculatedFolderSize(), details->hasCalculatedFolderSize) << label;
    EXPECT_EQ(row.hasLoadedAdditionalDetails(), details->hasLoadedAdditionalDetails) << label;
    EXPECT_EQ(row.displayStrikeThroughText(), details->displayStrikeThroughText) << label;
    EXPECT_EQ(row.tryCollectSummaryLines(), details->tryCollectSummaryLines) << label;
    EXPECT_EQ(row.contentSearchResultsRank(), details->contentSearchResultsRank) << label;
    EXPECT_EQ(row.deleteFromResultsIfMissing(), details->deleteFromResultsIfMissing) << label;
    EXPECT_EQ(row.tagNames(), details->tagNames) << label;
    EXPECT_EQ(row.children().size(), details->children.size()) << label;
    // The snapshot has no field for this; the answer must follow from whether its list of children
    // is empty.
    EXPECT_EQ(row.hasChildren(), !details->children.empty()) << label;
}

}  // namespace

TEST(UINodeCompact, URLFolderAndNameAsMade) {
    // The list mixes shapes that are hard to put together again from a folder and a name: the
    // root, items directly below it, characters that need escaping, accented letters, a doubled
    // slash, a fragment, a host, and a web address with a query.
    const std::vector<platform::URL> urls = {
        platform::URL::fileURL("/data/x/y.txt", false),
        platform::URL::fileURL("/data/x/Photos", true),
        platform::URL::fileURL("/", true),
        platform::URL::fileURL("/a.txt", false),
        platform::URL::fileURL("/Top", true),
        platform::URL::fileURL("/d/with space & 100% #1?.txt", false),
        platform::URL::fileURL("/d/Übersicht résumé.pdf", false),
        platform::URL::fileURL("/d//double/.hidden", false),
        platform::URL::fileURL("/d/no-extension", false),
        *platform::URL::fromString("file:///d/x.txt#part"),
        *platform::URL::fromString("file://host/share/x.txt"),
        *platform::URL::fromString("http://example.org/folder/page.html?q=1"),
    };
    // The expected texts are derived from the URL itself: /data/x/y.txt has to give the path
    // /data/x, the inside text x and the name y.txt. The absolute string and the raw path are both
    // compared, so a change in escaping shows up too.
    for (const auto& url : urls) {
        SearchResult made;
        made.url = url;
        const auto row = UINode::make(made, nullptr);
        const std::string label = url.absoluteString();
        EXPECT_EQ(row->fileURL().absoluteString(), url.absoluteString()) << label;
        EXPECT_EQ(row->fileURL().rawPath(), url.rawPath()) << label;
        EXPECT_EQ(row->displayPath(), corvix::deletingLastPathComponent(url.path())) << label;
        EXPECT_EQ(row->displayInside(), corvix::lastPathComponent(row->displayPath())) << label;
        EXPECT_EQ(row->displayName(), corvix::lastPathComponent(url.path())) << label;
        expectSameResult(*row->suppliedSearchResult(), made, label);
    }
    // Rows of one folder made one after another and far apart tell their folders apart.
    const auto first = UINode::make(resultAt("/p/q/one.txt"), nullptr);
    const auto other = UINode::make(resultAt("/p/r/two.txt"), nullptr);
    // Returns to the first folder after a row from another one, so a row that merely took over the
    // folder of the row before it would answer "r" instead of "q".
    const auto again = UINode::make(resultAt("/p/q/three.txt"), nullptr);
    EXPECT_EQ(first->displayPath(), "/p/q");
    EXPECT_EQ(other->displayPath(), "/p/r");
    EXPECT_EQ(again->displayInside(), "q");
}

TEST(UINodeCompact, SuppliedResultKeepsEveryField) {
    std::vector<std::pair<std::string, SearchResult>> cases;
    cases.emplace_back("plain", resultAt("/d/plain.txt", false, 12));
    {
        // The three dates differ from one another, so two that were swapped would be noticed, and
        // the negative rank shows whether the sign is kept.
        SearchResult full = resultAt("/d/full.eml", false, 4096);
        full.diskKey = "disk-1";
        full.creationDate = 1'500'000'000;
        full.modDate = 1'600'000'000;
        full.lastAccessDate = 1'700'000'000;
        full.checkToSeeIfItExists = true;
        full.ignoreSearchLocation = true;
        full.strikeThroughDisplayNameIfMissing = true;
        full.searchResultSuppliedBy = corvix::SearchResultSupplier::spotlightContent;
        full.summaryLines = std::vector<std::string>{"first line", "second"};
        full.contentSearchResults = std::map<std::string, SearchResult::ContentRanges>{{"body", {{3, 4}, {10, 2}}}};
        full.contentSearchResultsRank = -7;
        full.tryCollectSummaryLines = true;
        full.matchedByIndexedWords = true;
        full.tags = std::vector<std::string>{"Red", "work"};
        full.pathIsReal = true;
        cases.emplace_back("every field", full);
    }
    {
        // Present but empty is not the same as absent: an optional holding an empty list is
        // unequal to one holding nothing, so the row must not fold the two together.
        SearchResult emptyKey = resultAt("/d/folder", true);
        emptyKey.diskKey = "";
        emptyKey.tags = std::vector<std::string>{};
        emptyKey.summaryLines = std::vector<std::string>{};
        cases.emplace_back("empty disk key, tags and lines", emptyKey);
    }
    for (const auto& [label, made] : cases) {
        const auto row = UINode::make(made, nullptr);
        const auto supplied = row->suppliedSearchResult();
        ASSERT_TRUE(supplied) << label;
        expectSameResult(*supplied, made, label);
        EXPECT_EQ(row->suppliedContentSearchRank(), made.contentSearchResultsRank) << label;
        EXPECT_EQ(row->suppliedBy(), made.searchResultSuppliedBy) << label;
    }
    // A summary line is made from a text and a URL, not from a search result, so there is none to
    // give back.
    EXPECT_FALSE(UINode::makeSummaryLine("line", {}, platform::URL::fileURL("/d/x.txt", false))->suppliedSearchResult());
}

TEST(UINodeCompact, UpdatingTheSuppliedResultKeepsTheRowsDetails) {
    SearchResult made = resultAt("/d/ranked.txt", false, 10);
    made.contentSearchResultsRank = 3;
    made.tags = std::vector<std::string>{"blue"};
    made.tryCollectSummaryLines = true;
    const auto row = UINode::make(made, nullptr);
    // Read before the update so that the later comparison has something to grow from. The version
    // must rise although the details keep their values, so that a holder of the old number can
    // tell that something changed.
    const auto versionBefore = row->detailsVersion();
    // The callback edits the supplied result in place, and each field it touches is checked twice
    // below: the supplied result must show the new value, and the row's details the old one. Rank
    // 3 against 9 and size 10 against 11 tell the two apart.
    row->updateSuppliedSearchResult([](SearchResult& supplied) {
        supplied.contentSearchResultsRank = 9;
        supplied.summaryLines = std::vector<std::string>{"found"};
        supplied.tags.reset();
        supplied.url = platform::URL::fileURL("/elsewhere/moved.txt", false);
        supplied.size = 11;
        supplied.modDate = 42;
    });
    EXPECT_GT(row->detailsVersion(), versionBefore);
    // The details were made from the result as it came: they stay so.
    EXPECT_EQ(row->contentSearchResultsRank(), 3);
    EXPECT_EQ(row->tagNames(), std::vector<std::string>{"blue"});
    EXPECT_TRUE(row->tryCollectSummaryLines());
    expectGettersMatchSnapshot(*row, "after the update");
    const auto supplied = row->suppliedSearchResult();
    EXPECT_EQ(supplied->contentSearchResultsRank, 9);
    EXPECT_EQ(supplied->summaryLines, std::vector<std::string>{"found"});
    EXPECT_FALSE(supplied->tags);
    EXPECT_EQ(supplied->url.path(), "/elsewhere/moved.txt");
    EXPECT_EQ(supplied->size, 11u);
    EXPECT_EQ(supplied->modDate, 42);
    // The row goes on standing for the file it was made for, even though the URL in its supplied
    // result now points elsewhere.
    EXPECT_EQ(row->fileURL().path(), "/d/ranked.txt");
    // resultAt sets no modification date, so the row reports 0; the 42 written by the callback
    // stays in the supplied result.
    EXPECT_EQ(row->modificationDate(), 0);
    EXPECT_EQ(row->totalSize(), 10u);
    // The 1 agrees with the single line put into summaryLines and with neither of the ranks 3 and
    // 9. Here the row does follow the updated result, unlike the details above.
    EXPECT_EQ(row->displayName(), "ranked.txt (1)");
}

TEST(UINodeCompact, DetailsReadBeforeAndAfterTheirFirstChange) {
    // A folder that really exists, for the row made from a URL alone; the row after it uses a path
    // that is not there, so both outcomes are covered.
    const std::string folder = ::testing::TempDir();
    SearchResult flagged = resultAt("/d/flagged.txt", false, 2048);
    flagged.checkToSeeIfItExists = true;
    flagged.tryCollectSummaryLines = true;
    flagged.contentSearchResultsRank = 5;
    flagged.tags = std::vector<std::string>{"a", "b"};
    SearchResult withLines = resultAt("/d/lines.txt", false, 1);
    withLines.summaryLines = std::vector<std::string>{"one", "two"};
    const std::vector<std::pair<std::string, corvix::UINodePtr>> rows = {
        {"file", UINode::make(resultAt("/d/f.pdf", false, 1'500'000), nullptr)},
        {"folder", UINode::make(resultAt("/d/Photos", true), nullptr)},
        {"flagged", UINode::make(flagged, nullptr)},
        {"with lines", UINode::make(withLines, nullptr)},
        {"summary line", UINode::makeSummaryLine("a line", {"line"}, platform::URL::fileURL("/d/x.txt", false))},
        {"from a URL", UINode::make(platform::URL::fileURL(folder, true), nullptr, nullptr, false, {})},
        {"missing URL", UINode::make(platform::URL::fileURL("/no/such/item.txt", false), nullptr, nullptr, false, {})},
    };
    for (const auto& [label, row] : rows) {
        expectGettersMatchSnapshot(*row, label + ", as made");
        // A copy of the values, not a reference to the snapshot, so it still holds the original
        // details after the row has been changed.
        const UINode::Changable asMade = *row->dynamic();
        EXPECT_EQ(*row->dynamic(), asMade) << label;  // the same details at every read
        // Hands the row its own details back. This first change must alter nothing that can be
        // read, which separates a fault in storing details from one in the new values set further
        // down.
        row->changed(asMade);
        expectGettersMatchSnapshot(*row, label + ", changed");
        EXPECT_EQ(*row->dynamic(), asMade) << label;
        // Starts from the full set of details because changed takes a whole Changable; the fields
        // not assigned here keep the row's own values.
        UINode::Changable changes = asMade;
        changes.totalSize = 77;
        changes.displayTotalSize = "77 bytes";
        changes.displayKind = "Other";
        changes.displayStrikeThroughText = true;
        row->changed(changes);
        expectGettersMatchSnapshot(*row, label + ", changed again");
        EXPECT_EQ(row->totalSize(), 77u) << label;
        EXPECT_EQ(row->displayKind(), "Other") << label;
    }
    // The rows are picked by position, so one inserted further up in the list would shift these
    // indexes. Tags, kind and path are read after both changes and must have survived them.
    EXPECT_EQ(rows[2].second->tagNames(), (std::vector<std::string>{"a", "b"}));
    // The result was made as an ordinary file; carrying summary lines is what turns it into this
    // kind.
    EXPECT_EQ(rows[3].second->kind(), Kind::fileWithContentSummary);
    // A summary line shows no folder, although the URL it was made with has one.
    EXPECT_EQ(rows[4].second->displayPath(), "");
}

// Several threads raise one counter inside the supplied result while also reading the row, so the
// final count shows whether any update was overwritten by another.
TEST(UINodeCompact, UpdatesFromManyThreadsAreNeverLost) {
    const auto row = UINode::make(resultAt("/d/counted.txt"), nullptr);
    constexpr int kThreads = 4;
    constexpr int kEach = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kEach; ++i) {
                // The increment reads and then writes, so the whole callback has to run as one
                // step. If two threads both read 7 and both stored 8, one update would be gone and
                // the total would fall short of 4 × 500 = 2000.
                row->updateSuppliedSearchResult([](SearchResult& supplied) { ++supplied.contentSearchResultsRank; });
                (void)row->suppliedSearchResult();
                (void)row->kind();
            }
        });
    }
    // The threads capture the row by reference and must end before it goes; the count is final
    // only after the last join.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(row->suppliedContentSearchRank(), kThreads * kEach);
}
