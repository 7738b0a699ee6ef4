// The metadata-based sources searching real files: PDFs with document
// information, a tagged WAV, desktop entries, through queries parsed from text.

#include "Corvix/Language/QueryContainer.h"
#include "Corvix/commands/KnownDirectoriesCommand.h"
#include "Corvix/core/FSUtilities.h"
#include "Corvix/search/ShowAppsCommand.h"
#include "Corvix/search/ShowAppsCommandDataSource.h"
#include "Corvix/search/SpotlightAuthorSearch.h"
#include "Corvix/search/SpotlightFileSearch.h"
#include "Corvix/search/SpotlightMetadataSearch.h"
#include "Corvix/search/SpotlightUserQueryCommand.h"
#include "tests/support/MetadataFixtures.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <taglib/id3v2tag.h>
#include <taglib/wavfile.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <mutex>
#include <thread>

namespace corvix {
namespace {

// Records what a source supplies and never asks it to stop, so a search runs to its end. Results
// are appended under a mutex, and results() returns a copy made under the same lock, so a reader
// never looks into a vector that is still growing.
class RecordingDelegate final : public SearchDataSourceDelegate {
public:
    bool shouldStop() const override { return false; }
    bool showHiddenItems() const override { return false; }
    void supplySearchResults(std::vector<SearchResult> results, const SearchDataSource& source) override {
        const std::lock_guard guard(mutex_);
        // Empty deliveries leave no trace, so batches counts just those that brought results.
        if (results.empty()) return;
        ++batches;
        for (auto& result : results) {
            sources.push_back(&source);
            results_.push_back(std::move(result));
        }
    }
    void supplyIncreaseNumberOfFilesContentSearched(int) override {}
    void supplySearchedDirectoriesProgress(int) override {}
    void supplyFileNotRead(const std::string&) override {}
    void searchingInsideFile(const std::string&, bool, float) override {}
    void searchInvalidQuery() override { ++invalidQueries; }

    std::vector<SearchResult> results() const {
        const std::lock_guard guard(mutex_);
        return results_;
    }
    // The file names found, sorted.
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const auto& result : results()) found.push_back(lastPathComponent(result.path()));
        // Sorting makes comparisons independent of the order in which files were found. Repeats
        // stay in the list, so a test can count how often a file came.
        std::sort(found.begin(), found.end());
        return found;
    }

    // Counted outside the mutex, hence atomic.
    std::atomic<int> invalidQueries = 0;
    int batches = 0;
    // Runs in step with the recorded results: the entry at an index is the source that supplied
    // the result at that index.
    std::vector<const SearchDataSource*> sources;

private:
    mutable std::mutex mutex_;
    std::vector<SearchResult> results_;
};

// Builds a short silent WAV by hand, then lets TagLib add an ID3v2 tag with the artist and a fixed
// title.
void writeTaggedWav(const std::filesystem::path& path, const char* artist) {
    std::string wav = "RIFF";
    // Writes the lowest byte first, as RIFF requires: 36 + 1600 = 1636 is 0x0664 and becomes the
    // bytes 64 06 00 00.
    auto put = [&](std::uint32_t value, int bytes) {
        for (int index = 0; index < bytes; ++index) wav.push_back(char((value >> (8 * index)) & 0xFF));
    };
    // The RIFF size counts everything after this field: 4 bytes for "WAVE", 24 for the format
    // chunk, 8 for the data chunk's header, and 1600 of samples.
    put(36 + 1600, 4);
    wav += "WAVEfmt ";
    // The format chunk: 16 bytes long, PCM, one channel, 8000 samples a second, 16000 bytes a
    // second, 2 bytes per frame, 16 bits per sample. The values depend on one another: 8000 frames
    // of 2 bytes make the 16000.
    for (const auto& [value, bytes] : std::initializer_list<std::pair<std::uint32_t, int>>{
             {16, 4}, {1, 2}, {1, 2}, {8000, 4}, {16000, 4}, {2, 2}, {16, 2}})
        put(value, bytes);
    wav += "data";
    put(1600, 4);
    wav.append(1600, '\0');
    // The stream creates the file but not its folder, and "music" does not exist yet.
    std::filesystem::create_directories(path.parent_path());
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // TagLib opens the same path.
    std::ofstream(path, std::ios::binary).write(wav.data(), std::streamsize(wav.size()));
    TagLib::RIFF::WAV::File file(path.c_str());
    file.ID3v2Tag()->setArtist(artist);
    file.ID3v2Tag()->setTitle("Night Train");
    // The tags exist in memory until this call writes them to the file.
    file.save();
}

class MetadataSourcesSearchTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The author field names two people, so the tests can look for either of them: "quell" in
        // the author search and "smith" in the user query.
        quorvel::testing::writePdf(folder_.path() / "budget.pdf",
                                   {"Quarterly Budget", "Mara Quell; Joe Smith", "Finance", "budget", "figures"});
        quorvel::testing::writePdf(folder_.path() / "sub/other.pdf",
                                   {"Annual Summary", "Ann Other", "Report", "summary", "text"});
        writeTaggedWav(folder_.path() / "music/track.wav", "The Quellers");
        // Holds "quell" in its name alone, which an author search must not take for a match.
        folder_.write("notes/quell notes.txt", "x");
        folder_.write("invoice-2023.txt", "x");
        folder_.write("paid invoice.txt", "x");
        folder_.write("receipt.txt", "x");
    }

    // Goes through the real parser and confines the search to the temporary folder.
    QueryContainer query(const std::string& text) const {
        return QueryContainer(text, SearchLocation(std::vector{platform::URL::fileURL(folder_.path().string(), true)}));
    }
    // Takes the source that the parsed command itself supplies, so a test searches the way the
    // query would. When the command is not in the query, the failure shows how the text was
    // parsed, and null is returned.
    template <class T>
    std::shared_ptr<SearchDataSource> sourceOf(const QueryContainer& parsed) const {
        const auto command = parsed.findCommand<T>();
        EXPECT_TRUE(command) << parsed.debugDescription();
        return command ? command->suppliedDataSources().front() : nullptr;
    }

    quorvel::testing::TemporaryDirectory folder_;
};

TEST_F(MetadataSourcesSearchTest, AuthorFindsPeopleInDocumentsAndAudioAndAdmitsOnlyItsOwnFinds) {
    const auto parsed = query(": author quell");
    const auto command = parsed.findCommand<SpotlightAuthorSearch>();
    ASSERT_TRUE(command);
    EXPECT_EQ(command->content(), "quell");
    RecordingDelegate delegate;
    sourceOf<SpotlightAuthorSearch>(parsed)->search(parsed, delegate);
    // "quell" matches within a word and in any letter case: Mara Quell in the PDF, and The
    // Quellers as the artist of the WAV.
    EXPECT_EQ(delegate.names(), (std::vector<std::string>{"budget.pdf", "track.wav"}));
    EXPECT_EQ(delegate.invalidQueries.load(), 0);

    // The filter's copy admits what the command's source found, and nothing else:
    // an application or a file found by name is not a match of "author quell".
    const auto filterCopy = command->copy();
    for (auto result : delegate.results())
        EXPECT_EQ(filterCopy->commandImpApply(result, nullptr, parsed), CommandApplyResult::accept) << result.path();
    // A result made by hand for a file that exists but that the source did not find. It names the
    // spotlight supplier too, so the supplier type alone must not be enough for the filter.
    SearchResult notFound(SearchResultSupplier::spotlight, {}, (folder_.path() / "notes/quell notes.txt").string(),
                          false, 1, 0, 0, 0, false, false);
    EXPECT_EQ(filterCopy->commandImpApply(notFound, nullptr, parsed), CommandApplyResult::exclude);
    // The other way to fail: a result of a different supplier, the applications listing.
    SearchResult app(SearchResultSupplier::showAppsCmd, {}, "/usr/share/applications/x.desktop", false, 1, 0, 0, 0,
                     false, false);
    EXPECT_EQ(filterCopy->commandImpApply(app, nullptr, parsed), CommandApplyResult::exclude);
}

