// The content search: the word list, matching a text under the case,
// diacritic, whole-word, all-words and excluded-word rules, the summary lines,
// the query text of the command, and the per-item test on real files.

#include "Corvix/Language/QueryContainer.h"
#include "Corvix/commands/ContentSearchCommand.h"
#include "Corvix/search/CollectingSearchDataSourceDelegate.h"
#include "Corvix/search/SearchDataSource.h"
#include "Corvix/search/SearchResult.h"
#include "Corvix/textextraction/WordsiftCommunications.h"
#include "Corvix/textextraction/WordsiftXPC.h"
#include "Corvix/textextraction/WordsiftXPCPool.h"
#include "tests/commands/CommandsTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

namespace corvix {
namespace {

using Options = ContentSearchCommand::FileSearchOptions;

TEST(ContentWordList, SplitsAtCommasOnly) {
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"red car, blue", {"red car", "blue"}},
        {"\"red\"", {"red"}},
        {"a, , b", {"a", "", "b"}},
        {"a,,b", {"a", "b"}},
        {"  total  ", {"total"}},
        {"", {}},
    };
    for (const auto& [text, words] : cases) EXPECT_EQ(searchWordParts(text), words) << text;
    EXPECT_EQ(dequote("\"x"), "x");
    EXPECT_EQ(dequote("x\""), "x");
}

struct MatchCase {
    std::string text;
    std::vector<std::string> words;
    bool wholeWords = false;
    bool caseSensitive = false;
    bool allWords = false;
    std::vector<std::string> excluded;
    bool matches = false;
};

TEST(ContentMatching, FollowsTheCaseDiacriticAndWordRules) {
    const std::vector<MatchCase> cases = {
        {"the cat.", {"cat"}, true, false, false, {}, true},
        {"(cat)", {"cat"}, true, false, false, {}, true},
        {"cats and concat", {"cat"}, true, false, false, {}, false},
        {"cats and concat", {"cat"}, false, false, false, {}, true},
        {"cat", {"cat"}, true, false, false, {}, true},
        {"My Résumé", {"resume"}, false, false, false, {}, true},
        {"my résume", {"resume"}, false, true, false, {}, true},
        {"My Resume", {"resume"}, false, true, false, {}, false},
        {"alpha only", {"alpha", "beta"}, false, false, true, {}, false},
        {"alpha only", {"alpha", "beta"}, false, false, false, {}, true},
        {"invoice draft", {"invoice"}, false, false, false, {"draft"}, false},
        // Every occurrence of an excluded word counts, not only its first.
        {"taxes and tax", {"and"}, true, false, false, {"tax"}, false},
        {"taxes and more", {"and"}, true, false, false, {"tax"}, true},
        // An empty word never matches (and never stalls the search).
        {"anything", {""}, false, false, false, {}, false},
        {"anything", {"any", ""}, false, false, true, {}, false},
        {"Straße", {"strasse"}, false, false, false, {}, true},
        {"", {"x"}, false, false, false, {}, false},
    };
    for (const auto& c : cases) {
        Options options;
        options.wordsOfInterest = c.words;
        options.wordsToExclude = c.excluded;
        options.wholeWords = c.wholeWords;
        options.caseSensitive = c.caseSensitive;
        options.allWords = c.allWords;
        EXPECT_EQ(ContentSearchCommand::textIncludes(c.text, options).has_value(), c.matches) << c.text;
    }
}

TEST(ContentMatching, RangesPointIntoTheOriginalText) {
    Options options;
    options.wordsOfInterest = {"cafe", "deux"};
    const std::string text = "Un CAFÉ, deux café x";
    const auto found = ContentSearchCommand::textIncludes(text, options);
    ASSERT_TRUE(found);
    const auto& ranges = found->at("cafe");
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_EQ(text.substr(ranges[0].first, ranges[0].second - ranges[0].first), "CAFÉ");
    EXPECT_EQ(text.substr(ranges[1].first, ranges[1].second - ranges[1].first), "café");
    EXPECT_EQ(found->at("deux").size(), 1u);
}

