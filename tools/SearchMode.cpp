#include "tools/SearchMode.h"

#include "Corvix/Language/LanguageParseCache.h"
#include "Corvix/Language/QueryContainer.h"
#include "Corvix/commands/ContentSearchCommand.h"
#include "Corvix/contentindex/ContentIndex.h"
#include "Corvix/core/DateHelper.h"
#include "Corvix/core/PreferenceKeys.h"
#include "Corvix/search/SearchLocation.h"
#include "Corvix/search/SearchManager.h"
#include "Corvix/search/SearchResult.h"
#include "platform/foundation/MainRunLoop.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/UserDefaults.h"
#include "tools/ExplainMode.h"
#include "tools/QuickExit.h"
#include "tools/TerminalText.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <thread>

namespace quorvel::tools {
namespace {

using namespace corvix;

// The folders as a location, or none after naming one that is not a folder.
std::optional<SearchLocation> searchLocation(const std::vector<std::string>& folders) {
    if (folders.empty()) return SearchLocation(SearchLocationURLSet::home);
    std::vector<platform::URL> urls;
    for (const auto& folder : folders) {
        struct stat info {};
        if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
            std::cerr << "quorvel-find: not a folder: " << folder << "\n";
            return std::nullopt;
        }
        urls.push_back(platform::URL::fileURL(folder, true).standardized());
    }
    return SearchLocation(urls);
}

// Prints what the search delivers as it arrives; stops the search at the limit.
class ResultPrinter final : public SearchManagerDelegate {
public:
    // `escapeNames`: paths go through terminalEscaped(); the JSON form never does.
    ResultPrinter(bool json, bool escapeNames, std::optional<std::size_t> limit)
        : json_(json), escapeNames_(escapeNames && !json), limit_(limit) {}

    void setManager(std::weak_ptr<SearchManager> manager) { manager_ = std::move(manager); }

    void searchManagerIsBeginingSearches(const QueryContainer&) override {}
    void searchManagerFoundItems(std::vector<SearchResult> items, const QueryContainer&) override {
        for (const auto& item : items) {
            if (limitReached()) break;
            const auto line = json_ ? jsonLine(item) : escapeNames_ ? terminalEscaped(item.path()) : item.path();
            std::fwrite(line.data(), 1, line.size(), stdout);
            std::fputc('\n', stdout);
            ++printed_;
        }
        // The owner hears of each item on its own: writing the buffer out for
        // each would cost a system call a line. A reader at the other end of a
        // pipe still sees lines arrive while a long search runs.
        constexpr auto kFlushInterval = std::chrono::milliseconds(100);
        if (const auto now = std::chrono::steady_clock::now(); now - lastFlush_ >= kFlushInterval) {
            std::fflush(stdout);
            lastFlush_ = now;
        }
        if (limitReached()) {
            if (auto manager = manager_.lock()) manager->stop();
        }
    }
    void searchManagerHasFinishedAllSearches(const QueryContainer&) override { finished_ = true; }
    void searchManagerProgress(const SearchManagerProgress&) override {}
    void searchingInsideFile(const std::string&, bool, float) override {}
    void searchInvalidQuery() override { std::cerr << "quorvel-find: an engine could not read the query\n"; }

    bool finished() const { return finished_; }
    std::size_t printed() const { return printed_; }

private:
    bool limitReached() const { return limit_ && printed_ >= *limit_; }