TEST_F(MetadataSourcesSearchTest, EachMetadataCommandSearchesWithItsOwnWords) {
    const auto parsed = query(": metadata quarterly metadata annual");
    const auto sources = parsed.suppliedDataSources();
    ASSERT_EQ(sources.size(), 2u) << parsed.debugDescription();
    std::vector<std::vector<std::string>> found;
    // Both sources get the same query, so different finds show that each searches with the words
    // of its own command. A new delegate per source keeps the finds apart.
    for (const auto& source : sources) {
        RecordingDelegate delegate;
        source->search(parsed, delegate);
        found.push_back(delegate.names());
    }
    // The test does not depend on which command's source comes first, so the lists are sorted
    // before comparing.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::vector<std::string>>{{"budget.pdf"}, {"other.pdf"}}));
}

TEST_F(MetadataSourcesSearchTest, UserQueriesRunTranslatedAndReportWhatTheGrammarRefuses) {
    // Both conditions must hold. In budget.pdf the title begins with "Quarterly", and "*smith*"
    // finds Joe Smith, the second name in the author field; other.pdf fails on both.
    const auto parsed = query(R"(: spotlight "title == 'quarterly*'cd && authors == '*smith*'c")");
    const auto command = parsed.findCommand<SpotlightUserQueryCommand>();
    ASSERT_TRUE(command) << parsed.debugDescription();
    RecordingDelegate delegate;
    command->suppliedDataSources().front()->search(parsed, delegate);
    EXPECT_EQ(delegate.names(), std::vector<std::string>{"budget.pdf"});
    EXPECT_EQ(delegate.invalidQueries.load(), 0);

    // Three kinds of refusal: an unknown attribute, a function call as the value, and a comparison
    // without a value. The second text contains )" itself, which would end a plain raw string,
    // hence the q delimiter.
    for (const char* text : {R"(: spotlight "nosuchattribute == 1")", R"q(: spotlight "title == FUNCTION('x')")q",
                             R"(: spotlight "fssize >")"}) {
        const auto refused = query(text);
        RecordingDelegate reported;
        sourceOf<SpotlightUserQueryCommand>(refused)->search(refused, reported);
        // A refused query is reported exactly once and delivers nothing.
        EXPECT_EQ(reported.invalidQueries.load(), 1) << text;
        EXPECT_TRUE(reported.results().empty()) << text;
    }
}

TEST_F(MetadataSourcesSearchTest, NameSearchAsksForTheWordsAndSkipsFoldersWalkedElsewhere) {
    // Words side by side are joined with &&, and OR puts each alternative in parentheses. An
    // excluded word is left out, so the predicate for "invoice NOT paid" still lets paid invoices
    // through. In "invoice OR NOT paid" the second alternative has no term that could narrow the
    // search, so no predicate is made at all.
    const std::pair<std::string, std::string> predicates[] = {
        {"invoice paid", R"(kMDItemFSName like[cd] "*invoice*" && kMDItemFSName like[cd] "*paid*")"},
        {"invoice OR receipt", R"((kMDItemFSName like[cd] "*invoice*") || (kMDItemFSName like[cd] "*receipt*"))"},
        {R"("say \"hi\"")", R"(kMDItemFSName like[cd] "*say \"hi\"*")"},
        {"invoice NOT paid", R"(kMDItemFSName like[cd] "*invoice*")"},
        {"invoice OR NOT paid", ""},
    };
    // Through value_or, a query without a predicate compares as an empty text.
    for (const auto& [text, predicate] : predicates)
        EXPECT_EQ(SpotlightFileSearch::createMetadataQueryPredicateStrings(query(text)).value_or(""), predicate) << text;

    auto dated = query(": metadata x");
    // The words are removed by hand so that the predicate has to fall back on the date and size
    // ranges.
    dated.querySearchArguments.word.reset();
    dated.querySearchArguments.modificationDate = HalfOpenRange<platform::Date>{platform::Date(694224000.0),
                                                                               platform::Date(725760000.0)};
    dated.querySearchArguments.fileSize = HalfOpenRange<std::int64_t>{10, 20};
    // With both ranges set, the date alone goes into the predicate. The size is used once the date
    // is gone, and with neither left there is no predicate.
    EXPECT_EQ(SpotlightFileSearch::createMetadataQueryPredicateStrings(dated),
              "kMDItemFSContentChangeDate >= 694224000.0 && kMDItemFSContentChangeDate <= 725760000.0");
    dated.querySearchArguments.modificationDate.reset();
    EXPECT_EQ(SpotlightFileSearch::createMetadataQueryPredicateStrings(dated), "kMDItemFSSize >= 10 && kMDItemFSSize <= 20");
    dated.querySearchArguments.fileSize.reset();
    EXPECT_FALSE(SpotlightFileSearch::createMetadataQueryPredicateStrings(dated));

    const auto invoice = query("invoice");
    // Constructed without a callback, it leaves out no folders and finds both files with "invoice"
    // in their names.
    SpotlightFileSearch alone;
    RecordingDelegate found;
    alone.search(invoice, found);
    EXPECT_EQ(found.names(), (std::vector<std::string>{"invoice-2023.txt", "paid invoice.txt"}));

    // The callback names the folders that another walk covers. Here it returns the query's own
    // location, so nothing is left for this search.
    SpotlightFileSearch besideTheWalk([](const QueryContainer& parsed) { return parsed.whereLocation()->disksForLocations(); });
    RecordingDelegate skipped;
    besideTheWalk.search(invoice, skipped);
    EXPECT_TRUE(skipped.results().empty());
}

