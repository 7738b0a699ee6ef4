/*
 * Composes the status line from search progress, a live directory count and the selection size,
 * and shows it in a small widget. Notifications change the model's state, write the text
 * themselves or through refreshText, and call notifyChanged; ProgressView redraws from the model
 * through its subscription to changed. searchInProgress_ is set when searches begin and dropped
 * when they complete, stop or give way to live directory mode. The selection has a text of its
 * own, so it can change without touching the main one.
 */
#include "Corvix/querywindow/ProgressViewModel.h"

#include "Corvix/core/ActivityItem.h"
#include "Corvix/results/ByteCountText.h"

#include <QHBoxLayout>
#include <QLabel>

namespace corvix {

namespace {
std::string counted(std::int64_t count, const char* singular, const char* plural) {
    return ActivityItem::formattedCount(count) + " " + (count == 1 ? singular : plural);
}
}  // namespace

// Folder and file counts of zero are left out: 1 item, 20 folders and no files read give "1 item
// found, 20 folders searched".
std::string ProgressViewModel::progressText() const {
    const auto& p = searchManagerProgress;
    std::string result = counted(p.numberOfResultsReturned, "item", "items") + " found";
    if (p.numberOfDirectoriesSearched > 0) result += ", " + counted(p.numberOfDirectoriesSearched, "folder", "folders") + " searched";
    if (p.numberOfFilesContentSearched > 0) result += ", " + counted(p.numberOfFilesContentSearched, "file", "files") + " read";
    return result;
}

void ProgressViewModel::refreshText() {
    // A live count goes before a running search. With neither, the text stays, so progress that
    // arrives after the end updates the counts but keeps the final message.
    if (liveDirectoryItemCount) {
        text = counted(*liveDirectoryItemCount, "item", "items");
    } else if (searchInProgress_) {
        text = "Searching... " + progressText();
        if (!insideFileName_.empty()) {
            text += " — " + insideFileName_ + " " + ActivityItem::formattedPercentage(double(insideFilePercentage_));
        }
    }
    notifyChanged();
}

void ProgressViewModel::searchesWillBeginNotification() {
    searchManagerProgress = {};
    totalErrorCount = 0;
    selectionText_.clear();
    liveDirectoryItemCount.reset();
    showsError = false;
    insideFileName_.clear();
    searchInProgress_ = true;
    text = "Searching...";
    notifyChanged();
}

void ProgressViewModel::searchesSearchesHaveCompletedNotification() {
    showsError = false;
    searchInProgress_ = false;
    insideFileName_.clear();
    text = progressText();
    notifyChanged();
}

void ProgressViewModel::searchesStoppedNotification() {
    showsError = false;
    searchInProgress_ = false;
    insideFileName_.clear();
    text = "Stopped: " + progressText();
    notifyChanged();
}

void ProgressViewModel::searchManagerProgressChanged(const SearchManagerProgress& progress) {
    searchManagerProgress = progress;
    refreshText();
}

void ProgressViewModel::searchingInsideFile(const std::string& name, bool inProgress, float percentage) {
    // A report arriving after the end is dropped, so it cannot leave a file name behind.
    if (!searchInProgress_) return;
    insideFileName_ = inProgress ? name : std::string();
    insideFilePercentage_ = inProgress ? percentage : 0;
    refreshText();
}

void ProgressViewModel::updateSelectionSize(int itemCount, std::uint64_t totalBytes) {
    selectionText_ = itemCount <= 0 ? std::string()
                                    : counted(itemCount, "item", "items") + " selected, " + byteCountFileStyle(totalBytes);
    notifyChanged();
}

void ProgressViewModel::setLiveDirectoryMode(std::optional<int> itemCount) {
    // Cleared before refreshText, which would otherwise write the searching text when there is no
    // count; as it is, the old text stays.
    searchInProgress_ = false;
    liveDirectoryItemCount = itemCount;
    refreshText();
}

void ProgressViewModel::reportInvalidQuery() {
    totalErrorCount += 1;
    showsError = true;
    text = "Invalid Query Text";
    notifyChanged();
}

ProgressView::ProgressView(ProgressViewModel& model, QWidget* parent)
    : QWidget(parent), model_(model), textLabel_(new QLabel), selectionLabel_(new QLabel) {
    setObjectName("statusLine");
    textLabel_->setObjectName("statusText");
    selectionLabel_->setObjectName("statusSelection");
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 2, 10, 4);
    layout->addWidget(textLabel_, 1);
    layout->addWidget(selectionLabel_);
    // The view holds the model by reference, so the model must outlive it.
    subscription_ = model_.changed.subscribe([this] { redraw(); });
    // Shows the state the model already has, without waiting for a change.
    redraw();
}

void ProgressView::redraw() {
    textLabel_->setText(QString::fromStdString(model_.text));
    textLabel_->setStyleSheet(model_.showsError ? "color: #c0392b;" : "");
    selectionLabel_->setText(QString::fromStdString(model_.selectionText()));
}

}  // namespace corvix