TEST(ContentSummary, CutsWindowsAroundMatches) {
    const std::string text = "first line has the word total in it\nand a second line follows here";
    const auto at = text.find("total");
    auto lines = summary(text, {{at, at + 5}});
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "\u2026line has the word total in it and a second line follows here\u2026");
    // A match that ends the text makes no line; a single long word leaves nothing but the ellipses.
    EXPECT_TRUE(summary("total", {{0, 5}}).empty());
    EXPECT_EQ(summary("supercalifragilistic!", {{0, 5}}), std::vector<std::string>{"\u2026\u2026"});
    // At most 1001 lines.
    std::string many;
    std::vector<TextRange> ranges;
    for (int i = 0; i < 1200; ++i) {
        ranges.push_back({many.size(), many.size() + 1});
        many += "x y ";
    }
    EXPECT_EQ(summary(many, ranges).size(), 1001u);
    EXPECT_EQ(stripNewLines(" a\n\tb  c "), "a b c");
}

TEST(ContentSearchCommandText, ReadsBackIntoAnEqualCommand) {
    for (const std::string text : {"content \"total\"", "content \"red car, blue\" whole words all words",
                                   "content \"x\" without \"draft\" case sensitive",
                                   "content \"\\\"a, b\\\"\" all files use OCR",
                                   "content \"x\" whole words all words all files use OCR case sensitive"}) {
        const auto command = testing::onlyCommand<ContentSearchCommand>(text);
        ASSERT_TRUE(command) << text;
        EXPECT_EQ(command->commandToString(), text);
        const auto again = testing::onlyCommand<ContentSearchCommand>(command->commandToString());
        ASSERT_TRUE(again) << text;
        EXPECT_EQ(again->commandToString(), text);
    }
    const auto quoted = testing::onlyCommand<ContentSearchCommand>("content \"\\\"a, b\\\"\"");
    ASSERT_TRUE(quoted);
    EXPECT_EQ(quoted->wordsToSearchForString(), "\"a, b\"");
    // The options are read in one order only: a later "whole words" stays unread.
    std::shared_ptr<ContentSearchCommand> first;
    for (const auto& command : testing::commandsFor("content \"x\" case sensitive whole words")) {
        if (!first) first = std::dynamic_pointer_cast<ContentSearchCommand>(command);
    }
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->caseSensitive());
    EXPECT_FALSE(first->wholeWord());
    // An excluded word holding a quote is escaped and reads back.
    ContentSearchCommand withQuote("x", "say \"no\"", false, false, false, false, false, false, false, {},
                                   platform::URL::fileURL("", false));
    const auto back = testing::onlyCommand<ContentSearchCommand>(withQuote.commandToString());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->wordsToExcludeString(), "say \"no\"");
}

TEST(ContentSearchFactoryTest, BuildsFromTokensAndFlags) {
    ContentSearchFactory factory;
    const auto words = SentenceWords("Total").front();
    EXPECT_FALSE(factory.create("textContent", {}, {}));
    EXPECT_FALSE(factory.create("textContent", {std::string("Total")}, {}));
    auto made = std::dynamic_pointer_cast<ContentSearchCommand>(
        factory.create("textContent", {words}, {{"without", "1"}, {"allWords", "1"}, {"wholeWords", "0"}}));
    ASSERT_TRUE(made);
    EXPECT_EQ(made->wordsToSearchForString(), "Total");
    EXPECT_EQ(made->wordsToExcludeString(), "");  // without=1 but no second argument
    EXPECT_TRUE(made->allWords());
    EXPECT_FALSE(made->wholeWord());
    const auto copy = std::dynamic_pointer_cast<ContentSearchCommand>(made->copy());
    EXPECT_NE(copy->id(), made->id());
    EXPECT_TRUE(copy->isReplaceableWith(*made));
    ContentSearchCommand excluding("a", "b", false, false, false, false, false, false, false, {},
                                   platform::URL::fileURL("", false));
    EXPECT_FALSE(excluding.isReplaceableWith(*made));
}

// Counts what the command reports while it tests an item.
class CountingDelegate final : public SearchDataSourceDelegate {
public:
    bool shouldStop() const override { return false; }
    bool showHiddenItems() const override { return false; }
    void supplySearchResults(std::vector<SearchResult>, const SearchDataSource&) override {}
    void supplyIncreaseNumberOfFilesContentSearched(int increase) override { searched += increase; }
    void supplySearchedDirectoriesProgress(int) override {}
    void supplyFileNotRead(const std::string& reason) override {
        std::lock_guard lock(mutex);
        notRead.push_back(reason);
    }
    void searchingInsideFile(const std::string&, bool, float) override {}
    void searchInvalidQuery() override {}
    std::atomic<int> searched{0};
    std::mutex mutex;
    std::vector<std::string> notRead;  // the reasons, in order
};

