// How fast a window's result set takes in a large search and re-sorts it:
// 100,000 rows merged in batches of 1,000 (each batch merged, the whole set
// re-sorted and published, as the search window feeds the model), then the
// whole set sorted by name and by modification date. The reference is a plain
// std::stable_sort of the same names by byte order in the same run: the floor
// for any comparison sort of these texts.

#include "bench/results/HomeFolderResults.h"
#include "Corvix/results/UINode.h"
#include "Corvix/results/UINodeModel.h"
#include "platform/foundation/MainRunLoop.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace corvix;

constexpr int kRows = 100'000;
constexpr int kLargeRows = 1'000'000;
constexpr int kBatch = 1'000;

const std::vector<SearchResult>& results() {
    static const std::vector<SearchResult> made = benchmarks::homeFolderResults(kRows);
    return made;
}

std::vector<UINodePtr> makeNodes() {
    std::vector<UINodePtr> nodes;
    nodes.reserve(results().size());
    for (const auto& result : results()) nodes.push_back(UINode::make(result, nullptr));
    return nodes;
}

class CountingView : public UINodeModelDelegate {
public:
    void displayChanged() override { ++changes; }
    void reloadNode(const UINodePtr&) override {}
    int changes = 0;
};

void makeRows(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(makeNodes());
    state.counters["rows"] = kRows;
}
BENCHMARK(makeRows)->Unit(benchmark::kMillisecond);

// The batches of 1,000 from the first submission until the whole sorted set is
// on the main thread; with `eachShown`, each batch is shown before the next is
// submitted (a search slower than the model): every batch publishes the list.
// The rows are new in every iteration (made outside the timing), so that each
// row's collation key is made inside it, as in a search.
std::vector<UINodePtr> makeNodes(int rows) {
    if (rows == kRows) return makeNodes();
    std::vector<UINodePtr> nodes;
    nodes.reserve(static_cast<std::size_t>(rows));
    for (auto& result : benchmarks::homeFolderResults(rows)) nodes.push_back(UINode::make(std::move(result), nullptr));
    return nodes;
}

void mergeBatches(benchmark::State& state, bool eachShown) {
    const int rows = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto nodes = makeNodes(rows);
        auto model = UINodeModel::make();
        auto view = std::make_shared<CountingView>();
        model->addDelegate(view);
        state.ResumeTiming();
        for (int start = 0; start < rows; start += kBatch) {
            const int before = view->changes;
            model->addMoreNodes(std::vector<UINodePtr>(nodes.begin() + start, nodes.begin() + start + kBatch));
            if (eachShown) {
                platform::MainRunLoop::shared().runUntil([&] { return view->changes > before; }, platform::Seconds(600));
            }
        }
        platform::MainRunLoop::shared().runUntil(
            [&] { return model->displayCount() == static_cast<std::size_t>(rows); }, platform::Seconds(600));
        state.PauseTiming();
        if (model->displayCount() != static_cast<std::size_t>(rows)) state.SkipWithError("rows missing");
        model.reset();
        nodes.clear();
        state.ResumeTiming();
    }
    state.counters["batches"] = rows / kBatch;
}
void mergeInBatches(benchmark::State& state) { mergeBatches(state, false); }
void mergeEachBatchShown(benchmark::State& state) { mergeBatches(state, true); }
BENCHMARK(mergeInBatches)->Arg(kRows)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(mergeEachBatchShown)->Arg(kRows)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(mergeInBatches)->Arg(kLargeRows)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(mergeEachBatchShown)->Arg(kLargeRows)->Iterations(1)->Unit(benchmark::kMillisecond);

