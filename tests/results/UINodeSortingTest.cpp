// The one sort of result rows: every column, both directions, the name
// column's lifting of folders and matches, ties by name, stability.

#include "Corvix/results/SortCollation.h"
#include "Corvix/results/UINode.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/results/ResultsTestSupport.h"

#include <gtest/gtest.h>

using corvix::Column;
using corvix::SearchResult;
using corvix::UINode;
using corvix::UINodePtr;
using namespace quorvel::testing;

namespace {

// The tests fill this by position in braces, so the field order is part of how they read: {"/a/b",
// false, 10, 5} is path, folder, size, date. The defaults let a test stop after the last field it
// cares about, as {"/a/x"} does. A new field belongs at the end, or the existing rows shift.
struct Row {
    std::string path;
    bool folder = false;
    std::uint64_t size = 0;
    std::int64_t date = 0;
    std::vector<std::string> tags = {};
    std::string kindText = {};
};

// Builds the node from a search result, then overwrites the kind through changed(), because the
// kind text is set on the node's changeable state and not on the result. The single date goes into
// all three date fields, so one row serves every date column.
UINodePtr make(const Row& row) {
    SearchResult made;
    made.url = platform::URL::fileURL(row.path, row.folder);
    made.isDirectory = row.folder;
    made.size = row.size;
    made.modDate = row.date;
    made.creationDate = row.date;
    made.lastAccessDate = row.date;
    made.tags = row.tags;
    auto node = UINode::make(made, nullptr);
    if (!row.kindText.empty()) {
        // Starting from a copy of the current state lets changed() receive the other values as
        // they were.
        UINode::Changable changes = *node->dynamic();
        changes.displayKind = row.kindText;
        node->changed(changes);
    }
    return node;
}

// Keeps the order of the rows, which the tests on stability and on the image column depend on.
std::vector<UINodePtr> makeAll(const std::vector<Row>& rows) {
    std::vector<UINodePtr> nodes;
    for (const auto& row : rows) nodes.push_back(make(row));
    return nodes;
}

// Returns names only, so rows that must be told apart need different last path parts. A null query
// means sorting without a search.
std::vector<std::string> sortedNames(const std::vector<Row>& rows, Column column, bool reversed,
                                     const corvix::NodeQuery* query = nullptr) {
    return namesOf(UINode::sortNodes(makeAll(rows), column, reversed, query));
}

class NodeSorting : public ::testing::Test {
protected:
    // The settings live in the process-wide standard defaults, so values set by one test would
    // leak into later ones. Removing the keys, rather than setting them to false, brings back the
    // unset state.
    void TearDown() override {
        auto& defaults = platform::UserDefaults::standard();
        defaults.removeObject("moveFoldersToTop");
        defaults.removeObject("moveItemsStartingWithQueryToTop");
    }
};

}  // namespace

TEST_F(NodeSorting, EmptyOneAndImageColumn) {
    EXPECT_TRUE(UINode::sortNodes({}, Column::name, false, nullptr).empty());
    const auto one = makeAll({{"/a/x"}});
    EXPECT_EQ(UINode::sortNodes(one, Column::name, true, nullptr), one);
    // The image column has nothing to sort by, so the input order c, a, b must survive.
    EXPECT_EQ(sortedNames({{"/a/c"}, {"/a/a"}, {"/a/b"}}, Column::image, false),
              (std::vector<std::string>{"c", "a", "b"}));
}

TEST_F(NodeSorting, NamesInFileOrderWithNumbersByValue) {
    // Digits compare as whole numbers: 2 comes before 10, although the character 1 comes before 2.
    // Case is ignored, so File2 lands between file1 and file10.
    EXPECT_EQ(sortedNames({{"/a/file10"}, {"/a/File2"}, {"/a/file1"}, {"/a/beta"}}, Column::name, false),
              (std::vector<std::string>{"beta", "file1", "File2", "file10"}));
    EXPECT_EQ(sortedNames({{"/a/file10"}, {"/a/File2"}, {"/a/file1"}}, Column::name, true),
              (std::vector<std::string>{"file10", "File2", "file1"}));
    // Names the order counts as the same keep their input order.
    const auto nodes = makeAll({{"/x/Same"}, {"/y/same"}, {"/z/SAME"}});
    EXPECT_EQ(UINode::sortNodes(nodes, Column::name, false, nullptr), nodes);
    // Descending order can't be made by turning the finished ascending list around: that would
    // give /z, /y, /x for these equal names.
    EXPECT_EQ(UINode::sortNodes(nodes, Column::name, true, nullptr), nodes);
}

