// How the search window keeps up with a search of a million results: a real
// window (its query field, search manager, result model, list and grid) on the
// offscreen Qt platform (or the X server QT_QPA_PLATFORM names), fed by an
// engine that hands over ROWS synthetic results at a steady pace through the
// program's own publish path. One run prints, for each size:
//
// - when the engine handed over its first results and when the list first
//   showed rows, and the rows shown at each half second while it runs;
// - the longest gap of a 10 ms timer on the main thread from Return until the
//   last row is shown (what typing, menus and scrolling would wait for);
// - the resident memory of the empty window, with every row shown, after the
//   grid was chosen, and a few seconds after a following search of 300 hits
//   replaced them;
// - how long the grid took from being chosen to drawing its first page;
// - how long a new query took from Return to its engine starting.
//
// There is no outside tool that shows result rows; the reference is the
// engine's own pace (when it handed over its first and last results).
//
//   bench_window_stream [ROWS ...]      (default: 1000000 2000000)
//   bench_window_stream --rate N        results a second (default 400000)
//   bench_window_stream --trace         also every stretch of main-thread work over 30 ms

#include "bench/ProcessMemory.h"
#include "Corvix/Language/QueryLanguageHooks.h"
#include "Corvix/core/PreferenceKeys.h"
#include "Corvix/querywindow/QueryTextFields.h"
#include "Corvix/querywindow/QueryWindowContentController.h"
#include "Corvix/querywindow/QueryWindowController.h"
#include "Corvix/querywindow/LocationPopupController.h"
#include "Corvix/querywindow/ResultsViews.h"
#include "Corvix/results/UINodeModel.h"
#include "Corvix/results/views/ResultsCollectionVC.h"
#include "Corvix/results/views/ResultsCollectionView.h"
#include "Corvix/results/views/ResultsItemModel.h"
#include "Corvix/results/views/ResultsOutlineView.h"
#include "Corvix/results/views/ResultsOutlineViewVC.h"
#include "Corvix/search/SearchDataSource.h"
#include "Corvix/search/SearchManager.h"
#include "platform/foundation/Allocator.h"
#include "platform/foundation/MainRunLoop.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/MainRunLoopDriver.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QLineEdit>
#include <QPaintEvent>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <time.h>
#include <vector>

namespace {

using namespace corvix;
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

using quorvel::bench::residentMegabytes;

// The folder the window searches: the results are inside it (the search
// drops results outside its location).
std::string searchedFolder;

// Results named like a home folder's files, each holding the query word, made
// in the engine's thread as it hands them over (a real engine's results do
// not exist before it finds them).
SearchResult syntheticResult(std::size_t index, std::mt19937& random) {
    static const std::array<const char*, 16> words = {"report", "IMG", "Invoice", "notes", "budget", "Scan",
                                                      "draft", "photo", "résumé", "Meeting", "backup", "song",
                                                      "Übersicht", "data", "chapter", "screenshot"};
    static const std::array<const char*, 8> extensions = {"pdf", "jpg", "txt", "docx", "png", "mp3", "csv", ""};
    char name[128];
    const char* extension = extensions[random() % extensions.size()];
    std::snprintf(name, sizeof name, "%s paced %u-%zu%s%s", words[random() % words.size()],
                  static_cast<unsigned>(random() % 5000), index, *extension ? "." : "", extension);
    SearchResult result;
    const bool folder = random() % 10 == 0;
    result.url = platform::URL::fileURL(searchedFolder + "/folder" + std::to_string(index % 400) + "/" + name, folder);
    result.isDirectory = folder;
    result.size = folder ? 0 : random() % 10'000'000;
    result.modDate = 1'400'000'000 + static_cast<std::int64_t>(random() % 315'000'000);
    result.creationDate = result.modDate;
    return result;
}

// An engine that hands over `rows` results at `rate` a second, in batches of
// 2,000, and notes when it started and when it handed over its first and last.
class PacedEngine final : public SearchDataSource {
public:
    PacedEngine(std::size_t rows, double rate) : rows_(rows), rate_(rate) {}
    SearchResultSupplier type() const override { return SearchResultSupplier::fileSystem; }
    void search(const QueryContainer&, SearchDataSourceDelegate& handler) override {
        started = Clock::now();
        startedFlag.store(true);
        std::mt19937 random(2024);
        constexpr std::size_t kBatch = 2000;
        for (std::size_t first = 0; first < rows_ && !stopped_.load(); first += kBatch) {
            const auto due = started + std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double>(static_cast<double>(first) / rate_));
            std::this_thread::sleep_until(due);
            std::vector<SearchResult> batch;
            const std::size_t last = std::min(rows_, first + kBatch);
            batch.reserve(last - first);
            for (std::size_t i = first; i < last; ++i) batch.push_back(syntheticResult(i, random));
            handler.supplySearchResults(std::move(batch), *this);
            if (first == 0) firstHandedOver = Clock::now();
            handedOver.store(last);
        }
        lastHandedOver = Clock::now();
    }
    void searchShouldStop() override { stopped_.store(true); }
    std::string debugDescription() const override { return "PacedEngine"; }

