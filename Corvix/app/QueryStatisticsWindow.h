#pragma once
// The query statistics: for each run of a query, how many whole seconds each
// search engine took, newest run first. At most one such window is open; it
// follows the records while open. Main thread.

#include "platform/foundation/NotificationCenter.h"

#include <QWidget>

class QCloseEvent;
class QTreeWidget;

namespace corvix {

class QueryStatisticsWindow final : public QWidget {
public:
    static constexpr const char* kTitle = "Query Statistics";

    // Opens the window, or brings the open one to the front.
    static void show();
    // The open window; null when none is open.
    static QueryStatisticsWindow* window();

    // One row per run: the query text, the start, then one child row per engine.
    QTreeWidget* table() const { return table_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QueryStatisticsWindow();
    void showRecords();

    QTreeWidget* table_ = nullptr;
    platform::ObserverRegistration changes_;
};

}  // namespace corvix