// Gives the listing a folder of its own, so the results do not depend on the applications
// installed on the machine.
class ShowAppsSearchTest : public ::testing::Test {
protected:
    void SetUp() override {
        applications_ = folder_.makeFolder("applications").string();
        folder_.write("applications/editor.desktop", "[Desktop Entry]\nType=Application\nName=Editor\nCategories=Utility;\n");
        // The Game category puts this entry among the games; the editor has Utility alone and is
        // listed just as an application.
        folder_.write("applications/tetris.desktop", "[Desktop Entry]\nType=Application\nName=Tetris\nCategories=Game;\n");
        // NoDisplay=true keeps an entry out of the listing, so the tests expect two applications
        // although the folder holds three files.
        folder_.write("applications/handler.desktop", "[Desktop Entry]\nType=Application\nNoDisplay=true\n");
        listing_ = std::make_shared<ShowAppsCommandDataSource>(std::vector{applications_});
        // A search that finishes early may not cut the start-up gathering short.
        listing_->searchShouldStop();
        // Searches for plain words hand out what was gathered, so the tests must not begin before
        // this is complete.
        listing_->waitForStartupGathering();
    }

    QueryContainer query(const std::string& text) const {
        return QueryContainer(text, SearchLocation(std::vector{platform::URL::fileURL(folder_.path().string(), true)}));
    }
    // Asks the listing directly, without a search manager, so the result shows what the source
    // hands over before any later filter.
    std::vector<std::string> found(const QueryContainer& parsed) const {
        RecordingDelegate delegate;
        listing_->search(parsed, delegate);
        return delegate.names();
    }

    quorvel::testing::TemporaryDirectory folder_;
    std::string applications_;
    std::shared_ptr<ShowAppsCommandDataSource> listing_;
};

TEST_F(ShowAppsSearchTest, ListsApplicationsOrGamesNarrowedByTheWords) {
    EXPECT_EQ(listing_->namesOfAllApps(), (std::vector<std::string>{"editor.desktop", "tetris.desktop"}));
    EXPECT_EQ(found(query(": apps")), (std::vector<std::string>{"editor.desktop", "tetris.desktop"}));
    // For the command the source narrows by the words itself: "tet" leaves Tetris alone.
    EXPECT_EQ(found(query("tet : apps")), std::vector<std::string>{"tetris.desktop"});
    EXPECT_EQ(found(query(": games")), std::vector<std::string>{"tetris.desktop"});
    EXPECT_EQ(found(query(": list games")), std::vector<std::string>{"tetris.desktop"});
}

