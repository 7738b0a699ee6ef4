// Result rows: what a row shows from a search result or a URL, its identity,
// its detail snapshot, its size states, its names and highlights.

#include "Corvix/Language/QueryContainer.h"
#include "Corvix/results/ByteCountText.h"
#include "Corvix/results/UINode.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/results/ResultsTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using corvix::AttributedDisplayName;
using corvix::SearchResult;
using corvix::UINode;
using Kind = corvix::UINode::Kind;
using namespace quorvel::testing;

// Units are decimal, and precision grows with the unit: whole KB, one decimal for MB, two for GB,
// with trailing zeros dropped. So 1500 bytes is 1.5 KB and rounds to "2 KB", while 999'999 would
// round to 1000 KB and moves up to "1 MB".
TEST(ByteCountText, FileStyleTexts) {
    const std::vector<std::pair<std::uint64_t, std::string>> cases = {
        {0, "Zero KB"},          {1, "1 byte"},         {999, "999 bytes"},          {1000, "1 KB"},
        {1024, "1 KB"},          {1500, "2 KB"},        {999'999, "1 MB"},           {1'500'000, "1.5 MB"},
        {2'350'000'000, "2.35 GB"}, {1'000'000'000'000, "1 TB"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(corvix::byteCountFileStyle(bytes), text) << bytes;
    // Zero is where the two functions part: a row shows "--" for it, not "Zero KB".
    EXPECT_EQ(corvix::sizeText(0), "--");
    EXPECT_EQ(corvix::sizeText(1024), "1 KB");
}

TEST(UINodeFromSearchResult, PathInsideSizeAndKind) {
    auto file = UINode::make(resultAt("/data/x/y.txt", false, 1024), nullptr);
    EXPECT_EQ(file->displayPath(), "/data/x");
    // The inside text is the last component of the parent folder's path, here "x" from "/data/x",
    // not the name of the item itself.
    EXPECT_EQ(file->displayInside(), "x");
    EXPECT_EQ(file->displayTotalSize(), "1 KB");
    EXPECT_EQ(file->kind(), Kind::file);
    EXPECT_FALSE(file->displayKind().empty());
    // ASSERT, because the next line dereferences the icon key.
    ASSERT_TRUE(file->displayIcon16x());
    EXPECT_EQ(file->displayIcon16x()->extension, "txt");

    // An item directly under the root keeps "/" as its path instead of an empty string. Its result
    // was given no size, so the size text is the placeholder.
    auto atRoot = UINode::make(resultAt("/a.txt"), nullptr);
    EXPECT_EQ(atRoot->displayPath(), "/");
    EXPECT_EQ(atRoot->displayTotalSize(), "--");

    auto folder = UINode::make(resultAt("/data/Photos", true), nullptr);
    EXPECT_EQ(folder->kind(), Kind::folder);
    EXPECT_EQ(folder->displayKind(), "Folder");
    EXPECT_EQ(folder->displayIcon16x()->source, corvix::NodeIconKey::Source::folder);

    // A folder whose name names a type takes that type's description.
    auto typed = UINode::make(resultAt("/data/Stuff.pdf", true), nullptr);
    EXPECT_EQ(typed->kind(), Kind::folder);
    EXPECT_NE(typed->displayKind(), "Folder");

    // A file with summary lines expands like a folder, but a name without an
    // extension still shows the file's kind, as the same file without lines.
    TemporaryDirectory folderOnDisk;
    // The file is really written to disk, as its name has no extension that could tell its kind.
    const auto plainText = folderOnDisk.write("copyright", "Licensed under the GPL.\n");
    SearchResult withLines = resultAt(plainText.string());
    withLines.summaryLines = std::vector<std::string>{"Licensed under the GPL."};
    auto summarised = UINode::make(withLines, nullptr);
    EXPECT_EQ(summarised->kind(), Kind::fileWithContentSummary);
    EXPECT_NE(summarised->displayKind(), "Folder");
    // Compares with a row for the same path without lines, so the test does not depend on the
    // exact wording of the kind.
    EXPECT_EQ(summarised->displayKind(), UINode::make(resultAt(plainText.string()), nullptr)->displayKind());
}

TEST(UINodeFromSearchResult, SummaryLinesBecomeChildRowsWithTheContentWords) {
    auto query = contentQuery({"alpha"});
    // Works on a copy so that the name words and the case rule can be set. The name word "report"
    // and the content word "alpha" differ on purpose: a row that took the wrong list would show it
    // below.
    auto withQuery = std::make_shared<corvix::NodeQuery>(*query);
    withQuery->searchWordsHighlightStrings = {"report"};
    withQuery->matchIsCaseSensitive = true;

    SearchResult lines = resultAt("/d/report.txt");
    lines.summaryLines = std::vector<std::string>{"one alpha", "two alpha", "three alpha"};
    auto node = UINode::make(lines, withQuery);
    EXPECT_EQ(node->kind(), Kind::fileWithContentSummary);
    EXPECT_EQ(node->displayWordsToHighlight(), std::vector<std::string>{"report"});
    EXPECT_TRUE(node->displayWordsToHighlightIsCaseSensitive());
    const auto children = node->children();
    ASSERT_EQ(children.size(), 3u);
    EXPECT_EQ(namesOf(children), (std::vector<std::string>{"one alpha", "two alpha", "three alpha"}));
    for (const auto& child : children) {
        EXPECT_EQ(child->kind(), Kind::contentSummary);
        // The child rows mark the words of the content search, while the file's own row marks the
        // words of the name search.
        EXPECT_EQ(child->displayWordsToHighlight(), std::vector<std::string>{"alpha"});
        // A line row starts out as loaded and without an icon, since it stands for text and not
        // for a disk item of its own.
        EXPECT_TRUE(child->hasLoadedAdditionalDetails());
        EXPECT_FALSE(child->displayIcon16x());
        // A line row has no link back to the file's row. What ties the two together is the file
        // URL they share.
        EXPECT_EQ(child->parent(), nullptr);
        EXPECT_EQ(child->fileURL(), node->fileURL());
    }
    // Collapsing keeps a file's summary lines.
    node->purgeChildren();
    EXPECT_EQ(node->children().size(), 3u);

    SearchResult empty = resultAt("/d/empty.txt");
    // A list that is present but empty differs from one with lines: the row stays a plain file and
    // has nothing to expand.
    empty.summaryLines = std::vector<std::string>{};
    auto plain = UINode::make(empty, withQuery);
    EXPECT_EQ(plain->kind(), Kind::file);
    EXPECT_TRUE(plain->children().empty());
}

TEST(NodeQuery, MadeFromAParsedQuery) {
    auto parsed = std::make_shared<const corvix::QueryContainer>("Tax 2023");
    auto query = corvix::NodeQuery::make(parsed);
    // The word parts are lowered and kept apart, while the sort text joins them without a space:
    // "Tax 2023" gives "tax" and "2023", then "tax2023".
    EXPECT_EQ(query->searchWordPartsLowered, (std::vector<std::string>{"tax", "2023"}));
    EXPECT_EQ(query->sortQueryWords(), "tax2023");
    EXPECT_EQ(query->searchWordsHighlightStrings, parsed->searchWordsHighlightStrings);
    // Parsing alone sets up no content search; it exists only once withContentSearch has been
    // called.
    EXPECT_FALSE(query->contentSearch);

    // The content search runs its command with the parsed query.
    TemporaryDirectory folder;
    query->withContentSearch(std::make_shared<LineSearchCommand>(std::vector<std::string>{"alpha"}), {"alpha"});
    SearchResult hit = resultFor(folder.write("a.txt", "alpha\n"));
    // The search is applied with a copy of the command, so the one stored in the query is not the
    // one that runs. The file holds one matching line, which gives rank 1.
    auto copy = query->contentSearch->command->copy();
    query->contentSearch->apply(*copy, hit);
    EXPECT_EQ(hit.contentSearchResultsRank, 1);
    // A null parsed query still yields a usable NodeQuery, just without words.
    EXPECT_EQ(corvix::NodeQuery::make(nullptr)->searchWordPartsLowered.size(), 0u);
}

TEST(UINodeFromSearchResult, TagsOfTheResultCountAsLoaded) {
    SearchResult tagged = resultAt("/d/a.txt");
    // An empty list means the tags are known and there are none, so nothing is left to load. An
    // unset list, as in the second row, means they are still unknown.
    tagged.tags = std::vector<std::string>{};
    EXPECT_TRUE(UINode::make(tagged, nullptr)->dynamic()->hasLoadedTagNames);
    EXPECT_FALSE(UINode::make(resultAt("/d/a.txt"), nullptr)->dynamic()->hasLoadedTagNames);

    SearchResult flags = resultAt("/d/b.txt");
    flags.checkToSeeIfItExists = true;
    flags.tryCollectSummaryLines = true;
    flags.contentSearchResultsRank = 7;
    const auto details = UINode::make(flags, nullptr)->dynamic();
    // The result's checkToSeeIfItExists arrives in the snapshot under another name,
    // deleteFromResultsIfMissing; the other two fields keep theirs.
    EXPECT_TRUE(details->deleteFromResultsIfMissing);
    EXPECT_TRUE(details->tryCollectSummaryLines);
    EXPECT_EQ(details->contentSearchResultsRank, 7);
}

TEST(UINodeFromURL, ReadsTheItemAndFallsBackForMissingOnes) {
    TemporaryDirectory folder;
    const auto file = folder.write("notes.txt", std::string(1500, 'x'));
    const auto sub = folder.makeFolder("sub");

    // After the URL come the parent row, the row this one replaces, whether the icon is taken from
    // the item itself, and the words to highlight.
    auto fileNode = UINode::make(platform::URL::fileURL(file.string()), nullptr, nullptr, false, {"note"});
    EXPECT_EQ(fileNode->kind(), Kind::file);
    EXPECT_EQ(fileNode->totalSize(), 1500u);
    EXPECT_EQ(fileNode->displayTotalSize(), "2 KB");
    EXPECT_GT(fileNode->modificationDate(), 0);
    EXPECT_GT(fileNode->lastAccessDate(), 0);
    EXPECT_EQ(fileNode->displayWordsToHighlight(), std::vector<std::string>{"note"});
    // A row made from a URL carries no search result, so code that needs one must allow for null.
    EXPECT_FALSE(fileNode->suppliedSearchResult());

    auto parent = UINode::make(platform::URL::fileURL(sub.string()), nullptr, nullptr, false, {});
    EXPECT_EQ(parent->kind(), Kind::folder);
    // A folder's size is not worked out when the row is made, so the placeholder shows until a
    // total is set.
    EXPECT_EQ(parent->displayTotalSize(), "--");
    auto child = UINode::make(platform::URL::fileURL(file.string()), parent, fileNode, true, {});
    EXPECT_EQ(child->parent(), parent);
    // Only the ID of the replaced row is recorded here; the parent, in contrast, is returned as
    // the row itself.
    EXPECT_EQ(child->replacedID(), fileNode->id());
    EXPECT_EQ(child->displayIcon16x()->source, corvix::NodeIconKey::Source::itemItself);

    auto missing = UINode::make(platform::URL::fileURL((folder.path() / "gone.txt").string(), false), nullptr,
                                nullptr, false, {});
    // An item that cannot be read still gets a row: it counts as a file, and its three dates are
    // 0.
    EXPECT_EQ(missing->kind(), Kind::file);
    EXPECT_EQ(missing->displayTotalSize(), "--");
    EXPECT_EQ(missing->modificationDate(), 0);
    EXPECT_EQ(missing->creationDate(), 0);
    EXPECT_EQ(missing->lastAccessDate(), 0);
}

TEST(UINodeIdentity, RowsAreTheirIDs) {
    auto first = UINode::make(resultAt("/d/a.txt"), nullptr);
    auto second = UINode::make(resultAt("/d/a.txt"), nullptr);
    // Two rows for one path are different rows. Equality and hash follow the ID given to each row,
    // so a path cannot serve to find a row in a hashed set.
    EXPECT_FALSE(*first == *second);
    EXPECT_TRUE(*first == *first);
    EXPECT_NE(std::hash<UINode>()(*first), std::hash<UINode>()(*second));
}

TEST(UINodeSizeStates, CalculatingThenTotalThenKept) {
    auto folder = UINode::make(resultAt("/d/Photos", true), nullptr);
    folder->markSizeCalculating();
    EXPECT_EQ(folder->displayTotalSize(), "Calculating\u2026");
    // Ends a calculation that brought no total: the text falls back to the placeholder instead of
    // staying at "Calculating".
    folder->clearSizeCalculatingIfPending();
    EXPECT_EQ(folder->displayTotalSize(), "--");

    folder->markSizeCalculating();
    folder->setCalculatedFolderSize(2'000'000);
    EXPECT_EQ(folder->displayTotalSize(), "2 MB");
    EXPECT_TRUE(folder->hasCalculatedFolderSize());
    // Starting and abandoning another calculation must not lose the total already found, so "2 MB"
    // is still there afterwards.
    folder->markSizeCalculating();
    folder->clearSizeCalculatingIfPending();
    EXPECT_EQ(folder->displayTotalSize(), "2 MB");

    auto file = UINode::make(resultAt("/d/a.txt", false, 10), nullptr);
    // Marking has no effect on a file's text, as its size is already known from the result.
    file->markSizeCalculating();
    EXPECT_EQ(file->displayTotalSize(), "10 bytes");
}

// Readers on other threads always see one whole snapshot, never a value being
// replaced (run under ThreadSanitizer too).
TEST(UINodeSnapshot, ReadersNeverSeeAHalfReplacedValue) {
    auto node = UINode::make(resultAt("/d/a.txt"), nullptr);
    UINode::Changable start = *node->dynamic();
    // Puts the two compared fields in step before a reader starts. The rank is 0 at this point, so
    // the kind must be "0"; the real kind text would be counted as torn.
    start.displayKind = "0";
    node->changed(start);
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i) {
        readers.emplace_back([&] {
            while (!stop.load()) {
                // Takes the snapshot once and compares within it. Calling dynamic() for each field
                // could mix two rounds and report a tear that never happened.
                const auto details = node->dynamic();
                // Every written value keeps these two fields in step.
                if (details->displayKind != std::to_string(details->contentSearchResultsRank)) ++torn;
                (void)node->displayName();
            }
        });
    }
    for (int round = 1; round <= 2000; ++round) {
        // Copy, alter, publish: the current snapshot is never edited in place. Only this thread
        // writes, so no other update can slip in between the copy and the publishing and get lost.
        UINode::Changable changes = *node->dynamic();
        changes.contentSearchResultsRank = round;
        changes.displayKind = std::to_string(round);
        // Varies the list between 0 and 6 entries (round 7 gives 0, round 13 gives 6), so the
        // snapshots also differ in memory they own, not only in plain numbers.
        changes.tagNames.assign(static_cast<std::size_t>(round % 7), "tag");
        node->changed(std::move(changes));
    }
    // Must come before the joins, since the readers loop until they see it.
    stop = true;
    for (auto& reader : readers) reader.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(node->contentSearchResultsRank(), 2000);
    EXPECT_FALSE(node->isInChanged());
}

// ---- Names

TEST(UINodeDisplayName, MailSubjectSummaryLineOrNameWithLineCount) {
    auto mail = UINode::make(resultAt("/mail/1234.emlx"), nullptr);
    UINode::Changable changes = *mail->dynamic();
    // The subject is the header's first field, and it takes the place of the file name
    // "1234.emlx".
    changes.mailHeader = corvix::MailHeader{"Quarterly figures", "a@b", "c@d", {}};
    mail->changed(changes);
    EXPECT_EQ(mail->displayName(), "Quarterly figures");

    auto line = UINode::makeSummaryLine("the line", {}, platform::URL::fileURL("/d/x.txt", false));
    EXPECT_EQ(line->displayName(), "the line");

    SearchResult withLines = resultAt("/d/report.txt");
    withLines.summaryLines = std::vector<std::string>{"a", "b", "c"};
    EXPECT_EQ(UINode::make(withLines, nullptr)->displayName(), "report.txt (3)");
    withLines.summaryLines = std::vector<std::string>{};
    // The count follows from the list being present, not from it having entries, so an empty list
    // still adds "(0)".
    EXPECT_EQ(UINode::make(withLines, nullptr)->displayName(), "report.txt (0)");
    // The root has no last path component, so its name is the slash itself.
    EXPECT_EQ(UINode::make(resultAt("/"), nullptr)->displayName(), "/");
}

TEST(UINodeHighlight, FirstOccurrenceOfEachWordUnderTheMatchRules) {
    using Highlight = AttributedDisplayName::Highlight;
    // An expected highlight is the start, the length and whether the selected text colour is used.
    // Ranges come in the order of the words, not merged: "ab" and "bc" in "abc" give {0, 2} and
    // {1, 2}.
    struct Case {
        std::string name;
        std::vector<std::string> words;
        bool caseSensitive;
        std::vector<Highlight> expected;
    };
    // Offsets count UTF-16 units, so the two characters and the space before "report" in the last
    // case give 3, where UTF-8 bytes would give 7.
    const std::vector<Case> cases = {
        {"tax tax.pdf", {"tax"}, false, {{0, 3, false}}},             // only the first occurrence
        {"Invoice.pdf", {"INVOICE"}, false, {{0, 7, false}}},          // case ignored
        {"invoice.pdf", {"INVOICE"}, true, {}},                        // case kept
        {"Invoice.pdf", {"Invoice"}, true, {{0, 7, false}}},
        {"invoice Invoice", {"Invoice"}, true, {{8, 7, false}}},      // the first in the right case
        {"Résumé.pdf", {"Resume"}, true, {{0, 6, false}}},            // accents ignored, case kept
        {"résumé.pdf", {"Resume"}, true, {}},
        {"resume.pdf", {"résumé"}, false, {{0, 6, false}}},            // accents ignored
        {"Ｒｅｐｏｒｔ.txt", {"report"}, false, {{0, 6, false}}},       // character width ignored
        {"a report", {"", "report"}, false, {{2, 6, false}}},          // an empty word marks nothing
        {"abc", {"ab", "bc"}, false, {{0, 2, false}, {1, 2, false}}},  // overlapping ranges
        {"abc", {"zz"}, false, {}},
        {"日本 report", {"report"}, false, {{3, 6, false}}},           // UTF-16 offsets
    };
    for (const auto& test : cases) {
        const auto named = UINode::attributedDisplayNameWithWordsHighlight(test.name, test.words, test.caseSensitive,
                                                                           false);
        // Ignoring case, accents or width applies to the matching only; the text shown stays as it
        // was passed in.
        EXPECT_EQ(named.text, test.name);
        EXPECT_EQ(named.highlights, test.expected) << test.name;
    }
    // The last argument asks for the selected look, which changes the colour flag of the highlight
    // but not its range.
    const auto selected = UINode::attributedDisplayNameWithWordsHighlight("tax", {"tax"}, false, true);
    ASSERT_EQ(selected.highlights.size(), 1u);
    EXPECT_TRUE(selected.highlights[0].selectedTextColor);
}

TEST(UINodeHighlight, MissingItemsAreStruckThroughInBothLooks) {
    corvix::NodeQuery query;
    query.searchWordsHighlightStrings = {"report"};
    auto node = UINode::make(resultAt("/d/report.txt"), std::make_shared<corvix::NodeQuery>(query));
    EXPECT_FALSE(node->displayNameAttributedUnselected().struckThrough);
    UINode::Changable changes = *node->dynamic();
    // This one field of the snapshot drives both looks, so publishing it is enough to strike the
    // name through.
    changes.displayStrikeThroughText = true;
    node->changed(changes);
    const auto unselected = node->displayNameAttributedUnselected();
    const auto selected = node->displayNameAttributedSelected();
    EXPECT_TRUE(unselected.struckThrough);
    EXPECT_TRUE(selected.struckThrough);
    ASSERT_EQ(unselected.highlights.size(), 1u);
    EXPECT_FALSE(unselected.highlights[0].selectedTextColor);
    EXPECT_TRUE(selected.highlights[0].selectedTextColor);
}

TEST(UINodeHighlight, ListTextSizeIsReadOnEveryBuild) {
    auto& defaults = platform::UserDefaults::standard();
    // 12 is the size when the setting is absent, so this line relies on no earlier test having
    // left a value behind.
    EXPECT_EQ(UINode::plainDisplayNameAttributed("a").pointSize, 12);
    defaults.set("listTextSize", std::int64_t{15});
    EXPECT_EQ(UINode::plainDisplayNameAttributed("a").pointSize, 15);
    // The standard defaults are shared by the whole process, so a value left here would leak into
    // other tests.
    defaults.removeObject("listTextSize");
    EXPECT_TRUE(UINode::plainDisplayNameAttributed("a").truncatesTail);
}
