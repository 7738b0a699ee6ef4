// How long the result list takes to show a re-sorted set of 100,000 rows: a
// click on a column header sorts the window's result model on its content
// queue, publishes the sorted rows on the main thread and the list takes them
// (its item model reset, the selection carried over, the visible rows
// reported). Timed from the click until the list shows the new order, on the
// offscreen Qt platform with the list on screen. The reference is a plain
// std::stable_sort of the same names by byte order in the same run.

#include "bench/UiBenchmarkMain.h"
#include "bench/resultsview/ShownRows.h"
#include "Corvix/results/UINode.h"
#include "Corvix/results/UINodeModel.h"
#include "Corvix/results/views/ResultColumns.h"
#include "Corvix/results/views/ResultsItemModel.h"
#include "Corvix/results/views/ResultsOutlineView.h"
#include "Corvix/results/views/ResultsOutlineViewVC.h"
#include "platform/foundation/MainRunLoop.h"
#include "platform/ui/MainRunLoopDriver.h"

#include <QAbstractEventDispatcher>
#include <QApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace corvix;

constexpr int kRows = benchmarks::kShownRows;
using benchmarks::pumpUntil;

std::vector<UINodePtr> makeNodes() { return benchmarks::makeShownRows(); }

struct ShownList {
    ShownList() : model(UINodeModel::make()) {
        list.resize(1200, 800);
        list.setModel(model);
        list.show();
        QObject::connect(&list.itemModel(), &QAbstractItemModel::modelReset, [this] { ++resets; });
        model->showResults(makeNodes(), nullptr);
        pumpUntil([&] { return list.itemModel().rowCount() == kRows; });
        // A few selected rows to carry over, as a user's selection would be.
        auto* view = list.resultsOutlineView();
        for (int row : {3, 500, 77'000}) {
            view->selectionModel()->select(list.itemModel().index(row, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }
    std::shared_ptr<UINodeModel> model;
    ResultsOutlineViewVC list;
    int resets = 0;
};

ShownList& shownList() {
    static ShownList* shown = new ShownList();
    return *shown;
}

// A header click until the list shows the sorted rows.
void sortAndRepublish(benchmark::State& state, Column column) {
    auto& shown = shownList();
    for (auto _ : state) {
        const int before = shown.resets;
        shown.list.headerClicked(listColumnIndex(column));
        pumpUntil([&] { return shown.resets > before; });
        if (shown.list.itemModel().rowCount() != kRows) state.SkipWithError("rows missing");
        if (shown.list.allSelectedNodes().size() != 3) state.SkipWithError("selection lost");
    }
    state.counters["rows"] = kRows;
}
void sortByNameAndRepublish(benchmark::State& state) { sortAndRepublish(state, Column::name); }
void sortBySizeAndRepublish(benchmark::State& state) { sortAndRepublish(state, Column::size); }
void sortByDateAndRepublish(benchmark::State& state) { sortAndRepublish(state, Column::modDate); }
BENCHMARK(sortByNameAndRepublish)->Unit(benchmark::kMillisecond);
BENCHMARK(sortBySizeAndRepublish)->Unit(benchmark::kMillisecond);
BENCHMARK(sortByDateAndRepublish)->Unit(benchmark::kMillisecond);

// The list's part alone: the model's rows shown again (reset, selection, report).
void republishOnly(benchmark::State& state) {
    auto& shown = shownList();
    for (auto _ : state) {
        shown.list.displayChanged();
        platform::MainRunLoop::shared().runPending();  // the queued visible-rows report
    }
    state.counters["rows"] = kRows;
}
BENCHMARK(republishOnly)->Unit(benchmark::kMillisecond);

// Scrolling: one page down and the visible rows reported.
void scrollOnePage(benchmark::State& state) {
    auto& shown = shownList();
    auto* view = shown.list.resultsOutlineView();
    int row = 0;
    for (auto _ : state) {
        row = (row + 40) % (kRows - 100);
        view->scrollTo(shown.list.itemModel().index(row, 0), QAbstractItemView::PositionAtTop);
        shown.list.loadIconsForResultsController();
    }
}
BENCHMARK(scrollOnePage)->Unit(benchmark::kMicrosecond);

// Reference: the names alone, sorted by byte order.
void referenceByteOrderSort(benchmark::State& state) {
    std::vector<std::string> names;
    for (const auto& node : shownList().model->displayItems()) names.push_back(node->fileURL().lastPathComponent());
    benchmarks::sortNamesByByteOrder(state, names);
}
BENCHMARK(referenceByteOrderSort)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return benchmarks::runUiBenchmarks(argc, argv); }