// The last batch alone: 1,000 rows into a set of 99,000, until its sorted set
// is on the main thread. (The rows are removed again outside the timing.)
void mergeLastBatch(benchmark::State& state) {
    const auto nodes = makeNodes();
    auto model = UINodeModel::make();
    auto view = std::make_shared<CountingView>();
    model->addDelegate(view);
    model->addMoreNodes(std::vector<UINodePtr>(nodes.begin(), nodes.end() - kBatch));
    platform::MainRunLoop::shared().runUntil([&] { return view->changes == 1; }, platform::Seconds(600));
    const std::vector<UINodePtr> last(nodes.end() - kBatch, nodes.end());
    for (auto _ : state) {
        const int before = view->changes;
        model->addMoreNodes(last);
        platform::MainRunLoop::shared().runUntil([&] { return view->changes > before; }, platform::Seconds(600));
        state.PauseTiming();
        model->removeNodes(last);
        platform::MainRunLoop::shared().runUntil([&] { return view->changes > before + 1; }, platform::Seconds(600));
        state.ResumeTiming();
    }
}
BENCHMARK(mergeLastBatch)->Unit(benchmark::kMillisecond);

// A sort of rows sorted before: their name keys are made already.
void sortWhole(benchmark::State& state, Column column) {
    const auto nodes = makeNodes();
    UINode::sortNodes(nodes, Column::name, false, nullptr);
    for (auto _ : state) benchmark::DoNotOptimize(UINode::sortNodes(nodes, column, false, nullptr));
    state.counters["rows"] = kRows;
}
void sortByName(benchmark::State& state) { sortWhole(state, Column::name); }
void sortByDate(benchmark::State& state) { sortWhole(state, Column::modDate); }
BENCHMARK(sortByName)->Unit(benchmark::kMillisecond);
BENCHMARK(sortByDate)->Unit(benchmark::kMillisecond);

// The first sort of new rows: each row's name key is made (ICU collation).
void sortByNameFirstTime(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        const auto nodes = makeNodes();
        state.ResumeTiming();
        benchmark::DoNotOptimize(UINode::sortNodes(nodes, Column::name, false, nullptr));
    }
}
BENCHMARK(sortByNameFirstTime)->Unit(benchmark::kMillisecond);

// The model's own re-sort after a click on a column header: sorted on the
// content queue, published on the main thread. Each click reverses the order
// (the model keeps an order that is current instead of sorting it again).
void resortModel(benchmark::State& state, Column column) {
    const auto nodes = makeNodes();
    auto model = UINodeModel::make();
    auto view = std::make_shared<CountingView>();
    model->addDelegate(view);
    model->showResults(nodes, nullptr);
    platform::MainRunLoop::shared().runUntil([&] { return view->changes == 1; }, platform::Seconds(600));
    for (auto _ : state) {
        const int before = view->changes;
        model->setCurrentColumnReversed(!model->currentColumnReversed());
        model->setCurrentColumn(column);
        platform::MainRunLoop::shared().runUntil([&] { return view->changes > before; }, platform::Seconds(600));
    }
}
void resortModelByName(benchmark::State& state) { resortModel(state, Column::name); }
void resortModelByDate(benchmark::State& state) { resortModel(state, Column::modDate); }
BENCHMARK(resortModelByName)->Unit(benchmark::kMillisecond);
BENCHMARK(resortModelByDate)->Unit(benchmark::kMillisecond);

// Reference: std::stable_sort of the same rows' names as std::string, by byte
// order: the floor for any comparison sort of these texts.
void referenceByteOrderSort(benchmark::State& state) {
    std::vector<std::string> names;
    if (state.range(0) == kRows) {
        for (const auto& result : results()) names.push_back(result.url.lastPathComponent());
    } else {
        for (const auto& result : benchmarks::homeFolderResults(static_cast<int>(state.range(0)))) {
            names.push_back(result.url.lastPathComponent());
        }
    }
    benchmarks::sortNamesByByteOrder(state, names);
}
BENCHMARK(referenceByteOrderSort)->Arg(kRows)->Arg(kLargeRows)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    platform::MainRunLoop::adoptCurrentThreadAsMain();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