    const bool json_;
    const bool escapeNames_;
    const std::optional<std::size_t> limit_;
    std::weak_ptr<SearchManager> manager_;
    std::size_t printed_ = 0;
    bool finished_ = false;
    std::chrono::steady_clock::time_point lastFlush_ = std::chrono::steady_clock::now();
};

// The search, its report and its exit status. The search has ended when the
// manager says so: the engines' last work is done. What is left (the manager,
// the query) is kept for the process's end rather than taken apart first.
int searchAndReport(const DriverOptions& options) {
    std::string text;
    for (const auto& word : options.queryWords) text += (text.empty() ? "" : " ") + word;
    // Reading a command area (the words after a colon) first reads the phrase
    // templates and the month names (most of a millisecond of ICU's calendar
    // data): both are made here beside the settings and the location, and
    // whichever is not ready yet when the query needs it is waited for there.
    // A failure is met again (and reported) where the query is read. A query
    // without a colon has no command area and reads neither.
    std::jthread grammar;
    std::jthread months;
    if (text.find(':') != std::string::npos) {
        grammar = std::jthread([] {
            try {
                LanguageParseCache::shared();
            } catch (...) {
            }
        });
        months = std::jthread([] {
            try {
                DateHelper::shared();
            } catch (...) {
            }
        });
    }
    const auto location = searchLocation(options.folders);
    if (!location) return kExitUsage;

    // The registered defaults only: a developer's tool writes nothing to the user's settings.
    platform::PropertyValue::Dictionary defaults;
    for (auto& [key, value] : Preferences::registeredDefaults()) defaults.emplace(key, value);
    platform::UserDefaults::standard().registerDefaults(defaults);
    // Nor does it rebuild the user's indexes: a build it started would still be
    // running when it exits. It only reads them.
    ContentIndex::setRefreshesSuspended(true);
    ContentIndex::setOpensForReadingOnly(true);
    // Its stores stay mapped until the process ends: unmapping one while the
    // walk starts its threads would hold them up.
    ContentIndex::setClosedStoreKeeper(&keepForTheExit);

    const auto parsed = std::make_shared<const QueryContainer>(text, *location, false);
    const QueryContainer& query = *parsed;
    const bool unrecognised = !query.invalidCommandAreaWords.empty();
    if (unrecognised) {
        std::string words;
        for (const auto& token : query.invalidCommandAreaWords) words += (words.empty() ? "" : " ") + token.textOriginalCase;
        const std::string shown = standardErrorIsTerminal() ? terminalEscaped(words) : words;
        std::cerr << "quorvel-find: not understood after the colon, so left out of the search: " << shown
                  << "\nquorvel-find: how the query was read:\n";
        runExplain(text, std::cerr);
    }

    if (const auto reasons = query.unavailableCommandReasons(); !reasons.empty()) {
        for (const auto& reason : reasons) std::cerr << "quorvel-find: " << reason << "\n";
        std::cerr << "quorvel-find: the query was not searched\n";
        return kExitUnrecognisedWords;
    }

    // A query that reads documents starts the text service now, beside the
    // making of the manager and its engines, rather than once the search
    // begins on the manager's own thread.
    if (const auto command = query.findCommand<ContentSearchCommand>()) command->startServiceAhead(query);

    // Into a pipe or a file, many matches go out in large writes: stdio's
    // default block is 4 KiB, about 30 paths. A terminal keeps its line buffering.
    static char outputBuffer[1 << 20];
    if (!standardOutputIsTerminal()) std::setvbuf(stdout, outputBuffer, _IOFBF, sizeof outputBuffer);

    const auto started = std::chrono::steady_clock::now();
    // On a terminal a name is shown, not obeyed; through a pipe it stays exact.
    auto printer = std::make_shared<ResultPrinter>(options.json, standardOutputIsTerminal(), options.limit);
    auto manager = SearchManager::make(query, options.hidden, printer);
    // The printer writes each item into its buffer: one report per hand-over
    // spares the main thread a call (and a clock read) per engine batch, which
    // at the end of a quick search is most of what it has left to do.
    manager->setDeliversLargeBatches(true);
    printer->setManager(manager);
    manager->search();
    platform::MainRunLoop::shared().runUntil([&printer] { return printer->finished(); }, platform::Seconds(365.0 * 86400));
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;

    std::fflush(stdout);
    // A file that could not be read may hold the words, an item the regular
    // expression could not decide may match: either way the answer is not whole.
    const auto progress = manager->currentProgress();
    const auto tell = [](std::int64_t count, const char* one, const char* many, const char* what,
                         const std::string& reason) {
        if (count < 1) return;
        // A reason may name a file, and a file's name is no text for a terminal to obey.
        const std::string shown = standardErrorIsTerminal() ? terminalEscaped(reason) : reason;
        std::cerr << "quorvel-find: " << count << ' ' << (count == 1 ? one : many) << ' ' << what << ": " << shown
                  << "\n";
    };
    tell(progress.numberOfFilesNotRead, "file", "files", "could not be read", progress.reasonFilesNotRead);
    tell(progress.numberOfItemsNotDecided, "item", "items", "could not be decided", progress.reasonItemsNotDecided);
    std::fprintf(stderr, "%zu %s in %.3f s\n", printer->printed(), printer->printed() == 1 ? "result" : "results", elapsed.count());
    const bool incomplete = progress.numberOfFilesNotRead > 0 || progress.numberOfItemsNotDecided > 0;
    // The engines are done. What is left (the manager, the query, an index the
    // search is still letting go of: opened for reading only, it is marked clean
    // already) ends with the process. Where the destructors run, the search's
    // last work ends first.
    if (exitsThroughTeardown()) SearchManager::stopAllSearches(platform::Seconds(60));
    keepForTheExit(manager);
    keepForTheExit(parsed);
    return unrecognised ? kExitUnrecognisedWords : incomplete ? kExitIncomplete : kExitSuccess;
}

}  // namespace

int runSearch(const DriverOptions& options) { return endProcess(searchAndReport(options)); }

}  // namespace quorvel::tools
