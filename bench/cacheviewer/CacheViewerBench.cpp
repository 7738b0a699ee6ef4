// The Cache Viewer on the 100,000-document index of the contentindex benchmark:
// from show() until the names are listed, switching to the words until they are
// listed, one "includes" filter until its result is listed, with the peak
// memory of the process; beside plain LMDB cursor scans of the same groups ("F"
// and "W") in the same file, in the same run. Runs under the offscreen platform.

#include "Corvix/contentindex/ContentIndexManager.h"
#include "Corvix/databaseviewer/CacheViewerWindow.h"
#include "bench/contentindex/HundredThousandDocuments.h"
#include "platform/foundation/MainRunLoop.h"
#include "platform/foundation/UserDefaults.h"

#include <QApplication>
#include <QLineEdit>
#include <QTreeView>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Runs the event loop and the main queue until `done`.
void runUntil(const std::function<bool()>& done) {
    while (!done()) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        platform::MainRunLoop::shared().runPending();
    }
}

volatile std::size_t bytesTouched = 0;

long peakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Every record of a group through a plain cursor: keys and values touched, count answered.
std::size_t plainScan(const std::filesystem::path& file, char group) {
    MDB_env* environment = nullptr;
    benchindex::check(mdb_env_create(&environment), "mdb_env_create");
    benchindex::check(mdb_env_set_maxdbs(environment, 32), "mdb_env_set_maxdbs");
    benchindex::check(mdb_env_set_mapsize(environment, 0x1FFFFFFFE), "mdb_env_set_mapsize");
    benchindex::check(mdb_env_open(environment, file.c_str(), MDB_NOSUBDIR | MDB_NOLOCK | MDB_RDONLY, 0600), "mdb_env_open");
    MDB_txn* transaction = nullptr;
    benchindex::check(mdb_txn_begin(environment, nullptr, MDB_RDONLY, &transaction), "mdb_txn_begin");
    MDB_dbi database = 0;
    benchindex::check(mdb_dbi_open(transaction, "SimpleLMDB", 0, &database), "mdb_dbi_open");
    MDB_cursor* cursor = nullptr;
    benchindex::check(mdb_cursor_open(transaction, database, &cursor), "mdb_cursor_open");
    MDB_val key{1, &group};
    MDB_val value{};
    std::size_t count = 0;
    std::size_t bytes = 0;
    for (int result = mdb_cursor_get(cursor, &key, &value, MDB_SET_RANGE);
         result == 0 && key.mv_size > 0 && static_cast<const char*>(key.mv_data)[0] == group;
         result = mdb_cursor_get(cursor, &key, &value, MDB_NEXT)) {
        ++count;
        bytes += key.mv_size + value.mv_size;
    }
    mdb_cursor_close(cursor);
    mdb_txn_abort(transaction);
    mdb_env_close(environment);
    bytesTouched = bytesTouched + bytes;  // kept, so that the reads are not optimised away
    return count;
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const auto folder = std::filesystem::temp_directory_path() / ("cacheviewer-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
    QApplication application(argc, argv);

    const auto file = folder / "data" / "Bench.qvcache";
    std::filesystem::create_directories(file.parent_path());
    std::vector<std::string> vocabulary;
    for (int rank = 0; rank < benchindex::kVocabulary; ++rank) vocabulary.push_back(benchindex::wordForRank(rank));
    std::vector<std::string> randomWords;
    {
        corvix::ContentIndex builder(file, platform::URL::fileURL(folder.string(), true), "Bench");
        benchindex::buildIndex(builder, vocabulary, randomWords);
        builder.close();
    }
    const long afterBuild = peakKilobytes();

    auto index = std::make_shared<corvix::ContentIndex>(file, platform::URL::fileURL(folder.string(), true), "Bench");
    corvix::ContentIndexManager::shared().add(index);

    auto start = Clock::now();
    corvix::CacheViewerWindow::show();
    auto* window = corvix::CacheViewerWindow::shared();
    runUntil([&] { return !window->isLoading() && window->entryList()->model()->rowCount() > 0; });
    const double namesShown = millisecondsSince(start);
    const auto names = window->shownModel().entries().size();

    start = Clock::now();
    window->setDisplayKind(corvix::CacheViewerWindow::DisplayKind::words);
    runUntil([&] { return !window->isLoading() && window->entryList()->model()->rowCount() > 0; });
    const double wordsShown = millisecondsSince(start);
    const auto words = window->shownModel().entries().size();

    start = Clock::now();
    window->setSearchMode(corvix::CacheViewerSearchMode::includes);
    window->filterField()->setText("ab");
    window->commitSearchText();
    // The filter runs in the background and publishes once: until its result is listed.
    runUntil([&] { return window->shownModel().filteredEntries().size() != words; });
    const double filtered = millisecondsSince(start);
    const auto matching = window->shownModel().filteredEntries().size();
    const long peak = peakKilobytes();

    start = Clock::now();
    const auto plainNames = plainScan(file, 'F');
    const double plainF = millisecondsSince(start);
    start = Clock::now();
    const auto plainWords = plainScan(file, 'W');
    const double plainW = millisecondsSince(start);

    std::printf("viewer: names shown %.1f ms (%zu distinct names), words shown %.1f ms (%zu words), "
                "includes \"ab\" %.1f ms (%zu words)\n",
                namesShown, names, wordsShown, words, filtered, matching);
    std::printf("plain LMDB scans: group F %.1f ms (%zu records), group W %.1f ms (%zu records)\n", plainF, plainNames,
                plainW, plainWords);
    std::printf("peak memory: %.1f MB after building the index, %.1f MB with the viewer\n", afterBuild / 1024.0,
                peak / 1024.0);
    window->close();
    QApplication::processEvents();
    platform::UserDefaults::synchronizeStandard();  // before its folder goes
    std::filesystem::remove_all(folder);
    return 0;
}
