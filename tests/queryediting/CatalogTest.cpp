/*
 * Tests the table of search criteria and the view model that applies its rows to a query text. A
 * row's example phrase is parsed by QueryEditor, compared with the commands in the query to tell
 * whether the row is in force, and toggled in or out by SearchArgumentsCatalog. New text can carry
 * ** markers around the part to select, which resolveAutoSelect turns into a plain text and a
 * range. The view model does the same through callbacks, here bound to local variables. The
 * installed image classifier is global state, so a scope guard sets and clears it.
 */
#include "Corvix/commands/ImageClassifier.h"
#include "Corvix/commands/LabelCommand.h"
#include "Corvix/queryediting/QueryEditor.h"
#include "Corvix/queryediting/SearchArgumentsCatalog.h"
#include "Corvix/queryediting/SearchArgumentsViewModel.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace corvix;

namespace {

// A classifier that knows two labels and sees nothing; it only makes image
// recognition available.
class TwoLabelClassifier final : public ImageClassifier {
public:
    std::map<std::string, float> classify(const std::filesystem::path&, std::string*) const override { return {}; }
    std::vector<std::string> supportedIdentifiers(std::string*) const override { return {"cat", "dog"}; }
};

// The destructor also runs when an ASSERT leaves the test early, so the classifier does not leak
// into later tests.
struct ClassifierInstalled {
    ClassifierInstalled() { installImageClassifier(std::make_shared<TwoLabelClassifier>()); }
    ~ClassifierInstalled() { installImageClassifier(nullptr); }
};

// Every criterion of a table and its submenus, depth first.
void walk(const std::vector<SearchCriterion>& rows, const std::function<void(const SearchCriterion&)>& visit) {
    for (const auto& row : rows) {
        visit(row);
        // The submenu's own row has already been visited at this point; its items follow before
        // the next sibling.
        if (const auto* sub = std::get_if<CriterionKind::Submenu>(&row.kind.value)) walk(sub->items, visit);
    }
}

// Lists the given level only, unlike hasTitle, which also looks into submenus.
std::vector<std::string> titles(const std::vector<SearchCriterion>& rows) {
    std::vector<std::string> out;
    for (const auto& row : rows) out.push_back(row.title);
    return out;
}

bool hasTitle(const std::vector<SearchCriterion>& rows, const std::string& title) {
    bool found = false;
    // The walk cannot stop early, so an earlier match is carried along through the remaining rows.
    walk(rows, [&](const SearchCriterion& row) { found = found || row.title == title; });
    return found;
}

}  // namespace

TEST(SearchArgumentsCatalogTest, EveryExamplePhraseParsesIntoOneCommandThatPutsItsRowInForce) {
    const ClassifierInstalled classifier;
    ASSERT_TRUE(imageRecognitionAvailable());
    int commandRows = 0;
    for (const auto context : {SearchArgumentsContext::searchWindow, SearchArgumentsContext::queryEditor}) {
        // The last argument asks for the image recognition rows, whose phrases are parsed here
        // too, so the classifier stays installed for the whole test.
        walk(SearchArgumentsCatalog::criteria(context, kIsAppStore, true), [&](const SearchCriterion& row) {
            const auto* command = std::get_if<CriterionKind::Command>(&row.kind.value);
            // Submenus and rows that open a configuration have no example phrase to parse.
            if (!command) return;
            ++commandRows;
            SCOPED_TRACE(row.title + ": " + command->example);
            // The leading colon with nothing before it means no search text: the whole phrase is
            // read as commands.
            EXPECT_TRUE(command->example.starts_with(": "));
            const auto query = QueryEditor::parse(command->example);
            // A failed ASSERT leaves only this callback, so the remaining rows are still checked.
            ASSERT_EQ(query.commandsFoundInQuery.size(), 1u);
            EXPECT_TRUE(query.invalidCommandAreaWords.empty());
            // The row's own phrase puts it in force, and choosing it in an empty query inserts it.
            EXPECT_TRUE(SearchArgumentsCatalog::isCommandActive(command->example, command->example));
            const auto toggled = SearchArgumentsCatalog::toggledQuery("", command->example);
            ASSERT_TRUE(toggled.has_value());
            // The inserted text may hold markers, as in ": **locked**"; they are resolved first so
            // that the text parsed is the one the field would show.
            const auto inserted = QueryEditor::parse(resolveAutoSelect(toggled->query, toggled->autoSelect).text);
            ASSERT_EQ(inserted.commandsFoundInQuery.size(), 1u);
            // Dereferencing the pointers makes typeid compare the commands' dynamic types; their
            // values are not compared.
            EXPECT_EQ(typeid(*inserted.commandsFoundInQuery.front()), typeid(*query.commandsFoundInQuery.front()));
            // Choosing it again takes it out.
            const auto removed = SearchArgumentsCatalog::toggledQuery(command->example, command->example);
            ASSERT_TRUE(removed.has_value());
            EXPECT_EQ(removed->query, "");
        });
    }
    // Guards against a table without command rows, for which the checks above would pass without
    // testing anything. Rows found in both contexts count twice.
    EXPECT_GT(commandRows, 30);
}

