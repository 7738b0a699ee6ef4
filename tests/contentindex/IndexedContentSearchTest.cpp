// A content search over a folder with an up-to-date content index finds the same
// files as without the index, while files whose records are current are
// decided from their postings without being read.

#include "Corvix/Language/QueryContainer.h"
#include "Corvix/commands/ContentMatching.h"
#include "Corvix/commands/ContentSearchCommand.h"
#include "Corvix/commands/IndexedContentVerdicts.h"
#include "Corvix/contentindex/ContentIndexSearch.h"
#include "Corvix/search/CollectingSearchDataSourceDelegate.h"
#include "Corvix/search/FileSystemSearch.h"
#include "Corvix/search/SearchLocation.h"
#include "Corvix/search/SearchManager.h"
#include "Corvix/search/SearchResult.h"
#include "Corvix/textextraction/WordsiftXPC.h"
#include "platform/foundation/MainRunLoop.h"
#include "tests/contentindex/IndexBuildSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <thread>

namespace corvix {
namespace {

namespace fs = std::filesystem;
using Paths = std::set<std::string>;

// Collects the names of the files a whole search delivers.
class FoundNames final : public SearchManagerDelegate {
public:
    void searchManagerIsBeginingSearches(const QueryContainer&) override {}
    void searchManagerFoundItems(std::vector<SearchResult> items, const QueryContainer&) override {
        for (const auto& item : items) names.insert(item.url.lastPathComponent());
    }
    void searchManagerHasFinishedAllSearches(const QueryContainer&) override { finished = true; }
    void searchManagerProgress(const SearchManagerProgress&) override {}
    void searchingInsideFile(const std::string&, bool, float) override {}
    void searchInvalidQuery() override {}

    Paths names;
    bool finished = false;
};

class IndexedContentSearchTest : public IndexBuildTest {
protected:
    void SetUp() override {
        IndexBuildTest::SetUp();
        tree.write("plain.txt", "alpha kalolox beta");
        tree.write("upper.txt", "KALOLOX Gamma");
        tree.write("mixed case.txt", "the KaLoLoX here");
        tree.write("inside.txt", "prekaloloxpost end");
        tree.write("punctuation.txt", "(kalolox), foo.bar-baz");
        tree.write("plural.txt", "kaloloxes");
        // Longer than the index keeps: left out of the postings.
        tree.write("long.txt", "some " + std::string(12, 'q') + "kalolox" + std::string(20, 'q') + " words");
        // Diacritics and case the search folds.
        tree.write("accents.txt", "Kalolöx et café");
        tree.write("ligature.txt", "the ﬁne print");
        tree.write("none.txt", "nothing here at all");
        tree.write("folder/deep.txt", "gamma kalolox");
        tree.write("changed.txt", "nothing to see");
        tree.write("empty.txt", "");
    }

    // Every file below the folders, as the file-system walk hands them over.
    static std::vector<std::string> filesBelow(const std::vector<fs::path>& folders) {
        std::vector<std::string> files;
        for (const auto& folder : folders) {
            for (const auto& entry : fs::recursive_directory_iterator(folder)) {
                if (entry.is_regular_file()) files.push_back(entry.path().string());
            }
        }
        return files;
    }

    // The files the command keeps, by name below their folder.
    static Paths kept(ContentSearchCommand& command, const std::vector<std::string>& files, const QueryContainer& query) {
        command.commandsStarting();
        Paths found;
        auto copy = command.copy();
        for (const auto& path : files) {
            auto result = SearchResult::file(SearchResultSupplier::fileSystem, path, true);
            if (copy->commandImpApply(result, nullptr, query) == CommandApplyResult::accept) {
                found.insert(fs::path(path).filename().string());
            }
        }
        return found;
    }

