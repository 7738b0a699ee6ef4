#pragma once
// The status line of a search window, as a model: one sentence of how far the
// search has got (items found, files searched inside, folders searched, items
// queued, the file being read with its percentage, "Search complete.", the
// files whose contents could not be read and the items a filter could not
// decide, with why, after the search), the
// selection's count and size, or the count of a folder listing; a warning
// triangle for a query that cannot run, and a spinner while the result model
// loads the details of the rows on screen.
//
// Main thread. The operations marked "queued" may be called on any thread:
// their change is queued on the main queue (also when called there), so it
// comes after what the main thread is doing and in the order of the calls.
// The others must be called on the main thread. Views hear of every change
// through their observers, also when the text stays the same.

#include "Corvix/results/UINodeModel.h"
#include "Corvix/search/SearchManagerDelegate.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <unicode/numfmt.h>

namespace corvix {

class ProgressViewModel : public UINodeModelProgressView, public std::enable_shared_from_this<ProgressViewModel> {
    struct Passkey {};

public:
    static std::shared_ptr<ProgressViewModel> make();
    explicit ProgressViewModel(Passkey);
    ~ProgressViewModel() override;

    // Shown state.
    const std::string& text() const { return text_; }
    bool showsError() const { return showsError_; }
    bool isSpinning() const { return isSpinning_; }
    // Internal state, for tests.
    bool searchInProgress() const { return phase_ == Phase::searching; }
    const SearchManagerProgress& searchManagerProgress() const { return searchManagerProgress_; }
    const std::string& selectedFilesInfo() const { return selectedFilesInfo_; }
    const std::optional<std::int64_t>& liveDirectoryItemCount() const { return liveDirectoryItemCount_; }

    // Called after every change of the shown state. Main thread.
    void addObserver(std::function<void()> observer);

    // Empties the text and the counters and ends a folder listing (the
    // selection clause and the triangle stay). At once.
    void clear();
    // Queued: a new search began ("Searching...").
    void searchesWillBeginNotification();
    // Queued: the search's counters.
    void searchManagerProgress(const SearchManagerProgress& progress);
    // At once: the file whose text is read, and how far (0 to 100); with
    // `inProgress` false the file is done. Dropped outside a running search.
    void searchingInsideFile(const std::string& name, bool inProgress, float progressPercantage);
    // Queued: every search of the window's current query has finished.
    void searchesSearchesHaveCompletedNotification();
    // Queued: the user stopped the search; "Stopped: " and the counts reached,
    // so a cut-short search never reads as complete.
    void searchesStoppedNotification();
    // At once: the query cannot be run (one more error, the triangle, and
    // `reason`, or "Invalid Query Text" without one).
    void searchInvalidQuery(std::string reason = {});
    // At once: the query holds nothing to search for but words no command
    // understood; the triangle and "Not understood: “size > banana”". Nothing
    // for no words.
    void queryNotUnderstood(const std::vector<std::string>& words);
    // At once, after clear() and before the search begins: the search runs on
    // what was understood, and these words were not. Until the next clear(),
    // the line says so after the search's counts ("Not understood: “size >
    // banana”") and shows the triangle, while the search runs and after it
    // ends. Nothing for no words.
    void queryPartlyNotUnderstood(const std::vector<std::string>& words);
    // At once: how many rows the results show now. Once the search has ended,
    // stopped or not, the line counts these (a row deleted or moved to the
    // trash leaves the count).
    void setShownResultCount(std::int64_t count);
    // At once: a sentence of the window's own ("Waiting for disk ...").
    void showText(std::string text);
    // Queries that could not be run since the window opened.
    int totalErrorCount() const { return totalErrorCount_; }
    // At once: the selection's count and total size.
    void updateSelectionSize(std::int64_t itemCount, std::uint64_t totalBytes);
    // Queued: the window lists a folder of `itemCount` items (none: it no longer does).
    void setLiveDirectoryMode(std::optional<std::int64_t> itemCount);
    // Queued: the result model's detail checks started or ended. Any thread.
    void startUIUpdateProgress() override;
    void stopUIUpdateProgress() override;

    // The numbers as the line writes them: grouped in the user's locale; plain.
    std::string localized(std::int64_t number) const;

private:
    void queue(std::function<void(ProgressViewModel&)> change);
    void update();
    void setText(std::string text);
    void changed();
    std::string fullProgressTextStr() const;
    std::string foundItemsCountString() const;
    std::string foldersSearchedText() const;  // "N folders searched.", or nothing before the first
    std::string searchFinishedStatus() const;
    std::string searchStoppedText() const;
    // "N files could not be read: why. N items could not be decided: why.", the
    // sentences that apply, or nothing.
    std::string incompleteAnswerText() const;
    // "1 <one> <what>: reason." or "N <many> <what>: reason.", without the reason when
    // there is none; nothing for a count below 1.
    std::string countedSentence(std::int64_t count, const char* one, const char* many, const char* what,
                                std::string reason) const;
    std::string searchInProgressStatus() const;
    // `text` with the words not understood said after it, when there are any.
    std::string withNotUnderstood(std::string text) const;

    std::string text_;
    bool showsError_ = false;
    int totalErrorCount_ = 0;
    bool isSpinning_ = false;
    // Where the window's search is: before any (nothing to count yet), under
    // way, complete, stopped by the user, or not run because the query could
    // not be read (the text then stays until the next search).
    enum class Phase { idle, searching, complete, stopped, invalid };
    Phase phase_ = Phase::idle;
    std::string invalidText_;
    std::string notUnderstoodText_;  // the running search's words not understood, said; empty for none
    std::optional<std::int64_t> shownResultCount_;
    SearchManagerProgress searchManagerProgress_;
    std::string searchingFileName_;
    float searchingFileNamePercentageProgress_ = 0;
    std::string selectedFilesInfo_;
    std::optional<std::int64_t> liveDirectoryItemCount_;
    std::vector<std::function<void()>> observers_;
    mutable std::unique_ptr<icu::NumberFormat> numberFormat_;
};

}  // namespace corvix