// The kind rows speak of content (MIME) types, the file types of this system,
// and insert one.
TEST(SearchArgumentsCatalogTest, TheKindMenuOffersAContentType) {
    const auto rows = SearchArgumentsCatalog::criteria(SearchArgumentsContext::searchWindow, kIsAppStore, false);
    std::vector<std::string> typed;
    walk(rows, [&](const SearchCriterion& row) {
        EXPECT_EQ(row.title.find("UTI"), std::string::npos) << row.title;
        EXPECT_EQ(row.title.find("Uniform Type"), std::string::npos) << row.title;
        const auto* command = std::get_if<CriterionKind::Command>(&row.kind.value);
        // Rows without a phrase or without "MIME Type" in their title are left out, so the list
        // compared below proves that exactly one such row exists.
        if (!command || row.title.find("MIME Type") == std::string::npos) return;
        const auto query = QueryEditor::parse(command->example);
        ASSERT_EQ(query.commandsFoundInQuery.size(), 1u) << command->example;
        typed.push_back(query.commandsFoundInQuery.front()->commandToString());
    });
    EXPECT_EQ(typed, (std::vector<std::string>{"is application/json"}));
}

TEST(SearchArgumentsCatalogTest, TheTableDependsOnContextEditionAndClassifier) {
    // The arguments are the context, whether this is the store edition, and whether image
    // recognition is available.
    const auto window = SearchArgumentsCatalog::criteria(SearchArgumentsContext::searchWindow, true, false);
    const auto editor = SearchArgumentsCatalog::criteria(SearchArgumentsContext::queryEditor, true, false);
    EXPECT_EQ(window.size(), 34u);
    EXPECT_EQ(editor.size(), 34u);
    // The same position holds a different kind of row in each context: the search window opens a
    // configuration, the query editor inserts a command.
    EXPECT_EQ(window[27], (SearchCriterion{"Text Content...", CriterionKind::config(ConfigAction::textContent)}));
    EXPECT_TRUE(std::holds_alternative<CriterionKind::Command>(editor[27].kind.value));
    EXPECT_FALSE(hasTitle(window, "Mail Search"));
    EXPECT_FALSE(hasTitle(window, "Image Recognition"));

    // This build is never the store edition: mail search is offered.
    EXPECT_FALSE(kIsAppStore);
    // Leaving the store edition adds one top-level row to the 34, and image recognition adds two
    // more, which gives 35 here and 37 below.
    EXPECT_EQ(SearchArgumentsCatalog::criteria(SearchArgumentsContext::searchWindow, kIsAppStore, false).size(), 35u);
    const auto all = SearchArgumentsCatalog::criteria(SearchArgumentsContext::searchWindow, false, true);
    EXPECT_EQ(all.size(), 37u);
    EXPECT_TRUE(hasTitle(all, "Show Categories..."));
    EXPECT_EQ(titles(all).back(), "Show Command Reference");
    // Asking again with the same arguments must give an equal table; another context must not.
    EXPECT_EQ(all, SearchArgumentsCatalog::criteria(SearchArgumentsContext::searchWindow, false, true));
    EXPECT_NE(all, SearchArgumentsCatalog::criteria(SearchArgumentsContext::queryEditor, false, true));
}

