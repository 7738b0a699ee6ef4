// What the search manager's filters cost per found item: one engine hands over
// generated results in batches of 1,000 and the manager de-duplicates, expands,
// classifies, tests the location, the ignore list and the query's name test,
// and delivers them on the main thread. The reference is the name test and the
// CRC-64 key alone over the same paths, in a plain loop: the work no pipeline
// can avoid.

#include "Corvix/Language/QueryContainer.h"
#include "Corvix/core/FSUtilities.h"
#include "Corvix/core/Hashes.h"
#include "Corvix/search/SearchLocation.h"
#include "Corvix/search/SearchManager.h"
#include "platform/foundation/Allocator.h"
#include "platform/foundation/MainRunLoop.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace corvix;

constexpr int kItems = 100000;
constexpr int kBatch = 1000;
const char* const kRoot = "/bench-home/me";

// Paths below the root, one in ten named after the query word, in 1,000 folders.
const std::vector<std::string>& paths() {
    static const std::vector<std::string> list = [] {
        std::vector<std::string> made;
        made.reserve(kItems);
        for (int i = 0; i < kItems; ++i) {
            made.push_back(std::string(kRoot) + "/Projects/project-" + std::to_string(i % 1000) + "/src/" +
                           (i % 10 == 0 ? "report-" : "notes-") + std::to_string(i) + ".txt");
        }
        return made;
    }();
    return list;
}

// `realPaths`: the results say their paths are real, as the file-system walk's
// and the catalogue's do below a real folder, so the location test compares
// them as they stand instead of resolving their folders.
class BatchSource final : public SearchDataSource {
public:
    explicit BatchSource(bool realPaths = false) : realPaths_(realPaths) {}
    SearchResultSupplier type() const override { return SearchResultSupplier::fileSystem; }
    void search(const QueryContainer&, SearchDataSourceDelegate& handler) override {
        std::vector<SearchResult> batch;
        for (const auto& path : paths()) {
            batch.emplace_back(SearchResultSupplier::fileSystem, std::string("disk"), path, false, 100, 0, 0, 0, false, true);
            batch.back().pathIsReal = realPaths_;
            if (batch.size() == kBatch) handler.supplySearchResults(std::exchange(batch, {}), *this);
        }
        if (!batch.empty()) handler.supplySearchResults(std::move(batch), *this);
    }
    void searchShouldStop() override {}
    std::string debugDescription() const override { return "BatchSource"; }

private:
    const bool realPaths_;
};

// The same results as BatchSource with real paths, made before the search:
// it only hands over its batches, so that the time is the manager's alone and
// not also the engine's allocations beside the manager's threads.
class MadeAheadSource final : public SearchDataSource {
public:
    MadeAheadSource() {
        std::vector<SearchResult> batch;
        for (const auto& path : paths()) {
            batch.emplace_back(SearchResultSupplier::fileSystem, std::string("disk"), path, false, 100, 0, 0, 0, false, true);
            batch.back().pathIsReal = true;
            if (batch.size() == kBatch) batches_.push_back(std::exchange(batch, {}));
        }
        if (!batch.empty()) batches_.push_back(std::move(batch));
    }
    SearchResultSupplier type() const override { return SearchResultSupplier::fileSystem; }
    void search(const QueryContainer&, SearchDataSourceDelegate& handler) override {
        for (auto& batch : batches_) handler.supplySearchResults(std::move(batch), *this);
        batches_.clear();
    }
    void searchShouldStop() override {}
    std::string debugDescription() const override { return "MadeAheadSource"; }

private:
    std::vector<std::vector<SearchResult>> batches_;
};

class CountingOwner final : public SearchManagerDelegate {
public:
    void searchManagerIsBeginingSearches(const QueryContainer&) override {}
    void searchManagerFoundItems(std::vector<SearchResult> items, const QueryContainer&) override { delivered += items.size(); }
    void searchManagerHasFinishedAllSearches(const QueryContainer&) override { finished = true; }
    void searchManagerProgress(const SearchManagerProgress&) override {}
    void searchingInsideFile(const std::string&, bool, float) override {}
    void searchInvalidQuery() override {}
    std::size_t delivered = 0;
    bool finished = false;
};

QueryContainer benchQuery() {
    return QueryContainer("report", SearchLocation(std::vector<platform::URL>{platform::URL::fileURL(kRoot, true)}), false);
}

void filterThroughManager(benchmark::State& state, bool realPaths) {
    const auto query = benchQuery();
    std::size_t delivered = 0;
    for (auto _ : state) {
        auto owner = std::make_shared<CountingOwner>();
        auto manager = SearchManager::make(query, false, owner, {{}, {std::make_shared<BatchSource>(realPaths)}});
        manager->search();
        platform::MainRunLoop::shared().runUntil([&owner] { return owner->finished; }, platform::Seconds(600));
        delivered = owner->delivered;
    }
    state.SetItemsProcessed(state.iterations() * kItems);
    state.counters["delivered"] = static_cast<double>(delivered);
}
void BM_FilterThroughManager(benchmark::State& state) { filterThroughManager(state, false); }
BENCHMARK(BM_FilterThroughManager)->Unit(benchmark::kMillisecond)->UseRealTime();
// As the file-system walk delivers its finds: with real paths.
void BM_FilterRealPathsThroughManager(benchmark::State& state) { filterThroughManager(state, true); }
BENCHMARK(BM_FilterRealPathsThroughManager)->Unit(benchmark::kMillisecond)->UseRealTime();

// The manager alone: the engine's results are made before the clock runs.
void BM_FilterMadeAheadThroughManager(benchmark::State& state) {
    const auto query = benchQuery();
    std::size_t delivered = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto owner = std::make_shared<CountingOwner>();
        auto manager = SearchManager::make(query, false, owner, {{}, {std::make_shared<MadeAheadSource>()}});
        state.ResumeTiming();
        manager->search();
        platform::MainRunLoop::shared().runUntil([&owner] { return owner->finished; }, platform::Seconds(600));
        delivered = owner->delivered;
    }
    state.SetItemsProcessed(state.iterations() * kItems);
    state.counters["delivered"] = static_cast<double>(delivered);
}
BENCHMARK(BM_FilterMadeAheadThroughManager)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_NameTestAndKeyReference(benchmark::State& state) {
    const auto query = benchQuery();
    for (auto _ : state) {
        std::size_t matches = 0;
        for (const auto& path : paths()) {
            benchmark::DoNotOptimize(crc64(path));
            if (query.fsItemNameStringIncludesWordsFromQuery(lastPathComponent(path), false)) ++matches;
        }
        benchmark::DoNotOptimize(matches);
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_NameTestAndKeyReference)->Unit(benchmark::kMillisecond);

// What the engine side pays to make the results it hands over.
void BM_MakeResultsReference(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<SearchResult> batch;
        batch.reserve(kBatch);
        for (const auto& path : paths()) {
            batch.emplace_back(SearchResultSupplier::fileSystem, std::string("disk"), path, false, 100, 0, 0, 0, false, true);
            if (batch.size() == kBatch) batch.clear();
        }
        benchmark::DoNotOptimize(batch);
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_MakeResultsReference)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // As the programs that run searches set it up.
    platform::tuneAllocatorForSearches();
    platform::MainRunLoop::adoptCurrentThreadAsMain();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
