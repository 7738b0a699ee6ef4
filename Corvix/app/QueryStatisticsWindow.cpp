/*
 * Shows the recorded query runs as a tree and rebuilds it when the statistics controller announces
 * a change. A static guarded pointer holds the open window: show() creates the window on demand,
 * and an accepted close clears the pointer before Qt deletes the widget. The constructor registers
 * the observer and then fills the table through showRecords(), which reads all records again each
 * time.
 */
#include "Corvix/app/QueryStatisticsWindow.h"

#include "Corvix/search/SearchResultSupplier.h"
#include "Corvix/stores/Statistics.h"
#include "platform/foundation/DispatchQueue.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QPointer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <tuple>

namespace corvix {
namespace {

// A QPointer becomes null by itself when its widget is destroyed, so a window deleted without a
// close event leaves no dangling pointer here.
QPointer<QueryStatisticsWindow>& openWindow() {
    static QPointer<QueryStatisticsWindow> window;
    return window;
}

}  // namespace

void QueryStatisticsWindow::show() {
    if (!openWindow()) openWindow() = new QueryStatisticsWindow;
    auto* window = openWindow().data();
    window->QWidget::show();
    window->raise();
    window->activateWindow();
}

QueryStatisticsWindow* QueryStatisticsWindow::window() { return openWindow().data(); }

QueryStatisticsWindow::QueryStatisticsWindow() : table_(new QTreeWidget(this)) {
    setObjectName(QStringLiteral("QueryStatisticsWindow"));
    setWindowTitle(QString::fromUtf8(kTitle));
    setAttribute(Qt::WA_DeleteOnClose);
    table_->setObjectName(QStringLiteral("statisticsTable"));
    table_->setHeaderLabels({QStringLiteral("Query"), QStringLiteral("Started"), QStringLiteral("Seconds")});
    table_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    table_->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(table_);
    resize(640, 420);
    // Told before each change: the rows are made again once it is made.
    auto& center = platform::NotificationCenter::defaultCenter();
    changes_ = platform::ObserverRegistration(
        center, center.addObserver(QueryStatisticsController::WillChange, nullptr, nullptr, [self = QPointer(this)](const auto&) {
            // The queued block can run after the window has been deleted; the captured QPointer is
            // null then and the rebuild is skipped.
            platform::DispatchQueue::main().async([self] {
                if (self) self->showRecords();
            });
        }));
    showRecords();
}

void QueryStatisticsWindow::showRecords() {
    struct Run {
        const QueryStatistic* statistic;
        const QueryStatistic::ResultSet* run;
    };
    std::vector<Run> runs;
    for (const auto& statistic : QueryStatisticsController::shared().all()) {
        for (const auto& run : statistic.results) runs.push_back({&statistic, &run});
    }
    // Runs of all queries are sorted together, not grouped by query; runs with the same date keep
    // the order in which they were collected.
    std::stable_sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) {
        return a.run->date.timeIntervalSinceReferenceDate > b.run->date.timeIntervalSinceReferenceDate;
    });
    table_->clear();
    for (const auto& [statistic, run] : runs) {
        // A run's own figure is that of its slowest engine, not the sum: engines at 2, 5 and 3
        // seconds give 5. A run without durations shows 0.
        std::int64_t longest = 0;
        for (const auto& result : run->durations) longest = std::max(longest, result.durationInSeconds);
        auto* row = new QTreeWidgetItem(table_, {QString::fromStdString(statistic->rawQuery),
                                                 QString::fromStdString(iso8601String(run->date)),
                                                 QString::number(longest)});
        for (const auto& result : run->durations) {
            new QTreeWidgetItem(row, {QString::fromUtf8(caseName(result.supplier).data(),
                                                        static_cast<qsizetype>(caseName(result.supplier).size())),
                                      QString(), QString::number(result.durationInSeconds)});
        }
    }
}

void QueryStatisticsWindow::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    // WA_DeleteOnClose deletes the widget later, so the pointer is cleared now; a show() in
    // between then makes a new window instead of raising the closing one.
    if (event->isAccepted() && openWindow() == this) openWindow() = nullptr;
}

}  // namespace corvix