class ContentItemTest : public ::testing::Test {
protected:
    SearchResult itemFor(const std::filesystem::path& path, SearchResultSupplier supplier) {
        auto result = SearchResult::file(supplier, path.string(), false);
        return result;
    }
    quorvel::testing::TemporaryDirectory folder;
};

TEST_F(ContentItemTest, ReadsFilesAndWritesRangesAndSummaryLines) {
    const auto report = folder.write("report.txt", "Monthly report\nThe grand total is 42 and the total stays.\n");
    const auto other = folder.write("other.txt", "nothing to see");
    const auto picture = folder.write("blob.bin", std::string("total\0\x01\x02", 8));
    const QueryContainer query(": content total");
    auto command = query.findCommand<ContentSearchCommand>();
    ASSERT_TRUE(command);
    CountingDelegate counter;

    auto found = itemFor(report, SearchResultSupplier::fileSystem);
    EXPECT_EQ(command->commandImpApply(found, &counter, query), CommandApplyResult::accept);
    EXPECT_EQ(found.contentSearchResultsRank, 2);
    ASSERT_TRUE(found.summaryLines);
    EXPECT_EQ(found.summaryLines->size(), 2u);
    EXPECT_TRUE(found.tryCollectSummaryLines);
    ASSERT_TRUE(found.contentSearchResults);
    EXPECT_EQ(found.contentSearchResults->at("total").size(), 2u);
    EXPECT_EQ(command->currentFile().path(), report.string());

    auto missing = itemFor(other, SearchResultSupplier::fileSystem);
    EXPECT_EQ(command->commandImpApply(missing, &counter, query), CommandApplyResult::exclude);
    EXPECT_EQ(counter.searched.load(), 2);

    // Without name words a file of no readable type is not read and not counted.
    auto binary = itemFor(picture, SearchResultSupplier::fileSystem);
    EXPECT_EQ(command->commandImpApply(binary, &counter, query), CommandApplyResult::exclude);
    EXPECT_EQ(counter.searched.load(), 2);

    // Every kind of plain text is read, as the metadata engine reads it.
    auto markdown = itemFor(folder.write("notes.md", "# Notes\nthe total, again\n"), SearchResultSupplier::fileSystem);
    EXPECT_EQ(command->commandImpApply(markdown, &counter, query), CommandApplyResult::accept);
    EXPECT_EQ(counter.searched.load(), 3);
    // A file without the words, or without text, is no file that could not be read.
    EXPECT_TRUE(counter.notRead.empty());
    EXPECT_FALSE(command->currentFileError());

    auto directory = SearchResult::directory(SearchResultSupplier::spotlightContent, folder.path().string(), false);
    EXPECT_EQ(command->commandImpApply(directory, &counter, query), CommandApplyResult::exclude);
}