TEST_F(ShowAppsSearchTest, MemoryGoesOnlyToWordSearchesWithoutSourceCommands) {
    // Every gathered application is handed over; the search's name filter narrows them later.
    const auto wordSearch = found(query("edit"));
    // Two entries means that tetris.desktop was handed over as well, although "edit" does not
    // match it.
    EXPECT_EQ(std::count(wordSearch.begin(), wordSearch.end(), "editor.desktop"), 2);
    // A command that brings its own source keeps the gathered applications back, even when plain
    // words stand in front of it.
    EXPECT_TRUE(found(query(": author smith")).empty());
    EXPECT_TRUE(found(query("edit : author smith")).empty());
    EXPECT_TRUE(found(query(": metadata smith")).empty());
    // With an empty list of locations there is nowhere to search, so neither the memory nor the
    // apps command delivers anything.
    EXPECT_TRUE(found(QueryContainer("edit", SearchLocation(std::vector<SearchTarget>{}))).empty());
    EXPECT_TRUE(found(QueryContainer(": apps", SearchLocation(std::vector<SearchTarget>{}))).empty());
    // A query of remembered folders searches those folders only.
    for (const char* text : {": apps", "edit"}) {
        auto remembered = query(text);
        // The command is appended to the parsed query by hand, so the text itself stays the same
        // as in the cases that do find applications.
        remembered.commandsFoundInQuery.push_back(
            std::make_shared<KnownDirectoriesCommand>(folder_.path().string(), false));
        EXPECT_TRUE(found(remembered).empty()) << text;
    }
}

// A handler whose first delivery waits until `release`, and that stops when told.
class HoldingDelegate final : public SearchDataSourceDelegate {
public:
    bool shouldStop() const override { return stop.load(); }
    bool showHiddenItems() const override { return false; }
    void supplySearchResults(std::vector<SearchResult> results, const SearchDataSource&) override {
        if (results.empty()) return;
        // Counted before the wait, so a search that is stopped while held here still shows its
        // first delivery.
        delivered += static_cast<int>(results.size());
        // Set after the count and before the wait. Once the test sees it, the search is inside its
        // first delivery. The wait also ends on stop, or the thread of a stopped search could
        // never be joined.
        started = true;
        while (!release.load() && !stop.load()) std::this_thread::yield();
    }
    void supplyIncreaseNumberOfFilesContentSearched(int) override {}
    void supplySearchedDirectoriesProgress(int) override {}
    void supplyFileNotRead(const std::string&) override {}
    void searchingInsideFile(const std::string&, bool, float) override {}
    void searchInvalidQuery() override {}

    // The flags are set on the test's thread and read on the searching threads, or the reverse,
    // hence atomic.
    std::atomic<bool> stop = false;
    std::atomic<bool> release = false;
    std::atomic<bool> started = false;
    std::atomic<int> delivered = 0;
};

TEST_F(ShowAppsSearchTest, AStoppingSearchStopsOnlyItsOwnListing) {
    const auto parsed = query(": apps");
    HoldingDelegate stopping;
    HoldingDelegate running;
    // Two searches run at once on the same listing object, each with its own delegate.
    std::thread first([&] { listing_->search(parsed, stopping); });
    std::thread second([&] { listing_->search(parsed, running); });
    while (!stopping.started.load() || !running.started.load()) std::this_thread::yield();
    // Both searches are now held in their first delivery, so the stop reaches them in the middle
    // of the listing.
    stopping.stop = true;
    // What a search manager does for every source when its own search stops.
    listing_->searchShouldStop();
    // Released after searchShouldStop, so this search has lived through the call while still
    // running and must go on to the end.
    running.release = true;
    first.join();
    second.join();
    // Applications arrive one at a time: the stopped search got the first and no more, the other
    // got both the editor and Tetris.
    EXPECT_EQ(stopping.delivered.load(), 1);
    EXPECT_EQ(running.delivered.load(), 2);
}

}  // namespace
}  // namespace corvix
