#pragma once
// The status line of a search window: what the running search has found and
// searched, the file being searched inside, errors, the size of the selection,
// or the item count of a listed folder. The window's content controller drives
// it; the status-line widget redraws on `changed`. Main thread.

#include "Corvix/core/Publisher.h"
#include "Corvix/search/SearchManagerDelegate.h"

#include <QWidget>

#include <cstdint>
#include <optional>
#include <string>

class QLabel;

namespace corvix {

class ProgressViewModel {
public:
    ProgressViewModel() = default;
    ProgressViewModel(const ProgressViewModel&) = delete;
    ProgressViewModel& operator=(const ProgressViewModel&) = delete;

    // Fields the window writes directly; call notifyChanged() after writing.
    std::string text;
    bool showsError = false;
    int totalErrorCount = 0;
    SearchManagerProgress searchManagerProgress;
    std::optional<int> liveDirectoryItemCount;

    bool searchInProgress() const { return searchInProgress_; }
    const std::string& selectionText() const { return selectionText_; }

    // Clears the counters, errors, selection text and folder count; "Searching...".
    void searchesWillBeginNotification();
    // No search in progress; the text gives the final counts.
    void searchesSearchesHaveCompletedNotification();
    // The user stopped the search: the text says so, with the counts reached.
    void searchesStoppedNotification();
    void searchManagerProgressChanged(const SearchManagerProgress& progress);
    // While a search is in progress: the file being searched inside (cleared when
    // `inProgress` is false) and its percentage.
    void searchingInsideFile(const std::string& name, bool inProgress, float percentage);
    void updateSelectionSize(int itemCount, std::uint64_t totalBytes);
    void setLiveDirectoryMode(std::optional<int> itemCount);
    // The invalid-query state: one more error, "Invalid Query Text".
    void reportInvalidQuery();

    // The counts as the status line shows them ("12 items found, 3 folders searched").
    std::string progressText() const;

    void notifyChanged() { changed.send(); }
    Publisher<> changed;

private:
    void refreshText();

    bool searchInProgress_ = false;
    std::string insideFileName_;
    float insideFilePercentage_ = 0;
    std::string selectionText_;
};

// The status-line widget over a model: the text left, the selection right.
class ProgressView final : public QWidget {
public:
    explicit ProgressView(ProgressViewModel& model, QWidget* parent = nullptr);

private:
    void redraw();

    ProgressViewModel& model_;
    QLabel* textLabel_;
    QLabel* selectionLabel_;
    Subscription subscription_;
};

}  // namespace corvix