    // The files a search for `text` finds through the manager, with the index
    // engine and the walk as a user's search has them.
    Paths searched(const std::string& text) const {
        const QueryContainer query(text, SearchLocation(std::vector<platform::URL>{targetURL()}), false);
        auto owner = std::make_shared<FoundNames>();
        SearchManager::Engines engines{
            {},
            {std::make_shared<ContentIndexSearch>(IndexedContentVerdicts::indexesServeTheLocation),
             std::make_shared<FileSystemSearch>()}};
        auto manager = SearchManager::make(query, false, owner, std::move(engines));
        std::weak_ptr<SearchManager> weak = manager;
        manager->search();
        manager.reset();
        EXPECT_TRUE(quorvel::testing::runMainUntil([&] { return owner->finished && weak.expired(); })) << text;
        platform::MainRunLoop::shared().runPending();
        return owner->names;
    }

    // The names of the files the file-system walk alone hands over for `text`,
    // its commands told of the search's start as the manager tells them
    // (`folders`, when given, counts the folders it hands over).
    Paths walked(const std::string& text, int* folders = nullptr) const {
        const QueryContainer query(text, SearchLocation(std::vector<platform::URL>{targetURL()}), false);
        for (const auto& command : query.commandsFoundInQuery) command->commandsStarting();
        CollectingSearchDataSourceDelegate collector(false, [] { return false; });
        std::make_shared<FileSystemSearch>()->search(query, collector);
        platform::MainRunLoop::shared().runPending();
        Paths names;
        if (folders) *folders = 0;
        for (const auto& result : collector.takeResults()) {
            if (!result.isDirectory) names.insert(result.url.lastPathComponent());
            else if (folders) ++*folders;
        }
        return names;
    }

