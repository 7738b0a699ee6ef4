// What a window's result rows cost in memory, and how long a page of them takes
// to scroll: N search results (1,000,000 unless a number is given) of the same
// home-folder names as the other result benchmarks are made into rows in
// hand-overs of 100,000, handed to a window's result model (sorted by name) and
// shown by a result list of 1200 × 800 pixels on the offscreen Qt platform.
// Each stage prints the bytes the heap holds in addition (glibc's mallinfo2:
// allocated plus mapped) per row, beside the rows' own data: the bytes of their
// paths (folder and name), and the process's resident size and peak so far.
// The whole-process resident size and its peak are printed at the end, then
// the median time of scrolling one page (40 rows) down with the list painted.
//
//   bench_rowmemory [ROWS]

#include "bench/ProcessMemory.h"
#include "bench/results/HomeFolderResults.h"
#include "bench/resultsview/ShownRows.h"
#include "Corvix/results/NodeSortKeys.h"
#include "Corvix/results/UINode.h"
#include "Corvix/results/UINodeModel.h"
#include "Corvix/results/views/ResultsItemModel.h"
#include "Corvix/results/views/ResultsOutlineView.h"
#include "Corvix/results/views/ResultsOutlineViewVC.h"
#include "platform/foundation/MainRunLoop.h"
#include "platform/ui/MainRunLoopDriver.h"

#include <QApplication>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace corvix;

double heapBytes() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd);
}

using quorvel::bench::residentMegabytes;

// Runs the events and the main queue for `seconds`, so that work still on its
// way (hand-overs, re-sorts) ends before a stage is measured.
void settle(int seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    benchmarks::pumpUntil([&] { return std::chrono::steady_clock::now() > until; });
}

struct Stage {
    double before = heapBytes();
    void report(const char* what, std::size_t rows) {
        const double now = heapBytes();
        const auto [resident, peak] = residentMegabytes();
        std::printf("%-46s %10.0f B/row %9.1f MB   (resident %.0f MB, peak %.0f MB)\n", what,
                    (now - before) / static_cast<double>(rows), (now - before) / 1e6, resident, peak);
        before = now;
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 1'000'000;
    if (rows < 1000) {
        std::fprintf(stderr, "usage: bench_rowmemory [ROWS of at least 1000]\n");
        return 2;
    }
    platform::MainRunLoop::adoptCurrentThreadAsMain();
    QApplication application(argc, argv);
    platform::MainRunLoopDriver driver;

    auto model = UINodeModel::make();
    ResultsOutlineViewVC list;
    list.resize(1200, 800);
    list.show();
    benchmarks::pumpUntil([] { return true; });
    const auto [startResident, startPeak] = residentMegabytes();
    (void)startPeak;

    std::printf("sizeof: UINode %zu, Changable %zu, SearchResult %zu, URL %zu, NodeSortKey %zu\n", sizeof(UINode),
                sizeof(UINode::Changable), sizeof(SearchResult), sizeof(platform::URL), sizeof(NodeSortKey));

    // The results come in hand-overs, as a search delivers them to the window
    // (about 100,000 at a time at 200,000 results a second, flushed twice a
    // second); each hand-over is made into rows and then let go of.
    constexpr int kHandOver = 100'000;
    Stage stage;
    benchmarks::HomeFolderResultStream stream;
    std::vector<UINodePtr> nodes;
    nodes.reserve(static_cast<std::size_t>(rows));
    std::size_t ownBytes = 0;
    std::size_t urlKeyBytes = 0;
    double resultBytes = 0;
    double making = 0;
    for (int taken = 0; taken < rows; taken += kHandOver) {
        const double before = heapBytes();
        auto results = stream.take(std::min(kHandOver, rows - taken));
        resultBytes += heapBytes() - before;
        for (const auto& result : results) {
            ownBytes += result.url.rawPath().size();
            urlKeyBytes += result.url.absoluteString().size();
        }
        const auto makingStarted = std::chrono::steady_clock::now();
        for (auto& result : results) nodes.push_back(UINode::make(std::move(result), nullptr));
        making += std::chrono::duration<double>(std::chrono::steady_clock::now() - makingStarted).count();
    }
    std::printf("%-46s %10.0f B/row %9.1f MB\n", "rows' own data (bytes of their paths)",
                static_cast<double>(ownBytes) / rows, static_cast<double>(ownBytes) / 1e6);
    std::printf("%-46s %10.0f B/row %9.1f MB\n", "search results as delivered (each hand-over)",
                resultBytes / rows, resultBytes / 1e6);
    stage.report("rows made (the results handed over)", static_cast<std::size_t>(rows));
    std::printf("  making them took %.0f ns a row; the model's URL keys average %.0f bytes\n",
                making * 1e9 / rows, static_cast<double>(urlKeyBytes) / rows);

    std::size_t keyBytes = 0;
    for (const auto& node : nodes) keyBytes += node->nameSortKey().bytes().size();
    stage.report("the rows' name sort keys (kept by each row)", static_cast<std::size_t>(rows));
    std::printf("  the keys average %.0f bytes\n", static_cast<double>(keyBytes) / rows);

    bool held = false;
    model->showResults(std::move(nodes), [&] { held = true; });
    benchmarks::pumpUntil([&] { return held; });
    settle(2);  // the model's hand-over to the main queue ends
    stage.report("held and sorted by name by the result model", static_cast<std::size_t>(rows));

    list.setModel(model);
    // The list holds every row; its tree is given them a step at a time.
    benchmarks::pumpUntil([&] { return list.itemModel().rows().size() == static_cast<std::size_t>(rows); });
    settle(2);
    stage.report("shown in the list", static_cast<std::size_t>(rows));

    auto* view = list.resultsOutlineView();
    std::vector<double> times;
    int row = 0;
    for (int i = 0; i < 200; ++i) {
        row = (row + 40) % (rows - 100);
        const auto start = std::chrono::steady_clock::now();
        view->scrollTo(list.itemModel().index(row, 0), QAbstractItemView::PositionAtTop);
        list.loadIconsForResultsController();
        view->viewport()->repaint();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    // The checks the scrolled rows asked for load their details meanwhile, and
    // the model re-sorts what they changed: three seconds for them to settle.
    settle(3);
    stage.report("after scrolling 200 pages", static_cast<std::size_t>(rows));
    std::nth_element(times.begin(), times.begin() + 100, times.end());
    const double median = times[100];
    const auto [resident, peak] = residentMegabytes();
    std::printf("resident: %.0f MB at start, %.0f MB with the rows (%.0f B/row), peak %.0f MB\n", startResident,
                resident, (resident - startResident) * 1e6 / rows, peak);
    std::printf("scroll one page and paint: median %.2f ms\n", median);
    return 0;
}