// Plain text larger than the extraction client reads itself is read here in
// chunks and matched as it comes: no request goes to the service, and what is
// found is what the whole text holds, the Mac OS Roman fallback included.
TEST_F(ContentItemTest, ReadsLargePlainTextItselfChunkByChunk) {
    std::string text;
    std::vector<std::size_t> starts;
    while (text.size() < 3 * ContentSearchCommand::kRawTextChunkBytes) {
        text += std::string(200'000, '.');
        starts.push_back(text.size() + 1);
        text += " Total ";
    }
    text += "caf\x8E total";  // no UTF-8: this chunk reads as Mac OS Roman ("café")
    const auto big = folder.write("big.txt", text);
    const QueryContainer query(": content total");
    auto command = query.findCommand<ContentSearchCommand>();
    ASSERT_TRUE(command);
    CountingDelegate counter;
    const auto requestsBefore = WordsiftXPC::shared().requestsSent();

    auto item = itemFor(big, SearchResultSupplier::fileSystem);
    EXPECT_EQ(command->commandImpApply(item, &counter, query), CommandApplyResult::accept);
    EXPECT_EQ(WordsiftXPC::shared().requestsSent(), requestsBefore) << "read here, not by the service";
    ASSERT_TRUE(item.contentSearchResults);
    const auto& ranges = item.contentSearchResults->at("total");
    ASSERT_EQ(ranges.size(), starts.size() + 1);
    for (std::size_t i = 0; i < starts.size(); ++i) {
        EXPECT_EQ(ranges[i], (std::pair<std::int64_t, std::int64_t>{static_cast<std::int64_t>(starts[i]), 5})) << i;
    }
    EXPECT_EQ(item.contentSearchResultsRank, static_cast<std::int64_t>(starts.size() + 1));
    ASSERT_TRUE(item.summaryLines);
    EXPECT_EQ(item.summaryLines->size(), starts.size()) << "the last match ends the text";
    EXPECT_TRUE(counter.notRead.empty());

    // A file that cannot be opened is told as a file not read.
    if (::geteuid() != 0) {
        std::filesystem::permissions(big, std::filesystem::perms::none);
        auto locked = itemFor(big, SearchResultSupplier::fileSystem);
        EXPECT_EQ(command->commandImpApply(locked, &counter, query), CommandApplyResult::exclude);
        ASSERT_EQ(counter.notRead.size(), 1u);
        EXPECT_NE(counter.notRead.front().find("Permission denied"), std::string::npos) << counter.notRead.front();
        std::filesystem::permissions(big, std::filesystem::perms::owner_all);
    }
}

// A search with a content command starts the service as it begins, before any
// document reaches the command, and the next search finds it running.
TEST_F(ContentItemTest, TheServiceStartsAsASearchBeginsAndServesTheNextSearch) {
    const auto page = folder.write("page.html", "<p>the grand total</p>");
    auto& pool = WordsiftXPCPool::shared();
    const auto startsBefore = pool.startsAttempted();
    std::optional<pid_t> service;
    for (int search = 0; search < 2; ++search) {
        const QueryContainer query(": content total");
        auto command = query.findCommand<ContentSearchCommand>();
        ASSERT_TRUE(command);
        const auto requestsBefore = pool.requestsSent();
        command->commandsStarting();
        command->searchBegins(query);
        EXPECT_TRUE(quorvel::testing::runMainUntil([&] { return pool.first().hasAnsweringService(); },
                                                   platform::Seconds(60)))
            << search;
        EXPECT_EQ(pool.requestsSent(), requestsBefore) << "started before any document asked, search " << search;
        auto verdict = std::async(std::launch::async, [&, copy = command->copy()] {
            CountingDelegate counter;
            auto item = itemFor(page, SearchResultSupplier::fileSystem);
            return dynamic_cast<ContentSearchCommand&>(*copy).commandImpApply(item, &counter, query);
        });
        ASSERT_TRUE(quorvel::testing::runMainUntil(
            [&] { return verdict.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
            platform::Seconds(60)));
        EXPECT_EQ(verdict.get(), CommandApplyResult::accept) << search;
        EXPECT_EQ(pool.requestsSent(), requestsBefore + 1) << search;
        const auto pid = pool.first().servicePid();
        EXPECT_TRUE(pid) << search;
        if (service) {
            EXPECT_EQ(pid, service) << "the second search uses the first one's service";
        }
        service = pid;
    }
    EXPECT_LE(pool.startsAttempted(), startsBefore + 1);
}

// The search's workers, each with its own copy of the command, read documents
// through the service at once: each file gets its own verdict and its own
// ranges, as one worker reading them in turn would give.
TEST_F(ContentItemTest, WorkersReadingDocumentsAtOnceEachGetTheirOwnFilesVerdict) {
    const QueryContainer query(": content total");
    auto command = query.findCommand<ContentSearchCommand>();
    ASSERT_TRUE(command);
    constexpr int kWorkers = 4;
    constexpr int kFilesEach = 4;
    std::vector<std::filesystem::path> pages;
    for (int i = 0; i < kWorkers * kFilesEach; ++i) {
        // Every third page holds the word, i + 1 times.
        std::string words = " nothing here";
        if (i % 3 == 0) {
            words.clear();
            for (int n = 0; n <= i; ++n) words += " total";
        }
        pages.push_back(folder.write("page-" + std::to_string(i) + ".html", "<p>page" + words + "</p>"));
    }
    command->commandsStarting();
    struct Verdict {
        CommandApplyResult result = CommandApplyResult::exclude;
        std::int64_t rank = -1;
        bool read = false;
    };
    std::vector<Verdict> verdicts(pages.size());
    std::vector<std::thread> workers;
    for (int worker = 0; worker < kWorkers; ++worker) {
        workers.emplace_back([&, worker, copy = command->copy()] {
            auto& mine = dynamic_cast<ContentSearchCommand&>(*copy);
            // The service's progress reaches the delegate on the main thread,
            // which runs only once the workers, and their delegates, are gone.
            CollectingSearchDataSourceDelegate delegate(false, [] { return false; });
            for (int i = worker; i < static_cast<int>(pages.size()); i += kWorkers) {
                auto item = itemFor(pages[i], SearchResultSupplier::fileSystem);
                verdicts[i].result = mine.commandImpApply(item, &delegate, query);
                verdicts[i].rank = item.contentSearchResultsRank;
                verdicts[i].read = !mine.currentFileError();
            }
        });
    }
    for (auto& worker : workers) worker.join();
    // A late progress report goes nowhere instead of to a delegate that is gone.
    quorvel::testing::runMainUntil([] { return false; }, platform::Seconds(0.2));
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const bool holds = i % 3 == 0;
        EXPECT_TRUE(verdicts[i].read) << i;
        EXPECT_EQ(verdicts[i].result, holds ? CommandApplyResult::accept : CommandApplyResult::exclude) << i;
        if (holds) {
            EXPECT_EQ(verdicts[i].rank, static_cast<std::int64_t>(i + 1)) << i;
        }
    }
}

// The documents of a run the judge is about to judge are read in one request
// beforehand; each verdict is the one a judge without the run gives. Nothing
// is read ahead once the search is to stop.
TEST_F(ContentItemTest, ARunReadAheadInOneRequestGivesEachFileItsOwnVerdict) {
    const QueryContainer query(": content total");
    auto command = query.findCommand<ContentSearchCommand>();
    ASSERT_TRUE(command);
    command->commandsStarting();
    const std::vector<std::filesystem::path> files = {
        folder.write("holds.html", "<p>the total is <b>four</b>, total</p>"),
        folder.write("plain.txt", "a total in plain text"),
        folder.write("without.html", "<p>nothing here</p>"),
        folder.write("damaged.pdf", "%PDF-1.4\nno document follows"),
        folder.write("empty.html", ""),
        folder.write("also.htm", "<html><body>total</body></html>"),
        folder.path() / "sub",
    };
    std::filesystem::create_directory(files.back());
    struct Verdict {
        CommandApplyResult result;
        std::int64_t rank;
        std::vector<std::string> notRead;
        int searched;
        bool operator==(const Verdict&) const = default;
    };
    auto items = [&] {
        std::vector<SearchResult> made;
        for (const auto& file : files) {
            made.push_back(std::filesystem::is_directory(file)
                               ? SearchResult::directory(SearchResultSupplier::fileSystem, file.string(), false)
                               : itemFor(file, SearchResultSupplier::fileSystem));
        }
        return made;
    };
    auto judge = [&](bool readAhead, bool stopping) {
        return std::async(std::launch::async, [&, readAhead, stopping, copy = command->copy()] {
            auto& mine = dynamic_cast<ContentSearchCommand&>(*copy);
            auto run = items();
            std::vector<SearchResult*> pointers;
            for (auto& item : run) pointers.push_back(&item);
            CollectingSearchDataSourceDelegate stopped(false, [] { return true; });
            const auto sentBefore = WordsiftXPCPool::shared().requestsSent();
            if (readAhead) mine.willJudge(pointers, stopping ? &stopped : nullptr, query);
            const auto sentAhead = WordsiftXPCPool::shared().requestsSent() - sentBefore;
            std::vector<Verdict> verdicts;
            for (auto& item : run) {
                CountingDelegate counter;
                const auto result = mine.commandImpApply(item, &counter, query);
                verdicts.push_back({result, item.contentSearchResultsRank, counter.notRead, counter.searched.load()});
            }
            // Each request sent: ahead of the judging, or while judging.
            const auto sentWhileJudging = WordsiftXPCPool::shared().requestsSent() - sentBefore - sentAhead;
            return std::make_pair(verdicts, std::make_pair(sentAhead, sentWhileJudging));
        });
    };
    auto finished = [](auto& future) {
        EXPECT_TRUE(quorvel::testing::runMainUntil(
            [&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, platform::Seconds(60)));
        return future.get();
    };
    auto alone = judge(false, false);
    const auto [single, noneAhead] = finished(alone);
    auto ahead = judge(true, false);
    const auto [batched, sentAhead] = finished(ahead);
    EXPECT_EQ(noneAhead, std::make_pair(std::uint64_t(0), std::uint64_t(5)));
    EXPECT_EQ(sentAhead, std::make_pair(std::uint64_t(1), std::uint64_t(0))) << "the five documents in one request";
    ASSERT_EQ(single.size(), files.size());
    EXPECT_EQ(single[0].result, CommandApplyResult::accept);
    EXPECT_EQ(single[0].rank, 2);
    EXPECT_EQ(single[1].result, CommandApplyResult::accept);
    EXPECT_EQ(single[2].result, CommandApplyResult::exclude);
    EXPECT_EQ(single[3].notRead.size(), 1u);
    EXPECT_EQ(single[5].result, CommandApplyResult::accept);
    for (std::size_t index = 0; index < files.size(); ++index) EXPECT_EQ(batched[index], single[index]) << index;

    auto stopping = judge(true, true);
    const auto [whileStopping, noneWhileStopping] = finished(stopping);
    EXPECT_EQ(noneWhileStopping, std::make_pair(std::uint64_t(0), std::uint64_t(5)));
    EXPECT_EQ(whileStopping, single);

    // Once the search is stopped no batch of its goes to the service (a judge
    // that has not seen the stop yet asks for each alone). A stop with no
    // batch in the service stores no cancel: one pending for another file (a
    // copy to the clipboard) stays. Its end clears the stop, a stop after its
    // end stores none, and the next search's batches are read whole.
    using Message = WordsiftCommunications::PackedCancel::Message;
    const auto copied = platform::URL::fileURL((folder.path() / "being-copied.pdf").string(), false);
    WordsiftCommunications::shared().setCancel(Message::cancelFile, copied);
    command->searchStopped();
    const auto pending = WordsiftCommunications::shared().didCancel();
    EXPECT_EQ(pending.message, Message::cancelFile);
    EXPECT_EQ(pending.filePathHash, WordsiftCommunications::hashFile(copied)) << "the copy's cancel is kept";
    WordsiftCommunications::shared().setCancel(Message::none, std::nullopt);
    auto afterStop = judge(true, false);
    const auto [whileStopped, sentWhileStopped] = finished(afterStop);
    EXPECT_EQ(sentWhileStopped, std::make_pair(std::uint64_t(0), std::uint64_t(5)));
    EXPECT_EQ(whileStopped, single);
    command->searchEnded();
    EXPECT_EQ(WordsiftCommunications::shared().didCancel().message, Message::none);
    command->searchStopped();  // a stop after the end leaves nothing behind
    EXPECT_EQ(WordsiftCommunications::shared().didCancel().message, Message::none);
    command->commandsStarting();
    auto nextSearch = judge(true, false);
    const auto [nextVerdicts, sentInTheNext] = finished(nextSearch);
    EXPECT_EQ(sentInTheNext, std::make_pair(std::uint64_t(1), std::uint64_t(0)));
    EXPECT_EQ(nextVerdicts, single);
    quorvel::testing::runMainUntil([] { return false; }, platform::Seconds(0.2));
}

TEST_F(ContentItemTest, TakesIndexedMatchesUnreadOnlyWhereTheyMeanWhatTheCommandAsks) {
    // The file does not hold the word: whatever is accepted here was not read.
    const auto file = folder.write("plain.txt", "nothing of the kind");
    const QueryContainer simple(": content total");
    auto command = simple.findCommand<ContentSearchCommand>();
    ASSERT_TRUE(command);
    auto fromMetadata = itemFor(file, SearchResultSupplier::spotlightContent);
    EXPECT_EQ(command->commandImpApply(fromMetadata, nullptr, simple), CommandApplyResult::accept);
    EXPECT_FALSE(fromMetadata.summaryLines);

    // The metadata engine knows no excluded words, whole words or case: read.
    for (const std::string text : {": content total without \"x\"", ": content total whole words",
                                   ": content total case sensitive"}) {
        const QueryContainer query(text);
        auto strict = query.findCommand<ContentSearchCommand>();
        ASSERT_TRUE(strict) << text;
        auto item = itemFor(file, SearchResultSupplier::spotlightContent);
        EXPECT_EQ(strict->commandImpApply(item, nullptr, query), CommandApplyResult::exclude) << text;
    }

    // A name hit of an index is read, whatever the index keeps.
    auto nameHit = itemFor(file, SearchResultSupplier::CompactContentIndex);
    EXPECT_EQ(command->commandImpApply(nameHit, nullptr, simple), CommandApplyResult::exclude);
    // A word hit with no index covering the file is read too.
    auto wordHit = itemFor(file, SearchResultSupplier::CompactContentIndex);
    wordHit.matchedByIndexedWords = true;
    EXPECT_EQ(command->commandImpApply(wordHit, nullptr, simple), CommandApplyResult::exclude);
}

}  // namespace
}  // namespace corvix