TEST_F(NodeSorting, FoldersAndMatchesRiseOnlyWithAQuery) {
    auto& defaults = platform::UserDefaults::standard();
    defaults.set("moveFoldersToTop", true);
    defaults.set("moveItemsStartingWithQueryToTop", true);
    const std::vector<Row> rows = {{"/a/zeta", true}, {"/a/beta.txt"}, {"/a/Taxes.pdf"}, {"/a/alpha", true},
                                   {"/a/tax2023 report", true}};
    // Without a query every score is 0: a pure name order.
    EXPECT_EQ(sortedNames(rows, Column::name, false),
              (std::vector<std::string>{"alpha", "beta.txt", "tax2023 report", "Taxes.pdf", "zeta"}));

    corvix::NodeQuery query;
    // Both settings count here, and a folder weighs more than a match. The folder that also
    // matches leads, then the plain folders alpha and zeta, then the matching file Taxes.pdf, then
    // beta.txt.
    query.searchWordPartsLowered = {"tax"};
    EXPECT_EQ(sortedNames(rows, Column::name, false, &query),
              (std::vector<std::string>{"tax2023 report", "alpha", "zeta", "Taxes.pdf", "beta.txt"}));
    // Descending: the lifted rows go to the bottom, names Z to A inside a score.
    EXPECT_EQ(sortedNames(rows, Column::name, true, &query),
              (std::vector<std::string>{"beta.txt", "Taxes.pdf", "zeta", "alpha", "tax2023 report"}));

    // The query words are joined without a separator.
    query.searchWordPartsLowered = {"tax", "2023"};
    EXPECT_EQ(query.sortQueryWords(), "tax2023");
    defaults.set("moveFoldersToTop", false);
    // With folders no longer lifted, only the match can bring this row to the front. Joined with a
    // space, the words would match no name and alpha would come first.
    EXPECT_EQ(sortedNames(rows, Column::name, false, &query).front(), "tax2023 report");
}

TEST_F(NodeSorting, ValueColumnsTieByNameAToZInBothDirections) {
    // Rows b and a tie on size and date, and b goes in first. A result with a before b therefore
    // comes from the name tie-break and not from the input order.
    const std::vector<Row> rows = {{"/a/b", false, 10, 5}, {"/a/big", false, 500, 9}, {"/a/a", false, 10, 5},
                                   {"/a/mid", false, 100, 7}};
    EXPECT_EQ(sortedNames(rows, Column::size, true), (std::vector<std::string>{"big", "mid", "a", "b"}));
    EXPECT_EQ(sortedNames(rows, Column::size, false), (std::vector<std::string>{"a", "b", "mid", "big"}));
    for (Column column : {Column::modDate, Column::created, Column::lastAccessDate}) {
        EXPECT_EQ(sortedNames(rows, column, true), (std::vector<std::string>{"big", "mid", "a", "b"}));
    }
}

TEST_F(NodeSorting, KindTagsInsideAndPath) {
    // Kinds the standard order counts as the same fall back to names.
    EXPECT_EQ(sortedNames({{"/a/z", false, 0, 0, {}, "PDF document"}, {"/a/y", false, 0, 0, {}, "pdf Document"},
                           {"/a/x", false, 0, 0, {}, "Archive"}},
                          Column::kind, false),
              (std::vector<std::string>{"x", "y", "z"}));

    // Tag sets that differ only in case are equal; no tags sort first.
    EXPECT_EQ(sortedNames({{"/a/c", false, 0, 0, {"Work", "Red"}}, {"/a/b", false, 0, 0, {"red", "work"}},
                           {"/a/d", false, 0, 0, {}}},
                          Column::tags, false),
              (std::vector<std::string>{"d", "b", "c"}));

    // Inside and path compare case-sensitively, by code point.
    EXPECT_EQ(sortedNames({{"/x/alpha/f1"}, {"/x/Zeta/f2"}}, Column::inside, false),
              (std::vector<std::string>{"f2", "f1"}));
    // Z (0x5A) is below a (0x61), so descending puts the alpha path first. An order that ignored
    // case would put Zeta first.
    EXPECT_EQ(sortedNames({{"/x/alpha/f1"}, {"/x/Zeta/f2"}}, Column::path, true),
              (std::vector<std::string>{"f1", "f2"}));
}