    std::atomic<bool> startedFlag{false};
    std::atomic<std::size_t> handedOver{0};
    Clock::time_point started{};
    Clock::time_point firstHandedOver{};
    Clock::time_point lastHandedOver{};

private:
    std::size_t rows_;
    double rate_;
    std::atomic<bool> stopped_{false};
};

// With --trace: every stretch of main-thread work over 30 ms (one Qt event,
// or one turn of the main queue), with its wall and processor time, so that
// a long gap can be told from a thread that waited for a lock or a core.
bool tracing = false;
double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}
template <typename Work>
auto traced(const char* what, const QObject* receiver, int eventType, Work&& work) {
    static int depth = 0;
    if (!tracing || depth > 0) return work();
    ++depth;
    const auto start = Clock::now();
    const double cpu = threadSeconds();
    auto result = work();
    --depth;
    const double wall = secondsSince(start);
    if (wall > 0.01) {
        std::printf("    [trace] %.3f %s %s type %d: %.0f ms wall, %.0f ms on the processor\n",
                    std::chrono::duration<double>(start.time_since_epoch()).count(), what,
                    receiver ? receiver->metaObject()->className() : "", eventType, wall * 1000,
                    (threadSeconds() - cpu) * 1000);
    }
    return result;
}

class TracingApplication final : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        if (tracing && event->type() == QEvent::Paint) return tracedPaint(receiver, event);
        return traced("event", receiver, static_cast<int>(event->type()),
                      [&] { return QApplication::notify(receiver, event); });
    }

private:
    // Each widget's paint over 1 ms, with the area it was asked to paint: the
    // widgets of one repaint are painted one after another, not nested.
    bool tracedPaint(QObject* receiver, QEvent* event) {
        const QRect area = static_cast<QPaintEvent*>(event)->rect();
        const auto start = Clock::now();
        const double cpu = threadSeconds();
        const bool result = QApplication::notify(receiver, event);
        const double wall = secondsSince(start);
        if (wall > 0.001) {
            std::printf("    [paint] %.3f %s %s %dx%d: %.1f ms wall, %.1f ms on the processor\n",
                        std::chrono::duration<double>(start.time_since_epoch()).count(),
                        receiver->metaObject()->className(), receiver->objectName().toUtf8().constData(),
                        area.width(), area.height(), wall * 1000, (threadSeconds() - cpu) * 1000);
        }
        return result;
    }
};

void pumpUntil(const std::function<bool()>& done, double timeoutSeconds = 600) {
    auto* dispatcher = QCoreApplication::instance()->eventDispatcher();
    const auto start = Clock::now();
    while (!done() && secondsSince(start) < timeoutSeconds) {
        dispatcher->processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        traced("main queue", nullptr, 0, [] { return platform::MainRunLoop::shared().runPending(); });
    }
}

void settle(double seconds) {
    const auto start = Clock::now();
    pumpUntil([&] { return secondsSince(start) > seconds; });
}

// A 10 ms timer on the main thread that keeps its longest gap.
struct GapWatch {
    GapWatch() {
        timer.setInterval(10);
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const auto now = Clock::now();
            const double gap = std::chrono::duration<double>(now - last).count();
            if (running && tracing && (gap > longest || gap > 0.02)) {
                std::printf("    [trace] %.3f %s ends: %.0f ms\n", std::chrono::duration<double>(now.time_since_epoch()).count(),
                            gap > longest ? "longest gap so far" : "a gap over 20 ms", gap * 1000);
            }
            if (running && gap > longest) longest = gap;
            last = now;
        });
        timer.start();
    }
    void restart() {
        longest = 0;
        last = Clock::now();
        running = true;
    }
    QTimer timer;
    Clock::time_point last = Clock::now();
    double longest = 0;
    bool running = false;
};

