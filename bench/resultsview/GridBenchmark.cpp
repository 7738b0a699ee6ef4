// How the icon grid copes with 100,000 results: showing them (the model's
// rows published to the grid), scrolling one page (the cells on screen drawn
// and reported to the model) and moving the size slider (cells laid out again
// and drawn). Beside it, in the same run, the result list scrolling one page
// over the same rows, on the same offscreen Qt platform at the same size.

#include "bench/UiBenchmarkMain.h"
#include "bench/resultsview/ShownRows.h"
#include "Corvix/core/PreferenceKeys.h"
#include "Corvix/results/UINode.h"
#include "Corvix/results/UINodeModel.h"
#include "Corvix/results/views/ResultsCollectionVC.h"
#include "Corvix/results/views/ResultsCollectionView.h"
#include "Corvix/results/views/ResultsItemModel.h"
#include "Corvix/results/views/ResultsOutlineView.h"
#include "Corvix/results/views/ResultsOutlineViewVC.h"
#include "platform/foundation/MainRunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/MainRunLoopDriver.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QScrollBar>
#include <QSlider>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>
#include <functional>

namespace {

using namespace corvix;

constexpr int kRows = benchmarks::kShownRows;
using benchmarks::pumpUntil;

struct ShownViews {
    ShownViews() : model(UINodeModel::make()) {
        grid.resize(1200, 800);
        list.resize(1200, 800);
        grid.setModel(model);
        list.setModel(model);
        grid.show();
        list.show();
        model->showResults(benchmarks::makeShownRows(), nullptr);
        pumpUntil([&] { return grid.numberOfItems() == kRows && list.itemModel().rowCount() == kRows; });
    }
    std::shared_ptr<UINodeModel> model;
    ResultsCollectionVC grid;
    ResultsOutlineViewVC list;
};

ShownViews& shown() {
    static ShownViews* views = new ShownViews();
    return *views;
}

// The grid takes the model's rows again (a published batch of a search).
void gridShowsAllResults(benchmark::State& state) {
    auto& views = shown();
    for (auto _ : state) {
        views.grid.displayChanged();
        views.grid.resultsCollectionView()->viewport()->repaint();
    }
    state.counters["rows"] = kRows;
}
BENCHMARK(gridShowsAllResults)->Unit(benchmark::kMicrosecond);

// One page down: the cells on screen drawn and reported to the model.
void gridScrollOnePage(benchmark::State& state) {
    auto& views = shown();
    auto* view = views.grid.resultsCollectionView();
    auto* bar = view->verticalScrollBar();
    int drawn = 0;
    for (auto _ : state) {
        const int next = bar->value() + bar->pageStep();
        bar->setValue(next > bar->maximum() / 2 ? 0 : next);
        view->viewport()->repaint();
        drawn = int(view->itemsPaintedLastTime().size());
        std::vector<UINodePtr> visible;
        for (const int item : view->indexPathsForVisibleItems()) visible.push_back(views.grid.nodeAt(item));
        views.model->nodesBecameVisible(std::move(visible), UINodeVisualState::icons);
    }
    state.counters["cells drawn"] = drawn;
}
BENCHMARK(gridScrollOnePage)->Unit(benchmark::kMicrosecond);

// The slider moves: cells of another size laid out and drawn.
void gridSliderChange(benchmark::State& state) {
    auto& views = shown();
    bool small = false;
    for (auto _ : state) {
        small = !small;
        views.grid.sizeSlider()->setValue(small ? 160 : 290);
        views.grid.resultsCollectionView()->viewport()->repaint();
    }
}
BENCHMARK(gridSliderChange)->Unit(benchmark::kMicrosecond);

// Beside it: the list scrolling 40 rows down and reporting the rows on screen.
void listScrollOnePage(benchmark::State& state) {
    auto& views = shown();
    auto* view = views.list.resultsOutlineView();
    int row = 0;
    for (auto _ : state) {
        row = (row + 40) % (kRows - 100);
        view->scrollTo(views.list.itemModel().index(row, 0), QAbstractItemView::PositionAtTop);
        view->viewport()->repaint();
        views.list.loadIconsForResultsController();
    }
}
BENCHMARK(listScrollOnePage)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The slider writes its setting: into a settings folder of the run's own,
    // never the user's, so every run starts from the registered size.
    char settings[] = "/tmp/bench-resultsgrid-XXXXXX";
    if (::mkdtemp(settings) == nullptr) return 1;
    setenv("XDG_CONFIG_HOME", settings, 1);
    corvix::Preferences::startup();
    const int status = benchmarks::runUiBenchmarks(argc, argv);
    platform::UserDefaults::synchronizeStandard();  // before its folder goes
    std::filesystem::remove_all(settings);
    return status;
}
