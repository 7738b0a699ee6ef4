// Renders a window with a list of results, sorted by size (largest first),
// over its status line, to a PNG under the build folder for a person to look at:
// <build>/tests/results/views/results-window-sorted-by-size.png

#include "Corvix/results/views/ProgressStatusView.h"
#include "Corvix/results/views/ResultColumns.h"
#include "Corvix/results/views/ResultsItemModel.h"
#include "Corvix/results/views/ResultsOutlineView.h"
#include "tests/results/views/ViewsTestSupport.h"

#include <QVBoxLayout>

#include <unicode/locid.h>

using namespace quorvel::testing;

namespace {

class ResultsWindowRender : public ListFixture {};

// Shows real files of known sizes, sorts and selects through the view's own header and selection
// model, then feeds the status line by hand, so the picture needs no search to run. The checks
// cover the order, the status text and a plausible image file; the look itself is left to a
// person.
TEST_F(ResultsWindowRender, SortedListToPng) {
    UErrorCode status = U_ZERO_ERROR;
    // ICU's default locale is process-wide. Fixing it keeps text formatted through it from
    // changing with the machine's language settings, and it stays set for later tests in the same
    // process.
    icu::Locale::setDefault(icu::Locale("en_US"), status);
    const std::vector<std::pair<std::string, std::size_t>> files = {
        {"Annual Report 2024.pdf", 48'000}, {"budget.csv", 1'200},     {"holiday photo.jpg", 2'400'000},
        {"notes.txt", 310},                 {"Invoice 17.pdf", 91'000}, {"draft chapter 3.docx", 260'000},
        {"song.mp3", 5'100'000},            {"README", 2'048},          {"screenshot 2.png", 730'000},
        {"backup.tar.gz", 12'500'000},      {"meeting minutes.txt", 8'700}};
    std::vector<corvix::UINodePtr> rows;
    // Writes a file of exactly that many bytes, so the sizes belong to real files: README is 2,048
    // times the letter q.
    for (const auto& [name, size] : files) rows.push_back(rowFor(folder.write(name, std::string(size, 'q'))));
    rows.push_back(rowFor(folder.makeFolder("Projects"), true));

    QWidget window;
    window.setWindowTitle("annual report");
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    list->setParent(&window);
    layout->addWidget(list.get());
    auto progress = corvix::ProgressViewModel::make();
    auto* statusLine = new corvix::ProgressStatusView(progress, &window);
    layout->addWidget(statusLine);
    window.resize(1000, 360);
    window.show();

    model->showResults(rows, nullptr);
    // No completion callback is passed above, so the row count is polled instead. Clicking the
    // header before the rows are in would sort an incomplete list.
    ASSERT_TRUE(runUiUntil([&] { return list->itemModel().rowCount() == static_cast<int>(rows.size()); }));
    list->headerClicked(corvix::listColumnIndex(corvix::Column::size));
    list->headerClicked(corvix::listColumnIndex(corvix::Column::size));  // largest first
    ASSERT_TRUE(runUiUntil([&] {
        // The node pointer is tested first because row 0 may give none while the list is being
        // rearranged.
        const auto* first = corvix::ResultsItemModel::nodeAt(list->itemModel().index(0, 0));
        return first && first->displayName() == "backup.tar.gz";
    }));
    // Row 2 is a position in the sorted list, so the selection has to come after the wait for the
    // final order.
    list->resultsOutlineView()->selectionModel()->select(
        list->itemModel().index(2, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    progress->searchesWillBeginNotification();
    // The 11 files and the Projects folder make the 12 items of the expected text, and the 1 is
    // its one folder searched.
    progress->searchManagerProgress(corvix::SearchManagerProgress{static_cast<std::int64_t>(rows.size()), 1, 0, 0});
    progress->searchesSearchesHaveCompletedNotification();
    processUiEvents();
    EXPECT_EQ(progress->text(), "12 items found. 1 folder searched. Search complete.");

    const QImage image = window.grab().toImage();
    const auto path = buildDirectory() / "results-window-sorted-by-size.png";
    ASSERT_TRUE(image.save(QString::fromStdString(path.string())));
    // An evenly coloured image of this size would compress to well under 10,000 bytes, so the
    // bound catches a window grabbed before anything was painted.
    EXPECT_TRUE(std::filesystem::file_size(path) > 10'000) << path;
    std::cout << "The rendered window: " << path.string() << "\n";

    list->setParent(nullptr);
    list.release();  // the window deletes it
    (void)statusLine;
}

}  // namespace
