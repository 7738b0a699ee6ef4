/*
 * Gives a search-window test its own settings folder, a manual clock and a folder of seven items,
 * and takes them down again. The window opens lazily: the first call of content() makes it, so a
 * test can still change files or settings before that, and the query helpers go through content()
 * too. pump() and advance() deliver what is due on the manual clock, while runUiUntil() waits for
 * a condition that finishes in its own time.
 */
#include "tests/querywindow/QueryWindowTestSupport.h"

#include "Corvix/Language/QueryLanguageHooks.h"
#include "Corvix/core/PreferenceKeys.h"
#include "Corvix/stores/History.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/UiTestSupport.h"

#include "Corvix/results/views/ResultsOutlineView.h"
#include "Corvix/results/views/ResultsOutlineViewVC.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QTreeView>

#include <algorithm>

#include <cstdlib>
#include <stdexcept>

namespace quorvel::testing {

void QueryWindowFixture::SetUp() {
    uiApplication();
    clock.emplace();
    settings = std::make_unique<TemporaryDirectory>();
    // Must precede resetStandard() and startup(), so that the settings start from the empty folder
    // and not from the user's own.
    setenv("XDG_CONFIG_HOME", settings->path().c_str(), 1);
    platform::UserDefaults::resetStandard();
    corvix::Preferences::startup();
    corvix::installQueryLanguageHooks();
    corvix::HistoryController::shared().clear();

    // Tests count on these seven items: a name search for "invoice" finds six of them, the five
    // files and the folder "invoices".
    folder = std::make_unique<TemporaryDirectory>(buildDirectory());
    for (int i = 1; i <= 5; ++i) folder->write("invoice-" + std::to_string(i) + ".txt", "x");
    folder->write("letter.txt", "x");
    folder->makeFolder("invoices");
}

void QueryWindowFixture::TearDown() {
    // Windows go first, while the clock, settings and folder they use still exist.
    window.reset();
    closeAllWindows();
    // Delayed blocks still pending (history entries, retries) end with the clock.
    advance(10);
    clock.reset();
    pump();
    // Before the settings folder goes with the fixture.
    platform::UserDefaults::standard().synchronize();
}

void QueryWindowFixture::pump() { processUiEvents(); }

void QueryWindowFixture::advance(double seconds) {
    // In small steps, so that every timer and delayed block due on the way runs in order.
    const double step = 0.05;
    // advance(0.12) steps 0.05, 0.05 and 0.02. The 1e-9 keeps a rounding remainder from adding a
    // further, nearly empty step.
    for (double done = 0; done + 1e-9 < seconds; done += step) {
        clock->advance(platform::Seconds(std::min(step, seconds - done)));
        pump();
    }
    pump();
}

void QueryWindowFixture::closeAllWindows() {
    // Held by value, so a window leaving the set of open ones as it closes does not disturb the
    // loop.
    const auto open = corvix::QueryWindowController::allQueryWindows();
    for (const auto& controller : open) {
        if (controller->window()) controller->window()->close();
    }
    pump();
}

std::shared_ptr<corvix::QueryWindowController> QueryWindowFixture::openWindow() {
    auto opened = corvix::QueryWindowController::newQueryWindow();
    pump();
    return opened;
}

corvix::QueryWindowContentController& QueryWindowFixture::content() {
    if (!window) window = openWindow();
    return *window->windowContentController();
}

corvix::QueryTextFieldsVC& QueryWindowFixture::queryField() {
    auto* field = content().queryTextFieldsVC();
    if (field == nullptr) throw std::logic_error("the search window has no query field");
    return *field;
}

void QueryWindowFixture::typeQuery(const std::string& text) {
    auto& field = queryField();
    field.lineEdit()->setText(QString::fromStdString(text));
    // setText() does not emit textEdited, the signal of a user's edit, so the field is told by
    // hand.
    field.controlTextDidChange(false);
}

void QueryWindowFixture::searchInFolder() { searchInFolder(content()); }

void QueryWindowFixture::searchInFolder(corvix::QueryWindowContentController& controller) {
    auto* popup = controller.searchLocationVC();
    // Read before the change: a rebuild that ended before the count was taken would leave the wait
    // without an increase to see.
    const int before = popup->completedRebuilds();
    popup->setCustomLocations({platform::URL::fileURL(folder->path().string(), true)});
    waitForRebuild(*popup, before);
}

void QueryWindowFixture::waitForRebuild(corvix::LocationPopupController& popup, int before) {
    runUiUntil([&popup, before] { return popup.completedRebuilds() > before; });
}

bool QueryWindowFixture::waitForSearchEnd() {
    // Also true when no search has begun, so start the search before calling this.
    return runUiUntil([this] { return !queryField().showsSearchInProgress(); });
}

void QueryWindowFixture::selectRows(const std::vector<std::string>& names) {
    auto* list = dynamic_cast<corvix::ResultsOutlineViewVC*>(content().resultsOutlineViewVC()->widget());
    ASSERT_TRUE(list);
    QTreeView* tree = list->resultsOutlineView();
    const QAbstractItemModel* rows = tree->model();
    tree->selectionModel()->clearSelection();
    // A name may match in any column; the break then moves on to the next row. Names without a row
    // are passed over.
    for (int row = 0; row < rows->rowCount(); ++row) {
        for (int column = 0; column < rows->columnCount(); ++column) {
            const auto index = rows->index(row, column);
            const auto text = rows->data(index, Qt::DisplayRole).toString().toStdString();
            if (std::find(names.begin(), names.end(), text) == names.end()) continue;
            tree->selectionModel()->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
            break;
        }
    }
}

QAction* QueryWindowFixture::selectionCommandItem(const char* command) {
    for (auto* action : content().selectionCommandsMenu()->findChildren<QAction*>()) {
        if (action->objectName() == command) return action;
    }
    return nullptr;
}

std::vector<std::string> QueryWindowFixture::historyQueries() const {
    return corvix::HistoryController().queries();
}

corvix::SearchResult QueryWindowFixture::resultAt(const std::string& path) {
    return corvix::SearchResult(corvix::SearchResultSupplier::none, {}, path, false, 0, 0, 0, 0, false, false);
}

}  // namespace quorvel::testing
