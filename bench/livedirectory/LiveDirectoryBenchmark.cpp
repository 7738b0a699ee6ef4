// One keystroke in a search window's live listing of a typed path, in a folder
// of 100,000 entries: the text read as a path, the folder listed, sorted in
// the standard order of file names and matched against the typed fragment,
// and a row made for every entry the window will show; that is the work the
// keystroke does before the list takes the rows. Beside it, in the same run,
// the floor for any such listing: a plain listing of the folder (readdir
// through std::filesystem) sorted with an ICU collator in the same order.
//
// The folder is made once under $TMPDIR (or /tmp) and removed at the end; the
// page cache is warm after the first iteration, as it is while the user types.

#include "Corvix/querywindow/LiveDirectory.h"
#include "Corvix/results/SortCollation.h"
#include "Corvix/results/UINode.h"

#include <unicode/coll.h>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using corvix::LiveDirectory;

constexpr int kEntries = 100'000;

// 100,000 names of the kinds a large folder holds: numbered photos and
// scans, words in both letter cases, one in ten a folder.
struct BigFolder {
    BigFolder() {
        const char* base = std::getenv("TMPDIR");
        path = fs::path(base && *base ? base : "/tmp") / ("quorvel-bench-live-" + std::to_string(::getpid()));
        fs::create_directories(path);
        static const char* const kWords[] = {"Invoice", "photo", "Scan", "report", "Letter", "notes", "Budget", "draft"};
        std::mt19937 random(7);
        for (int i = 0; i < kEntries; ++i) {
            const std::string name = std::string(kWords[random() % 8]) + "-" + std::to_string(i) + (i % 10 ? ".txt" : "");
            const fs::path entry = path / name;
            if (i % 10 == 0) {
                fs::create_directory(entry);
            } else {
                const int fd = ::open(entry.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
                if (fd >= 0) ::close(fd);
            }
        }
    }
    ~BigFolder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    fs::path path;
};

BigFolder& bigFolder() {
    static BigFolder folder;
    return folder;
}

// No volumes: the listing of the one folder is measured, not the mount table.
LiveDirectory& liveDirectory() {
    static LiveDirectory live([] { return std::vector<corvix::LiveVolume>{}; });
    return live;
}

// What the window does with the result: a row for each entry it lists.
std::size_t makeRows(const LiveDirectory::Result& result) {
    std::vector<corvix::UINodePtr> rows;
    if (result.displayItems.empty()) {
        rows = corvix::UINode::nodesForContentsOfFolder(*result.lastValid, false, result.displayWordsToHighlight);
    } else {
        rows.reserve(result.displayItems.size());
        for (const auto& item : result.displayItems) {
            rows.push_back(corvix::UINode::make(item, nullptr, nullptr, false, result.displayWordsToHighlight));
        }
    }
    return rows.size();
}

void keystroke(benchmark::State& state, const std::string& typedAfterFolder, bool withRows) {
    const std::string text = bigFolder().path.string() + typedAfterFolder;
    std::size_t listed = 0;
    for (auto _ : state) {
        const auto result = liveDirectory().process(text, false);
        if (!result) {
            state.SkipWithError("nothing matched");
            return;
        }
        listed = result->displayItems.empty() ? kEntries : result->displayItems.size();
        if (withRows) benchmark::DoNotOptimize(makeRows(*result));
        benchmark::DoNotOptimize(result->suggestion);
    }
    state.counters["listed"] = double(listed);
}

// "/…/big/Invoice-12": matched against every entry; a few hundred match.
void keystrokeFewMatches(benchmark::State& state) { keystroke(state, "/Invoice-12", false); }
BENCHMARK(keystrokeFewMatches)->Unit(benchmark::kMillisecond);
void keystrokeFewMatchesWithRows(benchmark::State& state) { keystroke(state, "/Invoice-12", true); }
BENCHMARK(keystrokeFewMatchesWithRows)->Unit(benchmark::kMillisecond);

// "/…/big/p": an eighth of the folder begins with it, most entries hold it.
void keystrokeManyMatches(benchmark::State& state) { keystroke(state, "/p", false); }
BENCHMARK(keystrokeManyMatches)->Unit(benchmark::kMillisecond);
void keystrokeManyMatchesWithRows(benchmark::State& state) { keystroke(state, "/p", true); }
BENCHMARK(keystrokeManyMatchesWithRows)->Unit(benchmark::kMillisecond);

// "/…/big/": the folder itself; the whole folder becomes rows.
void keystrokeWholeFolderWithRows(benchmark::State& state) { keystroke(state, "/", true); }
BENCHMARK(keystrokeWholeFolderWithRows)->Unit(benchmark::kMillisecond);

// Reference: the entries' names listed and sorted with an ICU collator in the
// standard order of file names (numeric runs by value, letter case ignored).
void referencePlainListingAndCollatorSort(benchmark::State& state) {
    const fs::path folder = bigFolder().path;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(corvix::collationLocale(), status));
    if (U_FAILURE(status)) {
        state.SkipWithError("no collator");
        return;
    }
    collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    collator->setStrength(icu::Collator::SECONDARY);
    std::size_t listed = 0;
    for (auto _ : state) {
        std::vector<std::pair<std::string, std::string>> entries;  // sort key, name
        for (const auto& entry : fs::directory_iterator(folder)) {
            std::string name = entry.path().filename().string();
            const icu::UnicodeString text = icu::UnicodeString::fromUTF8(name);
            std::string key(std::size_t(collator->getSortKey(text, nullptr, 0)), '\0');
            collator->getSortKey(text, reinterpret_cast<uint8_t*>(key.data()), int32_t(key.size()));
            entries.emplace_back(std::move(key), std::move(name));
        }
        std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        listed = entries.size();
        benchmark::DoNotOptimize(entries.data());
    }
    state.counters["listed"] = double(listed);
}
BENCHMARK(referencePlainListingAndCollatorSort)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