TEST_F(NodeSorting, RankColumn) {
    auto nodes = makeAll({{"/a/one"}, {"/a/two"}, {"/a/three"}});
    // Ranks 2, 9, 2 belong to one, two, three. Descending puts two first, and the tie at 2 falls
    // back to names, one before three.
    const std::vector<std::int64_t> ranks = {2, 9, 2};
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        UINode::Changable changes = *nodes[i]->dynamic();
        changes.contentSearchResultsRank = ranks[i];
        nodes[i]->changed(changes);
    }
    EXPECT_EQ(namesOf(UINode::sortNodes(nodes, Column::rank, true, nullptr)),
              (std::vector<std::string>{"two", "one", "three"}));
}

TEST(SortCollation, KeysOrderAsTheOrdersDo) {
    EXPECT_LT(corvix::standardSortKey("file2"), corvix::standardSortKey("file10"));
    EXPECT_EQ(corvix::standardSortKey("Report"), corvix::standardSortKey("report"));
    // Case is dropped from the standard key, but accents still count.
    EXPECT_NE(corvix::standardSortKey("resume"), corvix::standardSortKey("résumé"));
    EXPECT_EQ(corvix::caseInsensitiveSortKey("Red,Work"), corvix::caseInsensitiveSortKey("red,work"));
    EXPECT_LT(corvix::plainOrderKey("Zeta"), corvix::plainOrderKey("alpha"));
    // Canonically equal texts are the same in the plain order.
    EXPECT_EQ(corvix::plainOrderKey("e\u0301"), corvix::plainOrderKey("\u00e9"));
}

// A shared key holds the bytes of the plain key and orders as it does, also for
// keys longer than the collator's first buffer and for an empty text; copies
// share one block, a moved-from key is empty.
TEST(SortCollation, SharedKeysHoldAndOrderAsPlainKeys) {
    // The checks at the end use positions 3 and 4, so new texts belong after those. The two long
    // texts differ only in their last character, so a key cut short would make them equal.
    const std::vector<std::string> texts = {
        "", "a", "B", "file2", "file10", "résumé", "resume", "Ünïcödé 2024-01-05 scan.pdf",
        std::string(400, 'x') + "1", std::string(400, 'x') + "2",
    };
    std::vector<corvix::SharedSortKey> shared;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        shared.push_back(corvix::standardSharedSortKey(texts[i], i + 1));
        SCOPED_TRACE(texts[i].substr(0, 40));
        EXPECT_EQ(shared.back().bytes(), corvix::standardSortKey(texts[i]));
        EXPECT_EQ(shared.back().stamp(), i + 1);
    }
    for (std::size_t i = 0; i < texts.size(); ++i) {
        for (std::size_t j = 0; j < texts.size(); ++j) {
            // Labels are cut to 40 bytes, so the two long texts look the same in a failure
            // message.
            SCOPED_TRACE(texts[i].substr(0, 40) + " / " + texts[j].substr(0, 40));
            const auto plainI = corvix::standardSortKey(texts[i]);
            const auto plainJ = corvix::standardSortKey(texts[j]);
            // Every ordered pair is tried, each text against itself included, and the plain keys
            // supply the expected answer.
            EXPECT_EQ(shared[i] < shared[j], plainI < plainJ);
            EXPECT_EQ(shared[i] == shared[j], plainI == plainJ);
        }
    }

    corvix::SharedSortKey copy = shared[3];
    EXPECT_TRUE(copy.sharesBlockWith(shared[3]));
    corvix::SharedSortKey moved = std::move(copy);
    EXPECT_FALSE(copy);  // NOLINT(bugprone-use-after-move): a moved-from key is empty
    EXPECT_TRUE(copy.bytes().empty());
    EXPECT_EQ(moved.bytes(), shared[3].bytes());
    moved = shared[4];
    // Position 4 was stamped i + 1, and the stamp travels with the assignment.
    EXPECT_EQ(moved.stamp(), 5U);
    // Self-assignment must keep the key; clearing the target before reading the source would lose
    // the bytes.
    moved = moved;
    EXPECT_EQ(moved.bytes(), shared[4].bytes());
    EXPECT_FALSE(corvix::SharedSortKey());
}
