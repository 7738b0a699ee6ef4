/*
 * Collects search events, counters, selection changes and folder listings into one status line, an
 * error flag and a spinner flag, and calls the observers when the shown state changes. Inputs are
 * stored in fields first; fullProgressTextStr() then composes the line from the phase and those
 * fields, and setText() stores it and notifies. update() takes that same path and adds the clause
 * for the file being read. Calls that go through queue() take effect later than calls that act at
 * once, so an immediate call made just after a queued one is applied first.
 */
#include "Corvix/results/views/ProgressViewModel.h"

#include "Corvix/results/ByteCountText.h"
#include "platform/foundation/DispatchQueue.h"

#include <unicode/numfmt.h>
#include <unicode/unistr.h>

#include <cmath>
#include <cstdio>

namespace corvix {

namespace {

// "Not understood: “size > banana”"; empty for no words.
std::string notUnderstoodSentence(const std::vector<std::string>& words) {
    std::string joined;
    for (const auto& word : words) joined += (joined.empty() ? "" : " ") + word;
    // A list of only empty words also joins to nothing, so it counts as no words.
    return joined.empty() ? std::string() : "Not understood: “" + joined + "”";
}

}  // namespace

// The model has to be owned by a shared_ptr: queue() relies on weak_from_this(), which is empty
// for an object that no shared_ptr owns, and the queued changes would then be dropped.
std::shared_ptr<ProgressViewModel> ProgressViewModel::make() { return std::make_shared<ProgressViewModel>(Passkey{}); }

ProgressViewModel::ProgressViewModel(Passkey) {}
ProgressViewModel::~ProgressViewModel() = default;

void ProgressViewModel::addObserver(std::function<void()> observer) { observers_.push_back(std::move(observer)); }

// Runs the observers synchronously, in the order they were added. Fields such as phase_ and
// showsError_ must therefore be set before setText() is called, or observers would read the old
// values beside the new text.
void ProgressViewModel::changed() {
    for (const auto& observer : observers_) observer();
}

void ProgressViewModel::queue(std::function<void(ProgressViewModel&)> change) {
    // The weak pointer keeps a waiting change from prolonging the model's life: if the model is
    // gone when the change runs, nothing happens. While the change runs, the locked pointer keeps
    // the model alive.
    platform::DispatchQueue::main().async([weak = weak_from_this(), change = std::move(change)] {
        if (auto self = weak.lock()) change(*self);
    });
}

void ProgressViewModel::setText(std::string text) {
    text_ = std::move(text);
    changed();
}

// The formatter is created on first use and kept, hence mutable in a const method. With an English
// locale 12345 gives "12,345"; if ICU cannot create a formatter the result is "12345", and the
// next call tries again.
std::string ProgressViewModel::localized(std::int64_t number) const {
    if (!numberFormat_) {
        UErrorCode status = U_ZERO_ERROR;
        numberFormat_.reset(icu::NumberFormat::createInstance(status));
        if (U_FAILURE(status)) numberFormat_.reset();
    }
    if (!numberFormat_) return std::to_string(number);
    icu::UnicodeString formatted;
    numberFormat_->format(static_cast<int64_t>(number), formatted);
    std::string text;
    formatted.toUTF8String(text);
    return text;
}

void ProgressViewModel::clear() {
    text_.clear();
    phase_ = Phase::idle;
    invalidText_.clear();
    notUnderstoodText_.clear();
    shownResultCount_.reset();
    searchManagerProgress_ = {};
    liveDirectoryItemCount_.reset();
    changed();
}

void ProgressViewModel::searchesWillBeginNotification() {
    queue([](ProgressViewModel& self) {
        self.searchManagerProgress_ = {};
        self.selectedFilesInfo_.clear();
        // A folder count left in place would win over the phase in fullProgressTextStr() and hide
        // the search's own text.
        self.liveDirectoryItemCount_.reset();
        // Drops a triangle left by an earlier query, unless this one has words that were not
        // understood.
        self.showsError_ = !self.notUnderstoodText_.empty();
        self.phase_ = Phase::searching;
        // Otherwise the previous search's row count would be shown once this one ends.
        self.shownResultCount_.reset();
        // Set directly, because update() with counters at zero would read "No items found. Search
        // Continues...".
        self.setText(self.withNotUnderstood("Searching..."));
    });
}

void ProgressViewModel::searchManagerProgress(const SearchManagerProgress& progress) {
    // The progress is copied into the change, since the caller's object may be gone when it runs.
    // The final counters must be queued before the completion call, whose change reads them for
    // the triangle and the text.
    queue([progress](ProgressViewModel& self) {
        self.searchManagerProgress_ = progress;
        self.update();
    });
}

void ProgressViewModel::searchingInsideFile(const std::string& name, bool inProgress, float progressPercantage) {
    // The phase turns to searching only when the queued start has run, so a call that comes before
    // that is dropped too.
    if (phase_ != Phase::searching) return;
    if (inProgress) {
        searchingFileName_ = name;
        searchingFileNamePercentageProgress_ = progressPercantage;
    } else {
        searchingFileName_.clear();
        searchingFileNamePercentageProgress_ = 0;
    }
    update();
}

void ProgressViewModel::searchesSearchesHaveCompletedNotification() {
    queue([](ProgressViewModel& self) {
        // Files that could not be read, or items that could not be decided,
        // leave the answer incomplete, and words not understood leave the
        // question so: the triangle says so.
        self.showsError_ = self.searchManagerProgress_.numberOfFilesNotRead > 0 ||
                           self.searchManagerProgress_.numberOfItemsNotDecided > 0 ||
                           !self.notUnderstoodText_.empty();
        self.phase_ = Phase::complete;
        // Without this, a later update(), for example on a selection change, would still append
        // "Searching Inside" to a finished search.
        self.searchingFileName_.clear();
        self.setText(self.fullProgressTextStr());
    });
}

void ProgressViewModel::searchesStoppedNotification() {
    queue([](ProgressViewModel& self) {
        // Here only words not understood raise the triangle; files not read are still told in the
        // text by searchStoppedText().
        self.showsError_ = !self.notUnderstoodText_.empty();
        self.phase_ = Phase::stopped;
        self.searchingFileName_.clear();
        self.setText(self.fullProgressTextStr());
    });
}

void ProgressViewModel::searchInvalidQuery(std::string reason) {
    ++totalErrorCount_;
    showsError_ = true;
    phase_ = Phase::invalid;
    // Kept in a field so that a later update() can compose the same reason again, with the
    // selection clause after it.
    invalidText_ = reason.empty() ? std::string("Invalid Query Text") : std::move(reason);
    setText(invalidText_);
}

void ProgressViewModel::queryNotUnderstood(const std::vector<std::string>& words) {
    auto said = notUnderstoodSentence(words);
    if (said.empty()) return;
    showsError_ = true;
    phase_ = Phase::invalid;
    invalidText_ = std::move(said);
    setText(invalidText_);
}

// Only stores the sentence and redraws nothing: the queued start of the search reads it for the
// text and the triangle. Calling clear() afterwards would erase it.
void ProgressViewModel::queryPartlyNotUnderstood(const std::vector<std::string>& words) {
    notUnderstoodText_ = notUnderstoodSentence(words);
}

std::string ProgressViewModel::withNotUnderstood(std::string text) const {
    if (notUnderstoodText_.empty()) return text;
    // A running status may end in a clause's blank, for the file being read.
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return (text.empty() ? text : text + " ") + notUnderstoodText_;
}

void ProgressViewModel::setShownResultCount(std::int64_t count) {
    shownResultCount_ = count;
    // While the search runs the count is only stored; foundItemsCountString() uses it once the
    // phase is complete or stopped.
    if (phase_ == Phase::complete || phase_ == Phase::stopped) update();
}

// The sentence is not kept in a field of its own, so the next update() replaces it.
void ProgressViewModel::showText(std::string text) { setText(std::move(text)); }

void ProgressViewModel::updateSelectionSize(std::int64_t itemCount, std::uint64_t totalBytes) {
    // A selection of one item or none has no clause, and an earlier clause is removed.
    if (itemCount > 1) {
        selectedFilesInfo_ = std::to_string(itemCount) + " items selected. Total Size: " + byteCountFileStyle(totalBytes);
    } else {
        selectedFilesInfo_.clear();
    }
    update();
}

void ProgressViewModel::setLiveDirectoryMode(std::optional<std::int64_t> itemCount) {
    queue([itemCount](ProgressViewModel& self) {
        self.liveDirectoryItemCount_ = itemCount;
        self.update();
    });
}

// The flag is tested inside the queued change, so it is read and written on the main thread only.
// Starts are not counted: one stop ends the spinner after several starts.
void ProgressViewModel::startUIUpdateProgress() {
    queue([](ProgressViewModel& self) {
        if (self.isSpinning_ == true) return;  // the checks run often: redraw only on a change
        self.isSpinning_ = true;
        self.changed();
    });
}

void ProgressViewModel::stopUIUpdateProgress() {
    queue([](ProgressViewModel& self) {
        if (self.isSpinning_ == false) return;  // the checks run often: redraw only on a change
        self.isSpinning_ = false;
        self.changed();
    });
}

void ProgressViewModel::update() {
    std::string text = fullProgressTextStr();
    if (!searchingFileName_.empty()) {
        // Added after the selection clause, if there is one. A progress of 42.37 gives " 42.4%";
        // at 0 only the name is shown.
        text += " Searching Inside: " + searchingFileName_ + "...";
        // NaN compares false: no percentage for it either.
        if (searchingFileNamePercentageProgress_ > 0) {
            char percent[32];
            std::snprintf(percent, sizeof percent, "%.1f", static_cast<double>(searchingFileNamePercentageProgress_));
            text += std::string(" ") + percent + "%";
        }
    }
    setText(std::move(text));
}

std::string ProgressViewModel::fullProgressTextStr() const {
    std::string text;
    // A folder listing takes precedence over every phase, so its count replaces the search text
    // until the listing ends.
    if (liveDirectoryItemCount_) {
        text = *liveDirectoryItemCount_ == 1 ? "1 item" : localized(*liveDirectoryItemCount_) + " items";
    } else {
        switch (phase_) {
        case Phase::idle: break;  // nothing searched yet: nothing found or complete either
        case Phase::searching:
            text = withNotUnderstood(foundItemsCountString() + " " + searchInProgressStatus());
            break;
        case Phase::complete:
            text = withNotUnderstood(foundItemsCountString() + " " + searchFinishedStatus());
            break;
        case Phase::stopped: text = withNotUnderstood(searchStoppedText()); break;
        case Phase::invalid: text = invalidText_; break;
        }
    }
    if (!selectedFilesInfo_.empty()) text += (text.empty() ? "" : "  ") + selectedFilesInfo_;
    return text;
}

std::string ProgressViewModel::searchStoppedText() const {
    std::string text = "Stopped: " + foundItemsCountString();
    if (const auto folders = foldersSearchedText(); !folders.empty()) text += " " + folders;
    if (const auto incomplete = incompleteAnswerText(); !incomplete.empty()) text += " " + incomplete;
    return text;
}

std::string ProgressViewModel::foundItemsCountString() const {
    // After the end the rows on screen are the answer: a stopped search shows
    // what it had found, and a deleted row is no longer counted.
    const bool ended = phase_ == Phase::complete || phase_ == Phase::stopped;
    // If a search returned 10 items and one row was then deleted, the shown count of 9 gives "9
    // items found."; without a shown count the search's own 10 is used.
    const auto returned = ended && shownResultCount_ ? *shownResultCount_ : searchManagerProgress_.numberOfResultsReturned;
    if (returned == 1) return "1 item found.";
    if (returned < 1) return "No items found.";
    return localized(returned) + " items found.";
}

std::string ProgressViewModel::foldersSearchedText() const {
    const auto folders = searchManagerProgress_.numberOfDirectoriesSearched;
    if (folders == 1) return "1 folder searched.";
    return folders > 0 ? localized(folders) + " folders searched." : std::string();
}

std::string ProgressViewModel::searchFinishedStatus() const {
    const auto folders = foldersSearchedText();
    // With 12 folders and 2 unread files: "12 folders searched. Search complete. 2 files could not
    // be read.", followed by the reason where one is known.
    std::string status = (folders.empty() ? std::string() : folders + " ") + "Search complete.";
    if (const auto incomplete = incompleteAnswerText(); !incomplete.empty()) status += " " + incomplete;
    return status;
}

std::string ProgressViewModel::countedSentence(std::int64_t count, const char* one, const char* many,
                                               const char* what, std::string reason) const {
    // The loop below strips the reason's closing periods and blanks, because the sentence adds its
    // own period: 2 files with "Permission denied. " give "2 files could not be read: Permission
    // denied." A reason of nothing but periods ends up empty and loses its colon too.
    if (count < 1) return {};
    while (!reason.empty() && (reason.back() == '.' || reason.back() == ' ')) reason.pop_back();
    std::string text = (count == 1 ? std::string("1 ") + one : localized(count) + " " + many) + " " + what;
    if (!reason.empty()) text += ": " + reason;
    return text + ".";
}

std::string ProgressViewModel::incompleteAnswerText() const {
    const auto& progress = searchManagerProgress_;
    const auto notRead =
        countedSentence(progress.numberOfFilesNotRead, "file", "files", "could not be read", progress.reasonFilesNotRead);
    const auto notDecided = countedSentence(progress.numberOfItemsNotDecided, "item", "items", "could not be decided",
                                            progress.reasonItemsNotDecided);
    // With one of them empty, joining gives the other alone, without a stray blank.
    if (notRead.empty() || notDecided.empty()) return notRead + notDecided;
    return notRead + " " + notDecided;
}

std::string ProgressViewModel::searchInProgressStatus() const {
    std::string status;
    const auto& progress = searchManagerProgress_;
    if (const auto files = progress.numberOfFilesContentSearched; files == 1) {
        status += "1 file searched. ";
    } else if (files > 0) {
        status += localized(files) + " files searched. ";
    }
    // A queue of two or more takes the place of the folder count: 5 files and 3 queued give "5
    // files searched. 3 queued. Search Continues...".
    if (progress.numberOfItemsInQueue >= 2) {
        status += localized(progress.numberOfItemsInQueue) + " queued. ";
    } else if (const auto folders = foldersSearchedText(); !folders.empty()) {
        status += folders + " ";
    }
    // While a file is being read, update() appends "Searching Inside" in place of this ending,
    // which leaves the status with a trailing blank.
    if (searchingFileName_.empty()) status += "Search Continues...";
    return status;
}

}  // namespace corvix
