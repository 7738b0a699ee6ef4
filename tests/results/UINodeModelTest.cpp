// The per-window result set: batches merged on the content queue and published
// on the main queue (pumped by hand here), removal, substitution, trimming,
// re-sorting, and clear() against work of the old search still under way.

#include "Corvix/results/UINodeModel.h"
#include "platform/foundation/MainRunLoop.h"
#include "tests/results/ResultsTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <set>

using corvix::Column;
using corvix::UINode;
using corvix::UINodeModel;
using corvix::UINodePtr;
using namespace quorvel::testing;

namespace {

class ResultModel : public ModelFixture {
protected:
    UINodePtr row(const std::string& name, bool folder = false) {
        return UINode::make(resultFor(std::filesystem::path("/results") / name, folder), nullptr);
    }

    // Pumps the main queue until the model has published `count` more times.
    void waitForPublishes(int count = 1) {
        const int target = view->displayChanges + count;
        ASSERT_TRUE(runMainUntil([&] { return view->displayChanges >= target; }));
    }

    std::vector<std::string> shown() const { return namesOf(model->displayItems()); }

};

}  // namespace

TEST_F(ResultModel, BatchesMergeSortedAndKeepPresentRows) {
    auto first = row("b.txt");
    model->addMoreNodes({first, row("c.txt")});
    waitForPublishes();
    EXPECT_EQ(shown(), (std::vector<std::string>{"b.txt", "c.txt"}));

    // A row whose URL is present is dropped; the present one keeps its identity.
    first->setSelected(true);
    model->addMoreNodes({row("b.txt"), row("a.txt")});
    waitForPublishes();
    EXPECT_EQ(shown(), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
    EXPECT_EQ(model->displayItems()[1], first);
    EXPECT_TRUE(model->displayItems()[1]->isSelected());

    // Of two rows with one URL in a batch the later is kept.
    auto later = row("d.txt");
    model->addMoreNodes({row("d.txt"), later});
    waitForPublishes();
    EXPECT_EQ(model->displayItems().back(), later);

    // Every merge publishes once, also when nothing changed.
    const int before = view->displayChanges;
    model->addMoreNodes({row("a.txt")});
    waitForPublishes();
    EXPECT_EQ(view->displayChanges, before + 1);
    EXPECT_EQ(model->displayItems().size(), 4u);
}

// The set tells rows apart by their paths alone: texts that share a start, a
// folder and a file of one name, encoded-looking names, and enough rows that the
// set grows several times; a second batch of the same paths adds nothing.
TEST_F(ResultModel, TheSetKnowsEachPathOnce) {
    const std::vector<std::pair<std::string, bool>> paths{
        {"dir", true}, {"dir", false}, {"dir.txt", false}, {"di", false}, {"dir/inner.txt", false},
        {"a b.txt", false}, {"a%20b.txt", false}, {"%", false}, {"caf\xc3\xa9.txt", false},
    };
    auto batch = [&] {
        std::vector<UINodePtr> rows;
        for (const auto& [name, folder] : paths) rows.push_back(row(name, folder));
        for (int i = 0; i < 2000; ++i) rows.push_back(row("many/" + std::to_string(i) + ".txt"));
        return rows;
    };
    const auto first = batch();
    model->addMoreNodes(first);
    waitForPublishes();
    ASSERT_EQ(model->displayItems().size(), first.size());
    model->addMoreNodes(batch());
    waitForPublishes();
    const auto& shownRows = model->displayItems();
    ASSERT_EQ(shownRows.size(), first.size());
    const std::set<const UINode*> originals = [&] {
        std::set<const UINode*> all;
        for (const auto& node : first) all.insert(node.get());
        return all;
    }();
    for (const auto& node : shownRows) EXPECT_TRUE(originals.contains(node.get())) << node->fileURL().absoluteString();

    // Removal and renaming keep the set's lookups right for the rows that stay.
    model->removeNodes({first[1], first[5]});
    waitForPublishes();
    auto renamed = row("renamed.txt");
    model->substituteItems(first[2], renamed);
    waitForPublishes();
    model->addMoreNodes({row("dir", false), row("dir.txt"), row("renamed.txt"), row("a%20b.txt")});
    waitForPublishes();
    const auto& after = model->displayItems();
    EXPECT_EQ(after.size(), first.size());  // one removed row back, the rename in place of its row
    EXPECT_NE(std::find(after.begin(), after.end(), renamed), after.end());
    EXPECT_NE(std::find(after.begin(), after.end(), first[6]), after.end());
}

// Within one batch each key counts once and the later row of a key is kept:
// plain paths, a folder beside a file of its name, the root, URLs kept whole
// (another host, the same path on this one), and many repeats in one batch.
TEST_F(ResultModel, ABatchKeepsTheLaterRowOfEachKey) {
    struct Entry {
        std::string url;  // a path, or a URL text with "://"
        bool folder = false;
    };
    struct Case {
        const char* what;
        std::vector<Entry> entries;
        std::vector<std::size_t> kept;  // indexes into entries
    };
    std::vector<Entry> repeats;
    std::vector<std::size_t> laterRepeats;
    for (int i = 0; i < 600; ++i) repeats.push_back({"/results/r/" + std::to_string(i % 300) + ".txt"});
    for (std::size_t i = 300; i < 600; ++i) laterRepeats.push_back(i);
    const std::vector<Case> cases = {
        {"same path twice", {{"/results/a.txt"}, {"/results/b.txt"}, {"/results/a.txt"}}, {1, 2}},
        {"folder beside a file of its name", {{"/results/d", true}, {"/results/d"}, {"/results/d", true}}, {1, 2}},
        {"the root", {{"/", true}, {"/results/x"}, {"/", true}}, {1, 2}},
        {"another host and this one",
         {{"file://elsewhere/results/a.txt"}, {"/results/a.txt"}, {"file://elsewhere/results/a.txt"}},
         {1, 2}},
        {"many repeats", repeats, laterRepeats},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        model->clear();
        std::vector<UINodePtr> rows;
        for (const auto& entry : c.entries) {
            const bool wholeURL = entry.url.find("://") != std::string::npos;
            corvix::SearchResult result = resultFor(wholeURL ? "/results/placeholder" : entry.url, entry.folder);
            if (wholeURL) result.url = platform::URL::fromString(entry.url).value();
            rows.push_back(UINode::make(result, nullptr));
        }
        model->addMoreNodes(rows);
        ASSERT_TRUE(runMainUntil([&] { return model->displayItems().size() == c.kept.size(); }))
            << model->displayItems().size();
        std::set<const UINode*> expected;
        for (const auto index : c.kept) expected.insert(rows[index].get());
        std::set<const UINode*> shownRows;
        for (const auto& node : model->displayItems()) shownRows.insert(node.get());
        EXPECT_EQ(shownRows, expected);
    }
}

// Batches are merged into the last order rather than sorted anew: the result
// must be the order a full stable sort of the set gives, also when a row's
// value changes between batches and for rows of equal values.
TEST_F(ResultModel, MergedBatchesKeepTheOrderOfAFullSort) {
    model->setCurrentColumn(Column::size);
    model->setCurrentColumnReversed(true);
    std::vector<UINodePtr> arrived;
    std::uint32_t seed = 7;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    for (int batch = 0; batch < 20; ++batch) {
        std::vector<UINodePtr> nodes;
        for (int i = 0; i < 50; ++i) {
            const std::string name = "same" + std::to_string(next() % 4);
            auto result = resultFor("/results/" + std::to_string(batch) + "/" + std::to_string(i) + "/" + name);
            result.size = next() % 5;
            nodes.push_back(UINode::make(result, nullptr));
        }
        arrived.insert(arrived.end(), nodes.begin(), nodes.end());
        model->addMoreNodes(nodes);
        if (batch == 10) {
            ASSERT_TRUE(runMainUntil([&] { return model->displayItems().size() == arrived.size(); }));
            UINode::Changable grown = *arrived[3]->dynamic();
            grown.totalSize = 1000;
            arrived[3]->changed(grown);
        }
    }
    ASSERT_TRUE(runMainUntil([&] { return model->displayItems().size() == arrived.size(); }));
    const auto expected = UINode::sortNodes(arrived, Column::size, true, nullptr);
    EXPECT_EQ(model->displayItems(), expected);
    EXPECT_EQ(model->displayItems().front(), arrived[3]);
}

// Random batches of rows with equal names, repeated URLs, folders whose
// expanded children arrive later as results and rows whose details change: whatever the column and
// direction, and whether a batch is shown before the next comes or not, the
// list is the full stable sort of the set (after every shown batch too) and
// touched children are in order.
TEST_F(ResultModel, RandomBatchesGiveTheOrderOfAFullSort) {
    struct Case {
        Column column;
        bool reversed;
    };
    for (const auto& [column, reversed] : {Case{Column::name, false}, Case{Column::name, true},
                                           Case{Column::modDate, false}, Case{Column::kind, true}}) {
        SCOPED_TRACE(std::to_string(static_cast<int>(column)) + (reversed ? " reversed" : ""));
        model->clear();
        model->setCurrentColumn(column);
        model->setCurrentColumnReversed(reversed);
        std::mt19937 random(static_cast<unsigned>(column) * 2 + reversed);
        const std::vector<std::string> names = {"Alpha.txt", "alpha.txt", "beta", "Beta", "é.txt", "e.txt", "10", "9"};
        std::vector<UINodePtr> arrived;
        std::vector<UINodePtr> folders;
        std::vector<std::string> childPaths;
        int made = 0;
        for (int batch = 0; batch < 40; ++batch) {
            std::vector<UINodePtr> nodes;
            const int count = static_cast<int>(random() % 60);
            const std::size_t present = arrived.size();
            for (int i = 0; i < count; ++i) {
                const auto pick = random() % 10;
                if (pick == 0 && present > 0) {
                    // Present already: dropped, the present row stays.
                    const auto& again = arrived[random() % present];
                    nodes.push_back(UINode::make(
                        resultFor(again->fileURL().path(), again->kind() == UINode::Kind::folder), nullptr));
                    continue;
                }
                if (pick == 1 && !childPaths.empty()) {
                    // A child of an expanded folder arrives as a result.
                    const auto at = random() % childPaths.size();
                    nodes.push_back(UINode::make(resultFor(childPaths[at]), nullptr));
                    childPaths.erase(childPaths.begin() + static_cast<std::ptrdiff_t>(at));
                    arrived.push_back(nodes.back());
                    continue;
                }
                const std::string folder = "/results/" + std::to_string(made++);
                const bool isFolder = pick == 2;
                auto result = resultFor(folder + "/" + names[random() % names.size()], isFolder);
                result.modDate = static_cast<std::int64_t>(random() % 3);
                auto node = UINode::make(result, nullptr);
                if (isFolder) {
                    std::vector<UINodePtr> children;
                    for (const char* child : {"z", "m", "a"}) {
                        const std::string path = result.url.path() + "/" + child;
                        children.push_back(UINode::make(platform::URL::fileURL(path, false), node, nullptr, false, {}));
                        childPaths.push_back(path);
                    }
                    UINode::Changable expanded = *node->dynamic();
                    expanded.children = std::move(children);
                    node->changed(std::move(expanded));
                    folders.push_back(node);
                }
                nodes.push_back(node);
                arrived.push_back(node);
            }
            if (!arrived.empty() && random() % 3 == 0) {
                // A detail check changes a shown row: its kind text moves it in
                // the kind column; elsewhere it keeps its place.
                const auto& row = arrived[random() % arrived.size()];
                UINode::Changable details = *row->dynamic();
                details.displayKind = random() % 2 ? "Alpha Document" : "beta document";
                row->changed(std::move(details));
            }
            model->addMoreNodes(nodes);
            if (random() % 4 == 0) {
                ASSERT_TRUE(runMainUntil([&] { return model->displayItems().size() == arrived.size(); }))
                    << model->displayItems().size() << " of " << arrived.size() << " in batch " << batch;
                // Each shown batch is let into the shown rows: they are a full sort at every step.
                EXPECT_EQ(model->displayItems(), UINode::sortNodes(arrived, column, reversed, nullptr)) << batch;
                // A list of the caller's own is replaced by the whole set at the next batch.
                if (random() % 3 == 0) model->setDisplayItems({arrived.front()});
            }
        }
        std::set<std::string> seen;
        for (const auto& node : arrived) seen.insert(node->fileURL().absoluteString());
        ASSERT_TRUE(runMainUntil([&] { return model->displayItems().size() == arrived.size(); }));
        model->addMoreNodes({});
        waitForPublishes();
        EXPECT_EQ(model->displayItems(), UINode::sortNodes(arrived, column, reversed, nullptr));
        for (const auto& folder : folders) {
            const auto children = folder->children();
            const bool touched = std::any_of(children.begin(), children.end(), [&](const UINodePtr& child) {
                return seen.contains(child->fileURL().absoluteString());
            });
            if (touched) {
                EXPECT_EQ(children, UINode::sortNodes(children, column, reversed, nullptr));
            }
        }
    }
}

// Batches far larger than a run of the kept order, most of their rows equal in
// the column (so that one run takes them all and is cut in several), rows of
// earlier batches again (dropped: the present row stays) and a key twice in one
// batch (the later row, in the earlier's place among equals): after every
// batch, shown or not, the rows are the full stable sort of the set.
TEST_F(ResultModel, LargeBatchesOfEqualRowsGiveTheOrderOfAFullSort) {
    struct Case {
        Column column;
        bool reversed;
    };
    for (const auto& [column, reversed] : {Case{Column::name, false}, Case{Column::modDate, true}}) {
        SCOPED_TRACE(std::to_string(static_cast<int>(column)));
        model->clear();
        model->setCurrentColumn(column);
        model->setCurrentColumnReversed(reversed);
        std::mt19937 random(11);
        std::vector<UINodePtr> arrived;  // in the set's order
        int made = 0;
        auto make = [&](const std::string& name, std::int64_t date) {
            auto result = resultFor("/results/" + std::to_string(made++) + "/" + name);
            result.modDate = date;
            return UINode::make(result, nullptr);
        };
        for (const int size : {700, 3000, 1500, 2500}) {
            std::vector<UINodePtr> nodes;
            std::vector<UINodePtr> present(arrived);
            for (int i = 0; i < size; ++i) {
                const auto pick = random() % 20;
                if (pick == 0 && !present.empty()) {
                    // A row of an earlier batch again.
                    const auto& again = present[random() % present.size()];
                    nodes.push_back(UINode::make(resultFor(again->fileURL().path()), nullptr));
                } else if (pick == 1 && arrived.size() > present.size()) {
                    // A row of this batch again: the later takes its place.
                    const std::size_t at = present.size() + random() % (arrived.size() - present.size());
                    auto later = UINode::make(resultFor(arrived[at]->fileURL().path()), nullptr);
                    nodes.push_back(later);
                    arrived[at] = later;
                } else {
                    // Mostly one name and one date; a few before and after them.
                    const auto spread = random() % 10;
                    const std::string name = spread == 0 ? "a.txt" : spread == 1 ? "z.txt" : "same.txt";
                    nodes.push_back(make(name, spread == 2 ? 1 : spread == 3 ? 3 : 2));
                    arrived.push_back(nodes.back());
                }
            }
            model->addMoreNodes(nodes);
            if (random() % 2 == 0) {
                ASSERT_TRUE(runMainUntil([&] { return model->displayItems().size() == arrived.size(); }));
                EXPECT_EQ(model->displayItems(), UINode::sortNodes(arrived, column, reversed, nullptr));
            }
        }
        ASSERT_TRUE(runMainUntil([&] { return model->displayItems().size() == arrived.size(); }));
        model->addMoreNodes({});
        waitForPublishes();
        EXPECT_EQ(model->displayItems(), UINode::sortNodes(arrived, column, reversed, nullptr));
        // A re-sort of rows already in order, and one reversed, agree with a full sort too.
        model->resortResults();
        waitForPublishes();
        EXPECT_EQ(model->displayItems(), UINode::sortNodes(arrived, column, reversed, nullptr));
        model->setCurrentColumnReversed(!reversed);
        model->resortResults();
        waitForPublishes();
        EXPECT_EQ(model->displayItems(), UINode::sortNodes(arrived, column, !reversed, nullptr));
    }
}

// Batches that queue up leave their publishing to the last of them, which then
// lets in the rows of all of them; a removal among them (of shown rows and of
// rows not shown yet) and a list set by a caller meanwhile still end in the
// full sort of what is left.
TEST_F(ResultModel, QueuedBatchesShowEveryRowOnceAfterRemovals) {
    for (const bool callerList : {false, true}) {
        SCOPED_TRACE(callerList ? "with a caller's list" : "");
        model->clear();
        std::mt19937 random(5);
        std::vector<UINodePtr> arrived;
        auto batch = [&] {
            std::vector<UINodePtr> nodes;
            for (int i = 0; i < 400; ++i) {
                nodes.push_back(row(std::to_string(arrived.size()) + "/" + std::to_string(random() % 50) + ".txt"));
                arrived.push_back(nodes.back());
            }
            model->addMoreNodes(nodes);
        };
        batch();
        waitForPublishes();
        for (int i = 0; i < 4; ++i) batch();
        std::vector<UINodePtr> removed;
        for (int i = 0; i < 50; ++i) removed.push_back(arrived[random() % arrived.size()]);
        model->removeNodes(removed);
        if (callerList) model->setDisplayItems({arrived.back()});
        for (int i = 0; i < 4; ++i) batch();
        std::erase_if(arrived, [&](const UINodePtr& node) {
            return std::find(removed.begin(), removed.end(), node) != removed.end();
        });
        ASSERT_TRUE(runMainUntil([&] { return model->displayItems().size() == arrived.size(); }))
            << model->displayItems().size() << " of " << arrived.size();
        model->addMoreNodes({});
        waitForPublishes();
        EXPECT_EQ(model->displayItems(), UINode::sortNodes(arrived, Column::name, false, nullptr));
    }
}

// A view may keep the shown rows instead of copying them: whatever changes them
// next (a merged batch, a removal, a substitution, a caller's list, one row
// replaced), the kept snapshot stays as it was and the model shows the change;
// with no snapshot kept, the same changes are made in place with the same result.
TEST_F(ResultModel, AKeptSnapshotOfTheShownRowsNeverChanges) {
    struct Case {
        const char* what;
        std::function<void(const std::vector<UINodePtr>& start)> change;
        std::vector<std::string> after;
    };
    const std::vector<Case> cases = {
        {"batch", [&](const auto&) { model->addMoreNodes({row("a.txt"), row("d.txt"), row("e.txt")}); },
         {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"}},
        {"removal", [&](const auto& start) { model->removeNodes({start[0]}); }, {"c.txt", "e.txt"}},
        {"substitution",
         [&](const auto& start) {
             model->substituteItems(start[1], UINode::make(resultFor("/results/zz.txt"), nullptr));
         },
         {"b.txt", "zz.txt", "e.txt"}},
        {"caller's list", [&](const auto& start) { model->setDisplayItems({start[2]}); }, {"e.txt"}},
        {"one row replaced", [&](const auto&) { model->replaceDisplayItem(2, row("f.txt")); },
         {"b.txt", "c.txt", "f.txt"}},
    };
    for (const bool keepSnapshot : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (keepSnapshot ? ", snapshot kept" : ", none kept"));
            model->clear();
            model->addMoreNodes({row("b.txt"), row("c.txt"), row("e.txt")});
            ASSERT_TRUE(runMainUntil([&] { return model->displayItems().size() == 3; }));
            const std::vector<UINodePtr> start = model->displayItems();
            auto snapshot = keepSnapshot ? model->sharedDisplayItems() : nullptr;
            const int before = view->displayChanges;
            c.change(start);
            ASSERT_TRUE(runMainUntil([&] { return view->displayChanges > before && shown() == c.after; }))
                << testing::PrintToString(shown());
            if (snapshot) {
                EXPECT_EQ(snapshot->toVector(), start);
                EXPECT_NE(snapshot, model->sharedDisplayItems());
            }
        }
    }
}

TEST_F(ResultModel, ShowResultsReplacesTheSet) {
    model->addMoreNodes({row("a.txt"), row("b.txt")});
    waitForPublishes();
    bool completed = false;
    model->showResults({row("z.txt")}, [&] { completed = true; });
    ASSERT_TRUE(runMainUntil([&] { return completed; }));
    EXPECT_EQ(shown(), std::vector<std::string>{"z.txt"});

    completed = false;
    model->showResults({}, [&] { completed = true; });
    ASSERT_TRUE(runMainUntil([&] { return completed; }));
    EXPECT_TRUE(model->displayItems().empty());
}

TEST_F(ResultModel, RemovalKeepsTheOrderAndReachesChildren) {
    auto folder = row("folder", true);
    auto child = UINode::make(platform::URL::fileURL("/results/folder/inner.txt", false), folder, nullptr, false, {});
    UINode::Changable expanded = *folder->dynamic();
    expanded.children = {child};
    folder->changed(expanded);
    auto a = row("a.txt");
    auto c = row("c.txt");
    model->addMoreNodes({a, row("b.txt"), c, folder});
    waitForPublishes();

    // Rows that are not present publish nothing.
    const int before = view->displayChanges;
    model->removeNodes({row("a.txt")});
    model->addMoreNodes({});
    waitForPublishes();
    EXPECT_EQ(view->displayChanges, before + 1);  // the merge only

    model->setCurrentColumnReversed(true);
    model->removeNodes({a, child});
    waitForPublishes();
    EXPECT_EQ(shown(), (std::vector<std::string>{"b.txt", "c.txt", "folder"}));  // not re-sorted
    EXPECT_TRUE(folder->children().empty());
}

TEST_F(ResultModel, SubstitutedRowsTakeThePlaceAndTheNewURL) {
    auto old = row("b.txt");
    model->addMoreNodes({row("a.txt"), old, row("c.txt")});
    waitForPublishes();
    auto renamed = UINode::make(resultFor("/results/zz.txt"), nullptr);
    model->substituteItems(old, renamed);
    waitForPublishes();
    EXPECT_EQ(shown(), (std::vector<std::string>{"a.txt", "zz.txt", "c.txt"}));

    // The renamed item is known under its new URL; the old URL is free again.
    model->addMoreNodes({row("zz.txt")});
    waitForPublishes();
    EXPECT_EQ(shown(), (std::vector<std::string>{"a.txt", "c.txt", "zz.txt"}));
    EXPECT_EQ(model->displayItems().back(), renamed);
    model->addMoreNodes({row("b.txt")});
    waitForPublishes();
    EXPECT_EQ(shown(), (std::vector<std::string>{"a.txt", "b.txt", "c.txt", "zz.txt"}));
}

// A renamed row's old row lives only as long as something shows it: the
// removals after the rename read the rows the set published, never the old row.
TEST_F(ResultModel, RemovalsAfterARenameReadOnlyLiveRows) {
    auto a = row("a.txt");
    auto c = row("c.txt");
    auto d = row("d.txt");
    model->addMoreNodes({a, row("b.txt"), c, d});
    waitForPublishes();
    auto renamed = UINode::make(resultFor("/results/zz.txt"), nullptr);
    model->substituteItems(model->displayItems()[1], renamed);
    waitForPublishes();
    ASSERT_EQ(shown(), (std::vector<std::string>{"a.txt", "zz.txt", "c.txt", "d.txt"}));

    model->removeNodes({a});
    waitForPublishes();
    EXPECT_EQ(shown(), (std::vector<std::string>{"zz.txt", "c.txt", "d.txt"}));
    model->removeNodes({c});
    waitForPublishes();
    EXPECT_EQ(shown(), (std::vector<std::string>{"zz.txt", "d.txt"}));
    // The next batch lets its rows into what the set published.
    model->addMoreNodes({row("e.txt")});
    waitForPublishes();
    EXPECT_EQ(shown(), (std::vector<std::string>{"d.txt", "e.txt", "zz.txt"}));
    model->removeNodes({d});
    waitForPublishes();
    EXPECT_EQ(shown(), (std::vector<std::string>{"e.txt", "zz.txt"}));
}

// A replacement under the URL of another row of the set takes that row's
// place: the row it pushed out is not shown again once the views let go of it.
TEST_F(ResultModel, AReplacementUnderAPresentURLTakesThatRowsPlace) {
    model->addMoreNodes({row("a.txt"), row("c.txt")});
    waitForPublishes();
    auto replacement = UINode::make(resultFor("/results/c.txt"), nullptr);
    model->substituteItems(row("b.txt"), replacement);
    model->removeNodes({model->displayItems().front()});
    waitForPublishes();
    ASSERT_EQ(shown(), std::vector<std::string>{"c.txt"});
    EXPECT_EQ(model->displayItems().front(), replacement);
}

TEST_F(ResultModel, TrimmingKeepsTheNewestRows) {
    platform::ScopedManualClock clock;
    auto oldest = row("1.txt");
    clock.advance(platform::Seconds(1));
    auto middle = row("2.txt");
    auto newest = row("3.txt");  // same moment: made later
    model->addMoreNodes({newest, oldest, middle});
    waitForPublishes();
    model->removeOldestItemsOver(5);
    model->removeOldestItemsOver(2);
    waitForPublishes();
    EXPECT_EQ(shown(), (std::vector<std::string>{"2.txt", "3.txt"}));
}

TEST_F(ResultModel, ColumnsSortTheSetAndExpandedChildren) {
    auto big = UINode::make(resultFor("/results/big"), nullptr);
    UINode::Changable sized = *big->dynamic();
    sized.totalSize = 500;
    big->changed(sized);
    auto folder = row("folder", true);
    auto x = UINode::make(platform::URL::fileURL("/results/folder/x", false), folder, nullptr, false, {});
    auto y = UINode::make(platform::URL::fileURL("/results/folder/y", false), folder, nullptr, false, {});
    UINode::Changable expanded = *folder->dynamic();
    expanded.children = {x, y};
    folder->changed(expanded);
    model->addMoreNodes({row("a"), big, folder});
    waitForPublishes();

    model->setCurrentColumn(Column::size);
    model->setCurrentColumnReversed(true);
    model->resortResults();
    waitForPublishes(2);
    EXPECT_EQ(shown().front(), "big");

    model->setCurrentColumn(Column::name);
    waitForPublishes();
    EXPECT_EQ(shown(), (std::vector<std::string>{"folder", "big", "a"}));
    EXPECT_EQ(namesOf(folder->children()), (std::vector<std::string>{"y", "x"}));
}

TEST_F(ResultModel, ClearDropsWhatTheOldSearchHadUnderWay) {
    model->addMoreNodes({row("old1.txt"), row("old2.txt")});
    // The merge may already have run and queued its publish: clear() must win.
    model->clear();
    EXPECT_TRUE(model->displayItems().empty());
    model->addMoreNodes({});
    waitForPublishes();
    // An old publish would have come before this one (one main queue, in order).
    EXPECT_TRUE(model->displayItems().empty());

    model->addMoreNodes({row("old1.txt")});
    waitForPublishes();
    EXPECT_EQ(shown(), std::vector<std::string>{"old1.txt"});
}

TEST_F(ResultModel, StopKeepsTheRows) {
    model->addMoreNodes({row("a.txt")});
    waitForPublishes();
    model->stop();
    model->addMoreNodes({row("b.txt")});
    waitForPublishes();
    EXPECT_EQ(shown(), (std::vector<std::string>{"a.txt", "b.txt"}));
}

TEST_F(ResultModel, AModelGoneMeanwhileIsNotTold) {
    model->addMoreNodes({row("a.txt")});
    model.reset();  // waits for its content queue
    platform::MainRunLoop::shared().runPending();
    EXPECT_EQ(view->displayChanges, 0);
}

// Every published snapshot is whole and stays as it was while a view keeps it
// (the next ones are made beside it, never in it), its rows' expand flags are
// the rows' own, and a row removed between two batches never comes back with
// the rows let in after it.
TEST_F(ResultModel, PublishedSnapshotsStayWholeAcrossBatchesAndRemovals) {
    struct Kept {
        std::shared_ptr<const corvix::DisplayRows> rows;
        std::vector<UINodePtr> asPublished;
        std::vector<char> expandable;
    };
    class KeepingView : public corvix::UINodeModelDelegate {
    public:
        explicit KeepingView(const UINodeModel& model) : model_(model) {}
        void displayChanged() override {
            kept.push_back({model_.sharedDisplayItems(), model_.displayItems(), model_.displayExpandable()});
        }
        void reloadNode(const UINodePtr&) override {}
        std::vector<Kept> kept;

    private:
        const UINodeModel& model_;
    };
    auto keeping = std::make_shared<KeepingView>(*model);
    model->addDelegate(keeping);

    std::mt19937 random(59);
    std::vector<UINodePtr> present;
    std::set<const UINode*> removed;
    int named = 0;
    for (int batch = 0; batch < 40; ++batch) {
        std::vector<UINodePtr> nodes;
        const int count = 1 + static_cast<int>(random() % 60);
        for (int i = 0; i < count; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "%05u-%d", static_cast<unsigned>(random() % 100'000), named++);
            nodes.push_back(row(std::string(name) + (i % 7 == 0 ? "" : ".txt"), i % 7 == 0));
        }
        present.insert(present.end(), nodes.begin(), nodes.end());
        model->addMoreNodes(nodes);
        if (batch % 5 == 4) {
            ASSERT_TRUE(runMainUntil([&] { return model->displayCount() == present.size(); })) << batch;
            // A few rows of those shown go, one of them just let in.
            std::vector<UINodePtr> going = {present[random() % present.size()], present.back()};
            for (const auto& node : going) removed.insert(node.get());
            std::erase_if(present, [&](const UINodePtr& node) { return removed.contains(node.get()); });
            model->removeNodes(going);
        }
    }
    ASSERT_TRUE(runMainUntil([&] { return model->displayCount() == present.size(); }));
    model->addMoreNodes({});
    waitForPublishes();
    EXPECT_EQ(model->displayItems(), UINode::sortNodes(present, Column::name, false, nullptr));

    ASSERT_GT(keeping->kept.size(), 8u);
    // A removed row, once shown gone, stays gone.
    std::map<const UINode*, bool> shownGone;
    for (std::size_t i = 0; i < keeping->kept.size(); ++i) {
        SCOPED_TRACE("snapshot " + std::to_string(i));
        const auto& kept = keeping->kept[i];
        EXPECT_EQ(kept.rows->toVector(), kept.asPublished);
        ASSERT_EQ(kept.expandable.size(), kept.asPublished.size());
        std::set<const UINode*> distinct;
        for (std::size_t j = 0; j < kept.asPublished.size(); ++j) {
            EXPECT_EQ(kept.expandable[j] != 0, !kept.asPublished[j]->isLeaf()) << kept.asPublished[j]->displayName();
            EXPECT_TRUE(distinct.insert(kept.asPublished[j].get()).second) << "twice: " << kept.asPublished[j]->displayName();
        }
        // A snapshot is sorted, whatever it was made from.
        EXPECT_EQ(kept.asPublished, UINode::sortNodes(kept.asPublished, Column::name, false, nullptr));
        for (const UINode* gone : removed) {
            const bool shows = distinct.contains(gone);
            auto& wasShownGone = shownGone[gone];
            EXPECT_FALSE(shows && wasShownGone) << "came back: " << gone->displayName();
            if (!shows && i > 0 && keeping->kept[i - 1].rows->indexOf(gone)) wasShownGone = true;
        }
    }
    for (const UINode* gone : removed) EXPECT_TRUE(shownGone[gone]) << gone->displayName();
}

// A click on a column header while batches stream in re-sorts what is there;
// every row of the batches before and after it is shown once, in the new order.
TEST_F(ResultModel, ASortWhileBatchesStreamInKeepsEveryRow) {
    std::vector<UINodePtr> arrived;
    int named = 0;
    auto batch = [&](int count) {
        std::vector<UINodePtr> nodes;
        for (int i = 0; i < count; ++i, ++named) {
            nodes.push_back(row("row-" + std::to_string((named * 7919) % 100'003) + "-" + std::to_string(named) + ".txt"));
        }
        arrived.insert(arrived.end(), nodes.begin(), nodes.end());
        model->addMoreNodes(std::move(nodes));
    };
    for (int i = 0; i < 30; ++i) batch(200);
    model->setCurrentColumn(Column::size);
    for (int i = 0; i < 30; ++i) {
        batch(200);
        if (i == 10) model->setCurrentColumn(Column::modDate);
        if (i % 7 == 0) runMainUntil([] { return false; }, platform::Seconds(0.01));
    }
    ASSERT_TRUE(runMainUntil([&] { return model->displayCount() == arrived.size(); })) << model->displayCount();
    model->addMoreNodes({});
    waitForPublishes();
    EXPECT_EQ(model->displayItems(), UINode::sortNodes(arrived, Column::modDate, false, nullptr));
}