struct Window {
    std::shared_ptr<QueryWindowController> controller;
    QueryWindowContentController& content() { return *controller->windowContentController(); }
    ResultsOutlineViewVC& list() {
        return *dynamic_cast<ResultsOutlineViewVC*>(content().resultsOutlineViewVC()->widget());
    }
    ResultsCollectionVC& grid() { return *dynamic_cast<ResultsCollectionVC*>(content().resultsCollectionVC()->widget()); }
    void search(const std::string& text) {
        auto& field = *content().queryTextFieldsVC();
        field.lineEdit()->setText(QString::fromStdString(text));
        field.controlTextDidChange(false);
        field.returnPressed();
    }
    bool searching() { return content().queryTextFieldsVC()->showsSearchInProgress(); }
};

// The engine the next manager gets.
std::shared_ptr<PacedEngine> nextEngine;

void runSize(Window& window, std::size_t rows, double rate, GapWatch& gaps) {
    std::printf("\n== %zu results at %.0f a second ==\n", rows, rate);
    window.content().viewAsListAction();
    settle(1);
    const auto [emptyRss, emptyPeak] = residentMegabytes();
    std::printf("empty window: %.0f MB resident (peak so far %.0f MB)\n", emptyRss, emptyPeak);

    auto engine = std::make_shared<PacedEngine>(rows, rate);
    nextEngine = engine;
    const auto returned = Clock::now();
    gaps.restart();
    window.search("paced");
    auto& list = window.list();
    double firstRows = -1;
    double nextSample = 0.5;
    pumpUntil([&] {
        // The rows the list holds (its tree is given them a step at a time).
        const auto shown = list.itemModel().rows().size();
        const double now = secondsSince(returned);
        if (shown > 0 && firstRows < 0) firstRows = now;
        if (now >= nextSample) {
            while (nextSample + 0.5 <= now) nextSample += 0.5;  // one line after a long stall
            std::printf("  %5.1f s: %8zu handed over, %8zu shown (%zu in the tree)%s\n", now, engine->handedOver.load(),
                        shown, list.itemModel().shownTopRowCount(), window.searching() ? "" : " (search ended)");
            nextSample += 0.5;
        }
        return !window.searching() && shown == rows;
    });
    const double allShown = secondsSince(returned);
    const double longestGap = gaps.longest;
    gaps.running = false;
    const double firstHits = std::chrono::duration<double>(engine->firstHandedOver - returned).count();
    const double lastHits = std::chrono::duration<double>(engine->lastHandedOver - returned).count();
    std::printf("first results handed over %.3f s after Return, first rows shown %.3f s (%.3f s after them)\n",
                firstHits, firstRows, firstRows - firstHits);
    std::printf("last results handed over %.2f s, every row shown %.2f s\n", lastHits, allShown);
    std::printf("longest main-thread timer gap during the search: %.0f ms\n", longestGap * 1000);
    {
        // One repaint of the list's rows on screen, as each update of a search
        // asks for, timed on its own (the mean of 20), once the list has
        // painted its last update.
        settle(0.1);
        auto* viewport = list.resultsOutlineView()->viewport();
        const auto painting = Clock::now();
        const double cpu = threadSeconds();
        const int kRepaints = std::getenv("REPAINTS") ? std::atoi(std::getenv("REPAINTS")) : 20;
        for (int i = 0; i < kRepaints; ++i) viewport->repaint();
        std::printf("a repaint of the list (%zu rows on screen): %.1f ms, %.1f ms on the processor\n",
                    list.visibleRows().size(), secondsSince(painting) * 1000 / kRepaints,
                    (threadSeconds() - cpu) * 1000 / kRepaints);
        const auto [fullRss, fullPeak] = residentMegabytes();
        std::printf("with %zu rows: %.0f MB resident (%.0f above the empty window), peak %.0f MB\n", rows, fullRss,
                    fullRss - emptyRss, fullPeak);
        // The same with every row drawn afresh, as rows new on screen are.
        auto* view = list.resultsOutlineView();
        view->setKeepsRowPictures(false);
        const auto afresh = Clock::now();
        const double afreshCpu = threadSeconds();
        for (int i = 0; i < kRepaints; ++i) viewport->repaint();
        std::printf("a repaint of the list drawing every row afresh: %.1f ms, %.1f ms on the processor\n",
                    secondsSince(afresh) * 1000 / kRepaints, (threadSeconds() - afreshCpu) * 1000 / kRepaints);
        view->setKeepsRowPictures(true);
        // Rows never drawn before, as a running search brings on screen: a
        // page further down at each repaint.
        auto* bar = view->verticalScrollBar();
        const int page = std::max(1, bar->pageStep());
        const int pages = std::min(kRepaints, (bar->maximum() - bar->value()) / page);
        const auto fresh = Clock::now();
        const double freshCpu = threadSeconds();
        for (int i = 0; i < pages; ++i) {
            bar->setValue(bar->value() + page);
            viewport->repaint();
        }
        if (pages > 0) {
            std::printf("a repaint of a page of rows never drawn before: %.1f ms, %.1f ms on the processor\n",
                        secondsSince(fresh) * 1000 / pages, (threadSeconds() - freshCpu) * 1000 / pages);
            std::printf("after %d pages scrolled: %.0f MB resident (%.0f above the empty window)\n", pages,
                        residentMegabytes().first, residentMegabytes().first - emptyRss);
        }
        bar->setValue(0);
        settle(0.1);
    }

    // The grid, chosen by the user: timed until it has drawn its first page.
    auto& grid = window.grid();
    auto* cells = grid.resultsCollectionView();
    const auto chosen = Clock::now();
    gaps.restart();
    window.content().viewAsIconsAction();
    pumpUntil([&] { return !cells->itemsPaintedLastTime().empty() && cells->isVisible(); }, 30);
    std::printf("grid: first page drawn %.0f ms after it was chosen (%zu cells), longest gap %.0f ms\n",
                secondsSince(chosen) * 1000, cells->itemsPaintedLastTime().size(), gaps.longest * 1000);
    gaps.running = false;
    settle(1);
    const auto [gridRss, gridPeak] = residentMegabytes();
    std::printf("with the grid: %.0f MB resident (%.0f above the empty window), peak %.0f MB\n", gridRss,
                gridRss - emptyRss, gridPeak);
    window.content().viewAsListAction();
    settle(0.5);

    // A new query of 300 hits replaces them.
    auto small = std::make_shared<PacedEngine>(300, rate);
    nextEngine = small;
    gaps.restart();
    const auto again = Clock::now();
    window.search("paced");
    pumpUntil([&] { return small->startedFlag.load(); }, 60);
    const double started = std::chrono::duration<double>(small->started - again).count();
    pumpUntil([&] { return !window.searching() && list.itemModel().rowCount() == 300; }, 60);
    std::printf("new query: its search started %.0f ms after Return, its 300 rows shown %.0f ms, longest gap %.0f ms\n",
                started * 1000, secondsSince(again) * 1000, gaps.longest * 1000);
    gaps.running = false;
    settle(3);
    const auto [afterRss, afterPeak] = residentMegabytes();
    std::printf("3 s after the 300-hit search: %.0f MB resident (%+.0f against the empty window)\n", afterRss,
                afterRss - emptyRss);
}

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::vector<std::size_t> sizes;
    double rate = 400'000;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--rate" && i + 1 < argc) rate = std::atof(argv[++i]);
        else if (argument == "--trace") tracing = true;
        else sizes.push_back(static_cast<std::size_t>(std::atoll(argv[i])));
    }
    if (sizes.empty()) sizes = {1'000'000, 2'000'000};

    const auto home = std::filesystem::temp_directory_path() / ("window-stream-" + std::to_string(getpid()));
    const auto folder = home / "searched";
    std::filesystem::create_directories(folder);
    searchedFolder = folder.string();
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);

    // As the program's main sets it up.
    platform::tuneAllocatorForSearches();
    platform::MainRunLoop::adoptCurrentThreadAsMain();
    TracingApplication application(argc, argv);
    platform::MainRunLoopDriver driver;
    platform::UserDefaults::resetStandard();
    Preferences::startup();
    installQueryLanguageHooks();
    const auto registration = SearchManager::addFileSystemSearchEngine([] { return nextEngine; });
    nextEngine = std::make_shared<PacedEngine>(0, rate);

    Window window{QueryWindowController::newQueryWindow()};
    window.controller->window()->resize(1200, 800);
    window.controller->window()->show();
    auto* popup = window.content().searchLocationVC();
    const int before = popup->completedRebuilds();
    popup->setCustomLocations({platform::URL::fileURL(folder.string(), true)});
    pumpUntil([&] { return popup->completedRebuilds() > before; }, 30);

    GapWatch gaps;
    for (const auto rows : sizes) runSize(window, rows, rate, gaps);

    window.controller->window()->close();
    settle(0.5);
    std::error_code ignored;
    platform::UserDefaults::synchronizeStandard();  // before its folder goes
    std::filesystem::remove_all(home, ignored);
    return 0;
}