    QueryContainer queryHere() const {
        return QueryContainer(": content kalolox", SearchLocation(std::vector<platform::URL>{targetURL()}), false);
    }
};

TEST_F(IndexedContentSearchTest, TheIndexGivesTheSameAnswerAsReadingEveryFile) {
    // The word beside symbols (which join it to them, but are trimmed off the
    // stored words) and between punctuation inside a stored word.
    tree.write("symbols.txt", "$kalolox ~kalolox~ kalolox+1");
    tree.write("joined.txt", "a-kalolox-b");
    // Word ends that the search takes as separators or not: a control that
    // splits the stored words joins them for a search; line ends and quotes
    // separate.
    tree.write("control.txt", "x\x01kalolox\x02 end");
    tree.write("crlf.txt", "a\r\nkalolox\r\n");
    tree.write("quoted.txt", "\"kalolox\" he said; x.kalolox.y");
    tree.write("symbol after.txt", "kalolox$ kaloloxes");
    auto index = makeIndex(ContentIndexMode::textDocuments);
    build(index);
    ContentIndexManager::shared().add(index);
    // Changed after the build, and a file outside every index.
    tree.write("changed.txt", "now kalolox too");
    touch(tree.path() / "changed.txt", 5);
    quorvel::testing::TemporaryDirectory outside;
    outside.write("outside.txt", "kalolox outside");
    const auto files = filesBelow({tree.path(), outside.path()});
    const auto query = queryHere();

    struct Case {
        const char* words;
        const char* excluded;
        bool allWords, caseSensitive, wholeWord;
    };
    const std::string longWord = std::string(12, 'q') + "kalolox" + std::string(20, 'q');
    const std::vector<Case> cases = {
        {"kalolox", "", false, false, false},
        {"KALOLOX", "", false, true, false},
        {"KaLoLoX", "", false, true, false},
        {"kalolox", "", false, false, true},
        {"KALOLOX", "", false, true, true},
        {"lox", "", false, false, true},
        {"kalolox,gamma", "", true, false, true},
        {"kalolox,beta", "", false, false, true},
        {"kalolox", "beta", false, false, false},
        {"kalolox", "café", false, false, false},
        {"kalolox,gamma", "", true, false, false},
        {"kalolox,gamma", "", false, false, false},
        {"kalolöx", "", false, false, false},
        {"cafe", "", false, false, false},
        {"café", "", false, false, false},
        {"fine", "", false, false, false},
        {"foo.bar", "", false, false, false},
        {"lox", "", false, false, false},
        {longWord.c_str(), "", false, false, false},
        {"\"kalolox beta\"", "", false, false, false},
    };
    for (const auto& c : cases) {
        ContentSearchCommand command(c.words, c.excluded, c.allWords, c.caseSensitive, c.wholeWord, false, false,
                                     false, false, {}, platform::URL::fileURL("", false));
        defaults().set("diskCatalogCaching", false);
        const Paths read = kept(command, files, query);
        defaults().set("diskCatalogCaching", true);
        EXPECT_EQ(kept(command, files, query), read) << command.commandToString();
    }
    // The answers above are not trivial.
    ContentSearchCommand plain("kalolox", "", false, false, false, false, false, false, false, {},
                               platform::URL::fileURL("", false));
    EXPECT_EQ(kept(plain, files, query),
              (Paths{"plain.txt", "upper.txt", "mixed case.txt", "inside.txt", "punctuation.txt", "plural.txt",
                     "long.txt", "accents.txt", "deep.txt", "changed.txt", "outside.txt", "symbols.txt",
                     "joined.txt", "control.txt", "crlf.txt", "quoted.txt", "symbol after.txt"}));
    ContentSearchCommand whole("kalolox", "", false, false, true, false, false, false, false, {},
                               platform::URL::fileURL("", false));
    EXPECT_EQ(kept(whole, files, query), (Paths{"plain.txt", "upper.txt", "mixed case.txt", "punctuation.txt",
                                                "accents.txt", "deep.txt", "changed.txt", "outside.txt",
                                                "joined.txt", "crlf.txt", "quoted.txt"}));

    // A file whose record is current is not read: the same size and date with
    // other words keeps the answer of its postings.
    const fs::path plainFile = tree.path() / "plain.txt";
    const auto date = modificationDate(plainFile);
    tree.write("plain.txt", "alpha zzzzzzz beta");
    setModificationDate(plainFile, date);
    EXPECT_TRUE(kept(plain, files, query).contains("plain.txt"));
    // For whole words too: a stored word that holds the word only as a part
    // joined to letters decides the file.
    const fs::path pluralFile = tree.path() / "plural.txt";
    const auto pluralDate = modificationDate(pluralFile);
    tree.write("plural.txt", "kalolox e");
    setModificationDate(pluralFile, pluralDate);
    EXPECT_FALSE(kept(whole, files, query).contains("plural.txt"));
    // And where its words stand apart in the text, the postings decide a
    // whole-word match as well; where a word may be joined to a symbol, the
    // file is read.
    EXPECT_TRUE(kept(whole, files, query).contains("plain.txt"));
    const fs::path symbolFile = tree.path() / "symbol after.txt";
    const auto symbolDate = modificationDate(symbolFile);
    tree.write("symbol after.txt", "kalolox. kaloloxes");
    setModificationDate(symbolFile, symbolDate);
    EXPECT_TRUE(kept(whole, files, query).contains("symbol after.txt"));
    defaults().set("diskCatalogCaching", false);
    EXPECT_FALSE(kept(plain, files, query).contains("plain.txt"));
    EXPECT_FALSE(kept(whole, files, query).contains("plain.txt"));
    EXPECT_TRUE(kept(whole, files, query).contains("plural.txt"));
}

TEST_F(IndexedContentSearchTest, EveryASCIICharacterBesideAWholeWordIsTakenAsReadingTakesIt) {
    // The word before each character that is neither letter nor digit, and
    // after it: the index decides a whole-word search for the file only where
    // the character separates words as the search sees them, and then as
    // reading the file decides it.
    std::vector<std::string> names;
    for (int byte = 1; byte < 0x80; ++byte) {
        const char c = static_cast<char>(byte);
        if (std::isalnum(static_cast<unsigned char>(c))) continue;
        char name[32];
        std::snprintf(name, sizeof name, "byte-%02x-%s.txt", byte, "after");
        names.push_back(name);
        tree.write(name, std::string("kalolox") + c + " z");
        std::snprintf(name, sizeof name, "byte-%02x-%s.txt", byte, "before");
        names.push_back(name);
        tree.write(name, std::string("z ") + c + "kalolox");
    }
    auto index = makeIndex(ContentIndexMode::textDocuments);
    build(index);
    ContentIndexManager::shared().add(index);
    const auto files = filesBelow({tree.path()});
    const auto query = queryHere();
    ContentSearchCommand whole("kalolox", "", false, false, true, false, false, false, false, {},
                               platform::URL::fileURL("", false));
    defaults().set("diskCatalogCaching", false);
    const Paths read = kept(whole, files, query);
    defaults().set("diskCatalogCaching", true);
    EXPECT_EQ(kept(whole, files, query), read);

    // The same files with the word joined to a letter, their sizes and dates
    // kept: those the index decides keep its answer, the others are read again.
    for (const auto& name : names) {
        const fs::path file = tree.path() / name;
        const auto date = modificationDate(file);
        std::ifstream in(file, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        in.close();
        text.replace(text.find("kalolox"), 7, "xkalolo");
        tree.write(name, text);
        setModificationDate(file, date);
    }
    const Paths decided = kept(whole, files, query);
    for (const auto& name : names) {
        const int byte = std::stoi(name.substr(5, 2), nullptr, 16);
        const bool separates = isWordSeparator(static_cast<char32_t>(byte));
        EXPECT_EQ(read.contains(name), separates) << name;
        EXPECT_EQ(decided.contains(name), separates) << name;
    }
}

TEST_F(IndexedContentSearchTest, WholeWordSearchesOfWordsTheIndexSplitsGiveTheAnswersOfReading) {
    // Texts whose words the index stores split or joined otherwise than a
    // whole-word search sees them.
    const std::vector<std::pair<std::string, std::string>> texts = {
        {"apostrophes.txt", "don't kalolox's o'kalolox rock'n'roll"},
        {"hyphens.txt", "re-kalolox well-known -dash- x--y"},
        {"underscores.txt", "snake_kalolox_case __init__ _lead"},
        {"digits.txt", "kalolox2 3kalolox 42 3.14 v1.2.3 1,000"},
        {"camel.txt", "KaloloxCase camelKalolox XMLHttp"},
        {"longest.txt", "w " + std::string(32, 'k') + " w"},
        {"too long.txt", "w " + std::string(33, 'k') + " w"},
        {"long joined.txt", "w " + std::string(15, 'k') + "-" + std::string(16, 'k') + " w"},
        {"crlf.txt", "first\r\nkalolox\r\nlast\r\n"},
        {"controls.txt", "tab\tkalolox\fform\vvert"},
        {"nul apart.txt", std::string("kalolox \0 z", 11)},
        {"nul joined.txt", std::string("z\0kalolox", 9)},
        {"latin1.txt", "kalolox caf\xe9"},
        {"only punctuation.txt", "... --- !!!"},
        {"slashes.txt", "path/to/kalolox a\\b c:d e@f"},
        {"quotes.txt", "\"kalolox\" 'z' (a) [b] {c}"},
        {"symbols.txt", "a+b c=d e<f g>h i^j k`l m|n o~p q$r"},
        {"brackets.txt", "<kalolox> =z= +w+"},
        {"repeat.txt", "aaa aa a aaaa"},
    };
    for (const auto& [name, text] : texts) tree.write(name, text);
    // At the size up to which plain text is read in process, and one byte past
    // it, with the word at both ends.
    for (const std::uint64_t size : {WordsiftXPC::kPlainSmallTextLimit, WordsiftXPC::kPlainSmallTextLimit + 1}) {
        std::string text = "kalolox ";
        text.resize(static_cast<std::size_t>(size) - 8, ' ');
        text += "kalolox.";
        tree.write("size " + std::to_string(size) + ".txt", text);
    }
    auto index = makeIndex(ContentIndexMode::textDocuments);
    build(index);
    ContentIndexManager::shared().add(index);
    const auto files = filesBelow({tree.path()});
    const auto query = queryHere();
    const std::vector<std::string> searches = {
        "kalolox", "s", "t", "don", "o", "n", "re", "known", "dash", "x", "y", "snake", "case", "init", "lead",
        "2", "3", "42", "14", "v1", "1", "000", "kaloloxcase", "camel", "Kalolox", "xmlhttp", "http",
        std::string(32, 'k'), std::string(33, 'k'), std::string(15, 'k'), std::string(16, 'k'), "first", "last",
        "tab", "form", "vert", "z", "caf", "path", "to", "b", "d", "f", "r", "a", "aa", "aaa", "w", "ss",
        "kalolox,z", "kalolox,42", "aa,b", "s,t,o",
    };
    for (const auto& words : searches) {
        for (const bool allWords : {false, true}) {
            ContentSearchCommand whole(words, "", allWords, false, true, false, false, false, false, {},
                                       platform::URL::fileURL("", false));
            defaults().set("diskCatalogCaching", false);
            const Paths read = kept(whole, files, query);
            defaults().set("diskCatalogCaching", true);
            EXPECT_EQ(kept(whole, files, query), read) << words << (allWords ? " (all words)" : "");
        }
    }
    // Excluded words leave the files to the reading, which the postings only narrow.
    for (const auto& excluded : {"z", "s", "kalolox2"}) {
        ContentSearchCommand whole("kalolox", excluded, false, false, true, false, false, false, false, {},
                                   platform::URL::fileURL("", false));
        defaults().set("diskCatalogCaching", false);
        const Paths read = kept(whole, files, query);
        defaults().set("diskCatalogCaching", true);
        EXPECT_EQ(kept(whole, files, query), read) << "kalolox without " << excluded;
    }

    // Rewritten so that the word is joined to a symbol, and updated: the file
    // no longer stands among those the postings decide, and is read.
    ContentSearchCommand whole("kalolox", "", false, false, true, false, false, false, false, {},
                               platform::URL::fileURL("", false));
    ASSERT_TRUE(kept(whole, files, query).contains("crlf.txt"));
    tree.write("crlf.txt", "first\r\n$kalolox\r\nlast\r\n");
    build(index);
    const fs::path crlf = tree.path() / "crlf.txt";
    const auto date = modificationDate(crlf);
    tree.write("crlf.txt", "first\r\n$kaloloy\r\nlast\r\n");
    setModificationDate(crlf, date);
    EXPECT_FALSE(kept(whole, files, query).contains("crlf.txt"));
    tree.write("crlf.txt", "first\r\n$kalolox\r\nlast\r\n");
    setModificationDate(crlf, date);
    EXPECT_FALSE(kept(whole, files, query).contains("crlf.txt"));
    fs::remove(tree.path() / "brackets.txt");
    build(index);
    EXPECT_FALSE(kept(whole, filesBelow({tree.path()}), query).contains("brackets.txt"));
    for (const auto& word : index->allWords()) EXPECT_FALSE(ContentIndex::isMarkerKey(word));
}

TEST_F(IndexedContentSearchTest, AWholeSearchTakesNoStaleRecordForTheFile) {
    tree.write("stale.txt", "kalolox once");
    tree.write("gone.txt", "kalolox gone");
    // Found by its name alone where the name or the text may decide.
    tree.write("plain none.txt", "nothing at all");
    // Enough files in enough folders that several threads judge them at once.
    for (int i = 0; i < 400; ++i) {
        tree.write("many" + std::to_string(i % 8) + "/file" + std::to_string(i) + ".txt",
                   i % 3 == 0 ? "some kalolox words" : "other words only");
    }
    auto index = makeIndex(ContentIndexMode::textDocuments);
    build(index);
    ContentIndexManager::shared().add(index);
    // Changed and removed since the last update: their postings still hold the word.
    tree.write("stale.txt", "nothing now");
    touch(tree.path() / "stale.txt", 5);
    fs::remove(tree.path() / "gone.txt");
    // Changed deeper down, among files whose records decide them: one to hold
    // the word now (a new date, the same size), one to lose it (the same date,
    // another size); and a folder and a file made since the build.
    tree.write("many1/file1.txt", "some kalolox words");
    touch(tree.path() / "many1" / "file1.txt", 5);
    const fs::path lost = tree.path() / "many3" / "file3.txt";
    const auto lostDate = modificationDate(lost);
    tree.write("many3/file3.txt", "no such word here");
    setModificationDate(lost, lostDate);
    tree.write("added/new.txt", "kalolox since");

    // The walk leaves out what the index excludes where the command's exclusion
    // is the query's, and nothing under an or.
    for (const char* text : {": content kalolox", ": content kalolox whole words", "plain : content kalolox",
                             ": content kalolox case sensitive", ": content KALOLOX case sensitive",
                             ": content \"kalolox\" without \"gamma\"", ": content \"kalolox,some\" all words",
                             ": content lox", "plain OR : content kalolox"}) {
        defaults().set("diskCatalogCaching", false);
        const Paths read = searched(text);
        defaults().set("diskCatalogCaching", true);
        const Paths indexed = searched(text);
        EXPECT_EQ(indexed, read) << text;
        EXPECT_FALSE(indexed.contains("stale.txt")) << text;
        EXPECT_FALSE(indexed.contains("gone.txt")) << text;
    }
    const Paths found = searched(": content kalolox");
    EXPECT_TRUE(found.contains("plain.txt"));
    EXPECT_TRUE(found.contains("file1.txt"));
    EXPECT_FALSE(found.contains("file3.txt"));
    EXPECT_TRUE(found.contains("new.txt"));
    EXPECT_EQ(std::count_if(found.begin(), found.end(), [](const auto& name) { return name.starts_with("file"); }), 134);
}

TEST_F(IndexedContentSearchTest, TheWalkLeavesOutOnlyTheFilesTheIndexExcludes) {
    tree.write("plain none.txt", "nothing at all");
    auto index = makeIndex(ContentIndexMode::textDocuments);
    build(index);
    ContentIndexManager::shared().add(index);
    tree.write("changed.txt", "nothing but kalolox now");
    touch(tree.path() / "changed.txt", 5);
    Paths every;
    for (const auto& path : filesBelow({tree.path()})) every.insert(fs::path(path).filename().string());

    defaults().set("diskCatalogCaching", false);
    const Paths kept = searched(": content kalolox");
    int folders = 0;
    EXPECT_EQ(walked(": content kalolox", &folders), every) << "without the index every file is handed over";
    EXPECT_GT(folders, 0);
    defaults().set("diskCatalogCaching", true);
    // Where the indexes decide, the folders (which the command excludes) are
    // walked but not handed over: the file inside one is still found.
    const Paths handed = walked(": content kalolox", &folders);
    EXPECT_EQ(folders, 0);
    EXPECT_TRUE(handed.contains("deep.txt"));
    // Current records without the word are decided in the walk; a changed file
    // is handed over to be read, and so is every file the search keeps.
    EXPECT_FALSE(handed.contains("none.txt"));
    EXPECT_FALSE(handed.contains("plain none.txt"));
    EXPECT_TRUE(handed.contains("changed.txt"));
    for (const auto& name : kept) EXPECT_TRUE(handed.contains(name)) << name;
    EXPECT_TRUE(kept.contains("changed.txt"));
    // Under an or the name alone may keep a file: nothing is left out.
    EXPECT_EQ(walked("plain OR : content kalolox"), every);
    EXPECT_TRUE(searched("plain OR : content kalolox").contains("plain none.txt"));
}

TEST_F(IndexedContentSearchTest, ThreadsAskingAboutManyFoldersAtOnceGetTheAnswersOfOne) {
    // Folders whose verdicts many threads want at the same moment, in orders of
    // their own, while one of them forgets the search halfway: each file's answer
    // stays the one a single thread gets.
    for (int i = 0; i < 600; ++i) {
        tree.write("part" + std::to_string(i % 24) + "/sub" + std::to_string(i % 3) + "/file" + std::to_string(i) +
                       ".txt",
                   i % 4 == 0 ? "some kalolox words" : "other words only");
    }
    auto index = makeIndex(ContentIndexMode::textDocuments);
    build(index);
    ContentIndexManager::shared().add(index);
    const auto files = filesBelow({tree.path()});
    const auto query = queryHere();
    ContentSearchCommand command("kalolox", "", false, false, false, false, false, false, false, {},
                                 platform::URL::fileURL("", false));
    const Paths expected = kept(command, files, query);
    defaults().set("diskCatalogCaching", true);
    ASSERT_EQ(std::count_if(expected.begin(), expected.end(), [](const auto& name) { return name.starts_with("file"); }),
              150);

    for (const bool forgetHalfway : {false, true}) {
        command.commandsStarting();
        std::mutex foundLock;
        Paths found;
        std::vector<std::thread> threads;
        for (unsigned seed = 0; seed < 8; ++seed) {
            threads.emplace_back([&, seed] {
                auto copy = command.copy();
                auto order = files;
                std::shuffle(order.begin(), order.end(), std::mt19937(seed));
                for (std::size_t at = 0; at < order.size(); ++at) {
                    if (forgetHalfway && seed == 0 && at == order.size() / 2) command.commandsStarting();
                    auto result = SearchResult::file(SearchResultSupplier::fileSystem, order[at], true);
                    if (copy->commandImpApply(result, nullptr, query) == CommandApplyResult::accept) {
                        std::lock_guard hold(foundLock);
                        found.insert(fs::path(order[at]).filename().string());
                    }
                }
            });
        }
        for (auto& thread : threads) thread.join();
        EXPECT_EQ(found, expected) << (forgetHalfway ? "forgotten halfway" : "one search");
    }
}

TEST_F(IndexedContentSearchTest, ARealFolderIsDecidedWithoutBeingResolvedAndALinkedOneKeepsItsAnswers) {
    auto index = makeIndex(ContentIndexMode::textDocuments);
    build(index);
    ContentIndexManager::shared().add(index);
    defaults().set("diskCatalogCaching", true);
    // Other words, same size and date: only the postings still find the word.
    const fs::path plainFile = tree.path() / "plain.txt";
    const auto date = modificationDate(plainFile);
    tree.write("plain.txt", "alpha zzzzzzz beta");
    setModificationDate(plainFile, date);
    quorvel::testing::TemporaryDirectory elsewhere;
    const fs::path link = elsewhere.path() / "link";
    fs::create_directory_symlink(tree.path(), link);

    ContentSearchCommand command("kalolox", "", false, false, false, false, false, false, false, {},
                                 platform::URL::fileURL("", false));
    const auto query = queryHere();
    struct Case {
        fs::path path;
        bool pathIsReal;
        CommandApplyResult expected;
    };
    const auto accept = CommandApplyResult::accept;
    const auto exclude = CommandApplyResult::exclude;
    // Through the link as well the index decides: plain.txt's postings, not its text.
    for (const auto& c : {Case{plainFile, true, accept}, Case{plainFile, false, accept},
                          Case{link / "plain.txt", false, accept},
                          Case{tree.path() / "folder" / "deep.txt", true, accept},
                          Case{link / "folder" / "deep.txt", false, accept}, Case{link / "none.txt", false, exclude}}) {
        command.commandsStarting();
        auto copy = command.copy();
        auto result = SearchResult::file(SearchResultSupplier::fileSystem, c.path.string(), true);
        result.pathIsReal = c.pathIsReal;
        EXPECT_EQ(copy->commandImpApply(result, nullptr, query), c.expected)
            << c.path << (c.pathIsReal ? " (real)" : "");
    }
}

// What the command judges at once (Command::judgesAtOnce()) is what it decides
// without reading: with a file's words changed behind a current record (the
// same size and date), the answer stays the postings' exactly for those.
TEST_F(IndexedContentSearchTest, WhatIsJudgedAtOnceIsDecidedWithoutReading) {
    tree.write("holds.txt", "alpha kalolox beta");
    tree.write("lacks.txt", "nothing here at all");
    tree.write("stale.txt", "nothing here at all");
    tree.write("joined.txt", "alph kalolox$ beta");
    auto index = makeIndex(ContentIndexMode::textDocuments);
    build(index);
    ContentIndexManager::shared().add(index);
    defaults().set("diskCatalogCaching", true);
    touch(tree.path() / "stale.txt", 5);
    quorvel::testing::TemporaryDirectory outside;
    outside.write("outside.txt", "nothing here at all");
    const auto rewrite = [](const fs::path& file, const std::string& text) {
        const auto date = modificationDate(file);
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
        setModificationDate(file, date);
    };
    struct Case {
        const char* question;
        fs::path path;
        bool atOnce;
    };
    const auto query = queryHere();
    for (const auto& c : {Case{"kalolox", tree.path() / "holds.txt", true},
                          Case{"kalolox", tree.path() / "lacks.txt", true},
                          Case{"kalolox", tree.path() / "stale.txt", false},
                          Case{"kalolox", outside.path() / "outside.txt", false},
                          // Whole words: a file whose words stand apart in it is decided; one
                          // where a stored word that holds the word was joined to a symbol is read.
                          Case{"kalolox whole", tree.path() / "holds.txt", true},
                          Case{"kalolox whole", tree.path() / "lacks.txt", true},
                          Case{"kalolox whole", tree.path() / "joined.txt", false}}) {
        const bool whole = std::string_view(c.question).ends_with("whole");
        ContentSearchCommand command("kalolox", "", false, false, whole, false, false, false, false, {},
                                     platform::URL::fileURL("", false));
        command.commandsStarting();
        auto copy = command.copy();
        const auto before = quorvel::testing::readFile(c.path);
        auto result = SearchResult::file(SearchResultSupplier::fileSystem, c.path.string(), true);
        const bool heldBefore = before.find("kalolox") != std::string::npos;
        EXPECT_EQ(copy->judgesAtOnce(result, query), c.atOnce) << c.question << " " << c.path;
        // The same size and date, the other answer.
        rewrite(c.path, heldBefore ? "alpha zzzzzzz beta" : "nothing kalolox all");
        const bool accepted = copy->commandImpApply(result, nullptr, query) == CommandApplyResult::accept;
        EXPECT_EQ(accepted, c.atOnce ? heldBefore : !heldBefore) << c.question << " " << c.path;
        rewrite(c.path, before);
    }
    // A folder is excluded at once, found by any engine.
    ContentSearchCommand command("kalolox", "", false, false, false, false, false, false, false, {},
                                 platform::URL::fileURL("", false));
    command.commandsStarting();
    auto folder = SearchResult::directory(SearchResultSupplier::fileSystem, (tree.path() / "folder").string(), true);
    EXPECT_TRUE(command.copy()->judgesAtOnce(folder, query));
}

TEST_F(IndexedContentSearchTest, OnlyASCIILettersAndDigitsCanBeLookedUp) {
    for (const auto& [word, expected] : std::vector<std::pair<std::string, bool>>{
             {"kalolox", true}, {"KaLoLoX9", true}, {"kalolöx", true}, {"café", true}, {"foo.bar", false},
             {"two words", false}, {"", false}, {"日本", false}}) {
        EXPECT_EQ(IndexedContentVerdicts::foldsToASCIIWord(word), expected) << word;
    }
}

}  // namespace
}  // namespace corvix