TEST(SearchArgumentsCatalogTest, ChoosingARowTogglesItsCommandInTheQueryText) {
    // An empty query: nothing in force; the locked row inserts its example text.
    EXPECT_FALSE(SearchArgumentsCatalog::isCommandActive(": locked", ""));
    // The result pairs the new query with the text to select, both still with their markers. Here
    // the whole phrase is marked.
    EXPECT_EQ(SearchArgumentsCatalog::toggledQuery("", ": locked"), (ToggledQuery{": **locked**", "**locked**"}));

    const std::string sized = "invoice : bigger than 5gb";
    // The row's amount is only an example: 5gb in the query still counts as the 100mb row being in
    // force.
    EXPECT_TRUE(SearchArgumentsCatalog::isCommandActive(": bigger than 100mb", sized));
    // Removing the last command also takes the colon and the space before it.
    EXPECT_EQ(SearchArgumentsCatalog::toggledQuery(sized, ": bigger than 100mb"), (ToggledQuery{"invoice", ""}));
    EXPECT_FALSE(SearchArgumentsCatalog::isCommandActive(": smaller than 100mb", sized));
    // Adding a command rewrites the ones already there in their standard wording, so "bigger"
    // comes back as "larger"; only the new amount is marked.
    EXPECT_EQ(SearchArgumentsCatalog::toggledQuery(sized, ": smaller than 100mb")->query,
              "invoice : larger than 5gb smaller than **100mb**");
    // The field drops the markers and selects what stood between them.
    EXPECT_EQ(resolveAutoSelect("a : is **folder**", "is **folder**"),
              (QueryTextSelection{"a : is folder", std::make_pair(std::size_t{7}, std::size_t{6})}));
    // The range is a start and a length. Above, "folder" begins at 7 once the markers are gone.
    // Without markers the given text is looked up instead: "locked" begins at 4 and is 6 long.
    EXPECT_EQ(resolveAutoSelect("a : locked", "locked"),
              (QueryTextSelection{"a : locked", std::make_pair(std::size_t{4}, std::size_t{6})}));
    // With neither a marker pair nor the text to find, the query stays as it is and nothing is
    // selected. The next check shows that ranges count bytes: "Café" starts at 11 and has length
    // 5, since its last letter takes two bytes in UTF-8.
    EXPECT_EQ(resolveAutoSelect("a ** b", "zzz"), (QueryTextSelection{"a ** b", std::nullopt}));
    // Only the first marker pair goes; a "**" the user typed elsewhere stays.
    EXPECT_EQ(resolveAutoSelect("a : inside **Caf\u00e9** bigger than **1mb**", ""),
              (QueryTextSelection{"a : inside Caf\u00e9 bigger than **1mb**",
                                  std::make_pair(std::size_t{11}, std::size_t{5})}));

    // Two commands the row may replace go in one step.
    EXPECT_EQ(SearchArgumentsCatalog::toggledQuery("x : max depth 2 max depth 7", ": max depth 4")->query, "x");
    // A content condition puts the content row in force whatever it searches for.
    EXPECT_TRUE(SearchArgumentsCatalog::isCommandActive(": content \"text\"", "a : content \"yearly total\""));
    // The date rows stand for every span of their date, not only the example's.
    for (const char* dated : {"a : after 2023", "a : modified yesterday", "a : before 1 march 2020"}) {
        // The first phrase names no kind of date, yet it counts as a modification date.
        SCOPED_TRACE(dated);
        EXPECT_TRUE(SearchArgumentsCatalog::isCommandActive(": modified today", dated));
        EXPECT_EQ(SearchArgumentsCatalog::toggledQuery(dated, ": modified today")->query, "a");
    }
    // A creation date is a different condition and leaves the row for modification dates
    // unchecked.
    EXPECT_FALSE(SearchArgumentsCatalog::isCommandActive(": modified today", "a : created after 2023"));
    // Unrecognised phrases change nothing.
    EXPECT_FALSE(SearchArgumentsCatalog::toggledQuery("a", ": no such phrase at all").has_value());
}

TEST(SearchArgumentsCatalogTest, IsFolderReplacesAnIsFileInForce) {
    const std::string query = "report : is file";
    EXPECT_TRUE(SearchArgumentsCatalog::isCommandActive(": is file", query));
    // The folder row is not in force yet, so choosing it inserts; the file condition has to go in
    // the same step, or two commands would remain below.
    EXPECT_FALSE(SearchArgumentsCatalog::isCommandActive(": is folder", query));
    const auto toggled = SearchArgumentsCatalog::toggledQuery(query, ": is folder");
    ASSERT_TRUE(toggled.has_value());
    EXPECT_EQ(QueryEditor::parse(toggled->query).commandsFoundInQuery.size(), 1u);
    // Parsing and writing the query back gives its standard wording, so the comparison does not
    // depend on markers in the toggled text.
    EXPECT_EQ(QueryEditor::changedQuery(QueryEditor::parse(toggled->query)).baseString(), "report : is folder");
    EXPECT_TRUE(SearchArgumentsCatalog::isCommandActive(": is folder", toggled->query));
    EXPECT_EQ(SearchArgumentsCatalog::toggledQuery("report : is folder", ": is folder")->query, "report");
}

TEST(SearchArgumentsViewModelTest, TheModelReadsAndWritesOnlyThroughItsEnvironment) {
    // Made without arguments: the full search-window table, nothing checked, and no row changes anything.
    SearchArgumentsViewModel bare{SearchArgumentsViewModel::Environment{}};
    // 37 is the size of the search-window table outside the store edition with the image
    // recognition rows.
    EXPECT_EQ(bare.criteria().size(), 37u);
    EXPECT_FALSE(bare.isActive(": locked"));
    EXPECT_TRUE(bare.tags().empty());
    // No callback is set in this environment, and calling an empty std::function would throw, so
    // this must simply do nothing.
    bare.toggle(": locked");

    std::string text = "holiday : locked";
    std::string selected;
    bool soundex = false;
    bool invisible = false;
    int announced = 0;
    SearchArgumentsViewModel::Environment env;
    // The callbacks capture the locals by reference: what the model writes shows up in them, and
    // what the test changes is seen by the model.
    env.context = SearchArgumentsContext::queryEditor;
    env.currentQuery = [&] { return text; };
    env.setQuery = [&](const std::string& query, const std::string& autoSelect) {
        text = query;
        selected = autoSelect;
    };
    env.isSoundexOn = [&] { return soundex; };
    env.setSoundexOn = [&](bool on) { soundex = on; };
    env.isShowInvisibleItemsOn = [&] { return invisible; };
    env.setShowInvisibleItems = [&](bool on) { invisible = on; };
    SearchArgumentsViewModel model(env);
    model.didChange = [&] { ++announced; };

    EXPECT_TRUE(model.isActive(": locked"));
    model.toggle(": locked");
    EXPECT_EQ(text, "holiday");
    model.toggle(": locked");
    EXPECT_EQ(text, "holiday : **locked**");
    // The selection is handed over with its markers still in place; resolving them is left to the
    // receiver of the query.
    EXPECT_EQ(selected, "**locked**");
    model.set(SearchOption::soundex, true);
    EXPECT_TRUE(soundex);
    EXPECT_FALSE(invisible);
    model.set(SearchOption::showInvisibleItems, true);
    EXPECT_TRUE(model.isOn(SearchOption::showInvisibleItems));
    // Switching options goes through their own callbacks and leaves the query text alone.
    EXPECT_EQ(text, "holiday : **locked**");
    // Two toggles and two options make four announcements.
    EXPECT_EQ(announced, 4);
    model.toggle(": gibberish words");
    // A phrase that is not recognised changes nothing, so it must not be announced either.
    EXPECT_EQ(announced, 4);
}

TEST(SearchArgumentsViewModelTest, ATagNameGoesIntoTheQueryAsOneQuotedToken) {
    std::string text = "holiday";
    std::string selected;
    SearchArgumentsViewModel::Environment env;
    env.currentQuery = [&] { return text; };
    env.setQuery = [&](const std::string& query, const std::string& autoSelect) {
        text = query;
        selected = autoSelect;
    };
    SearchArgumentsViewModel model(env);

    // A name that reads like commands stays a name.
    const std::string hostile = "x : inside / run script \"a\" \\";
    // The name holds a colon, command words, quotes and a final backslash; each could end the
    // quoted token early or start another command if it were written unescaped.
    model.addTag(hostile);
    const auto query = QueryEditor::parse(text);
    ASSERT_EQ(query.commandsFoundInQuery.size(), 1u);
    const auto tag = query.findCommand<LabelCommand>();
    ASSERT_NE(tag, nullptr);
    // Reading the name back from the parsed command shows that quoting and parsing cancel out
    // exactly.
    EXPECT_EQ(tag->labelName(), hostile);
    // For a tag the selection is the bare name, without markers.
    EXPECT_EQ(selected, hostile);
    // Chosen again, it goes out again.
    model.addTag(hostile);
    // The name must be recognised as the same tag despite its quoting, and the colon goes with the
    // last command.
    EXPECT_EQ(text, "holiday");

    model.addTag("Other");
    const auto other = QueryEditor::parse(text).findCommand<LabelCommand>();
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(QueryEditor::parse(text).commandsFoundInQuery.size(), 1u);
    EXPECT_NE(text.find(selected), std::string::npos);
    // The expected text comes from the parsed command, so the selection has to match the name the
    // query really contains.
    EXPECT_EQ(selected, other->labelName());
}
