/*
 * Shows the extracted text of one file at a time in a single shared window and marks the matches
 * of some words in it. A load runs on a serial background queue and comes back to the main thread
 * as textArrived, which drops it unless its token is still the latest. The capped text is kept in
 * textContent_; searchFileFor cleans it into displayedText_, searches that and highlights the
 * ranges found. Stepping and the status label then work from foundRanges_ and currentRangeIndex_,
 * whose positions hold only for the displayedText_ they were found in.
 */
#include "Corvix/fileviews/PreviewWindowController.h"

#include "Corvix/core/Locks.h"
#include "Corvix/textextraction/WordsiftXPC.h"
#include "platform/foundation/DispatchQueue.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <limits>

namespace corvix {

namespace {

// The QPointer turns null by itself when the window is destroyed, so shared() never hands out a
// dangling pointer.
QPointer<PreviewWindowController>& sharedWindow() {
    static QPointer<PreviewWindowController> window;
    return window;
}

// Holds the client that replaces WordsiftXPC::shared() while it is set; null means the shared one
// is used.
Locked<std::shared_ptr<WordsiftXPC>>& textClientForTests() {
    static Locked<std::shared_ptr<WordsiftXPC>> client;
    return client;
}

std::function<void(const platform::URL&)>& didLoadForTests() {
    static std::function<void(const platform::URL&)> didLoad;
    return didLoad;
}

// One extraction at a time, off the main thread; it outlives every window
// (an extraction that runs while its window closes finishes into nothing).
SerialQueue& extractionQueue() {
    // Allocated once and never deleted, so no destructor has to wait for a running extraction at
    // exit.
    static auto* queue = new SerialQueue("TextPreview");
    return *queue;
}

// Counts from 1, which leaves 0 free to mean "no load": the 0 that closeEvent puts into
// latestToken_ matches no answer.
std::uint64_t nextToken() {
    static std::uint64_t token = 0;
    return ++token;
}

// True for noncharacters such as U+FFFE and for code points that Qt's Unicode tables list as
// unassigned.
bool isDroppedCodePoint(char32_t codePoint) {
    return QChar::isNonCharacter(codePoint) || QChar::category(codePoint) == QChar::Other_NotAssigned;
}

}  // namespace

PreviewWindowController* PreviewWindowController::shared() { return sharedWindow().data(); }

void PreviewWindowController::show() {
    auto& window = sharedWindow();
    if (!window) window = new PreviewWindowController;
    PreviewWindowController* shown = window.data();
    // The qualified call is needed: a plain show() would find this class's own function and call
    // itself again.
    shown->QWidget::show();
    shown->raise();
    shown->activateWindow();
    // value() takes the client out under the lock, so the copy stays alive here even if a test
    // replaces it meanwhile.
    auto client = textClientForTests().value();
    (client ? *client : WordsiftXPC::shared()).startup();
}

// The widgets are created without a parent; adding them to the layout installed on this window
// makes it their owner. The truncation note and the status label start hidden until a load or a
// search has something to show.
PreviewWindowController::PreviewWindowController() : QWidget(nullptr, Qt::Window) {
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("PreviewWindowController"));
    setWindowTitle(QStringLiteral("Text Preview"));
    resize(640, 720);

    searchField_ = new QLineEdit;
    searchField_->setPlaceholderText(QStringLiteral("Find"));
    searchField_->setClearButtonEnabled(true);
    previousButton_ = new QToolButton;
    previousButton_->setIcon(QIcon::fromTheme(QStringLiteral("go-up")));
    previousButton_->setText(QStringLiteral("\u25B2"));
    previousButton_->setToolTip(QStringLiteral("Previous match"));
    nextButton_ = new QToolButton;
    nextButton_->setIcon(QIcon::fromTheme(QStringLiteral("go-down")));
    nextButton_->setText(QStringLiteral("\u25BC"));
    nextButton_->setToolTip(QStringLiteral("Next match"));
    statusText_ = new QLabel;
    statusText_->setMaximumWidth(100);
    statusText_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    truncatedLabel_ = new QLabel(QString::fromUtf8(kTruncatedNote));
    truncatedLabel_->setToolTip(QStringLiteral("Only the first 16 MiB of the text are shown."));
    truncatedLabel_->hide();

    textView_ = new QPlainTextEdit;
    textView_->setReadOnly(true);
    textView_->setUndoRedoEnabled(false);
    // Keeps the current match marked while the find field has the focus.
    QPalette palette = textView_->palette();
    palette.setColor(QPalette::Inactive, QPalette::Highlight, palette.color(QPalette::Active, QPalette::Highlight));
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                     palette.color(QPalette::Active, QPalette::HighlightedText));
    textView_->setPalette(palette);

    auto* findRow = new QHBoxLayout;
    findRow->addWidget(searchField_, 1);
    findRow->addWidget(previousButton_);
    findRow->addWidget(nextButton_);
    findRow->addWidget(truncatedLabel_);
    findRow->addWidget(statusText_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addLayout(findRow);
    layout->addWidget(textView_, 1);

    connect(searchField_, &QLineEdit::returnPressed, this, [this] { startSearchAction(); });
    connect(previousButton_, &QToolButton::clicked, this, [this] { leftSearchAction(0); });
    connect(nextButton_, &QToolButton::clicked, this, [this] { leftSearchAction(1); });
    updateStatus();
}

void PreviewWindowController::closeEvent(QCloseEvent* event) {
    // Deletion by WA_DeleteOnClose comes later than this event, so the shared pointer is cleared
    // now; a show() in between then makes a new window instead of reusing the closing one.
    if (sharedWindow().data() == this) sharedWindow() = nullptr;
    // An answer still on its way finds no window and is dropped.
    latestToken_ = 0;
    QWidget::closeEvent(event);
}

// The words are searched for as given, so an entry containing a space is matched as a phrase. The
// field shows them joined: "red car" and "bus" become "red car bus", which Return would search as
// three separate words.
void PreviewWindowController::show(const platform::URL& file, const std::vector<std::string>& wordsOfInterest) {
    file_ = file;
    std::vector<QString> words;
    QStringList joined;
    for (const auto& word : wordsOfInterest) {
        words.push_back(QString::fromStdString(word));
        joined << words.back();
    }
    // Capturing this is sound because the completion is called only from textArrived, which is
    // reached through a live window pointer. Setting the field's text does not emit returnPressed,
    // so no second search starts.
    loadFile([this, words, text = joined.join(QLatin1Char(' '))] {
        searchFileFor(words);
        searchField_->setText(text);
    });
}

// Matches are cleared at once, as they belong to the previous file, while the old text stays
// visible until the answer arrives.
void PreviewWindowController::loadFile(std::function<void()> completion) {
    foundRanges_.clear();
    currentRangeIndex_ = 0;
    updateStatus();
    if (!file_) return;
    // With loads 4 and 5 queued, the answer for 4 arrives first but latestToken_ is already 5, so
    // only the second one is shown.
    const std::uint64_t token = nextToken();
    latestToken_ = token;
    loadingToken_ = token;
    // The queued operation works on copies and does not touch members, since it runs off the main
    // thread; the window pointer is followed only after the hop back.
    const platform::URL file = *file_;
    QPointer<PreviewWindowController> window(this);
    auto client = textClientForTests().value();
    extractionQueue().addOperation([window, token, file, client, completion = std::move(completion)] {
        // Filled by reference from the callback and moved out right after the call, so this relies
        // on the answer coming before wordsift returns. The error is not looked at: without an
        // answer the text stays empty and the load still completes.
        std::optional<std::string> text;
        // One byte more than is shown tells a text that was cut from one that fits.
        (client ? *client : WordsiftXPC::shared())
            .wordsift(file, true, std::int64_t(kMaxTextBytes) + 1, false, nullptr,
                      [&](const std::optional<Error>&, const std::optional<std::string>& answer) { text = answer; });
        platform::DispatchQueue::main().async([window, token, file, text = std::move(text), completion]() mutable {
            if (PreviewWindowController* shown = window.data()) shown->textArrived(token, file, std::move(text), completion);
        });
    });
}

void PreviewWindowController::textArrived(std::uint64_t token, const platform::URL& file,
                                          std::optional<std::string> text, std::function<void()> completion) {
    // An answer for an older selection: the newer one is on its way.
    if (token != latestToken_) return;
    loadingToken_ = 0;
    // Reset first so that a file without text does not keep the truncation note of the one before.
    truncated_ = false;
    if (text) text = capText(std::move(*text), kMaxTextBytes, truncated_);
    textContent_ = std::move(text);
    truncatedLabel_->setVisible(truncated_);
    setWindowTitle(QString::fromUtf8(kTitlePrefix) + QString::fromStdString(file.lastPathComponent()));
    // Runs after textContent_ is stored because the completion searches it; the test hook follows,
    // so it sees the finished search.
    if (completion) completion();
    if (const auto& didLoad = didLoadForTests()) didLoad(file);
}

// Cuts UTF-8 text to at most maxBytes. With a limit of 4, "abcé" has 5 bytes: index 4 is a
// continuation byte, index 3 is the lead byte of "é", so the cut falls at 3 and leaves "abc".
// Reading text[end] is in range because the text is longer than the limit.
std::string PreviewWindowController::capText(std::string text, std::size_t maxBytes, bool& truncated) {
    truncated = text.size() > maxBytes;
    if (!truncated) return text;
    std::size_t end = maxBytes;
    // Back over continuation bytes so that no character is split.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
    return text;
}

// Rebuilds the view from textContent_ on each search, which also removes the earlier highlights.
// Cleaning has to come before searching, because the ranges are used as positions in the shown
// text.
void PreviewWindowController::searchFileFor(const std::vector<QString>& words) {
    textView_->clear();
    displayedText_.clear();
    foundRanges_.clear();
    if (!textContent_) {
        currentRangeIndex_ = 0;
        updateStatus();
        return;
    }
    displayedText_ = cleanupText(QString::fromStdString(*textContent_));
    foundRanges_ = search(displayedText_, words);
    QFont font = textView_->font();
    font.setPointSize(14);
    textView_->setFont(font);
    textView_->setPlainText(displayedText_);
    // setPlainText gives the new text the format at the old caret, which sat
    // at the end of a highlighted match: the text starts plain.
    QTextCursor whole(textView_->document());
    whole.select(QTextCursor::Document);
    whole.setCharFormat(QTextCharFormat());
    highlightRanges(*textView_, foundRanges_);
    // Starts before the first match so that the step to the next one lands on index 0; with no
    // matches it stays -1 and the status remains hidden.
    currentRangeIndex_ = -1;
    moveToNextSearchResultLocation(Direction::next);
}

// Removes unusable characters and shortens runs of line feeds to two: "a\n\n\nb" becomes "a\n\nb".
// It goes by grapheme cluster, so a cluster with at least one usable code point is kept whole.
QString PreviewWindowController::cleanupText(const QString& input) {
    QString output;
    output.reserve(input.size());
    int lineFeeds = 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, input);
    qsizetype start = 0;
    while (start < input.size()) {
        qsizetype end = finder.toNextBoundary();
        if (end <= start) end = input.size();  // no further boundary: the rest is one character
        const QStringView character = QStringView(input).mid(start, end - start);
        start = end;
        bool allDropped = true;
        for (char32_t codePoint : character.toUcs4()) {
            if (!isDroppedCodePoint(codePoint)) {
                allDropped = false;
                break;
            }
        }
        // Skips before the counter is reset, so a dropped character between line feeds does not
        // break up their run.
        if (allDropped) continue;
        if (character == QLatin1String("\n")) {
            if (++lineFeeds <= 2) output += character;
            continue;
        }
        lineFeeds = 0;
        output += character;
    }
    return output;
}

// Ranges come grouped by word, not by position: "a" and "b" in "b a b" give locations 2, 0, 4, and
// stepping follows that order. Matches of one word do not overlap, so "aa" is found once in "aaa".
std::vector<PreviewWindowController::TextRange> PreviewWindowController::search(const QString& text,
                                                                                const std::vector<QString>& words) {
    std::vector<TextRange> ranges;
    for (const QString& word : words) {
        // An empty word matches everywhere and would never move on.
        if (word.isEmpty() || text.isEmpty()) continue;
        qsizetype start = 0;
        while (start < text.size()) {
            const qsizetype found = text.indexOf(word, start, Qt::CaseInsensitive);
            if (found < 0) break;
            // Qt compares case-folded units one to one, so the match is as long as the word.
            ranges.push_back({found, word.size()});
            start = found + std::max<qsizetype>(word.size(), 1);
        }
    }
    return ranges;
}

// Rounds down: 199 of 200 gives 99. An empty text gives 0 instead of dividing by zero.
int PreviewWindowController::percentInto(qsizetype location, qsizetype length) {
    if (length <= 0) return 0;
    return int(double(location) / double(length) * 100.0);
}

// Uses its own cursor, so the view's selection is left alone, and one edit block, so the document
// handles the changes as a single edit.
void PreviewWindowController::highlightRanges(QPlainTextEdit& view, const std::vector<TextRange>& ranges) {
    QTextCharFormat found;
    found.setBackground(QColor(255, 235, 59));  // the find highlight: a fixed yellow
    found.setForeground(Qt::black);
    QTextCursor cursor(view.document());
    cursor.beginEditBlock();
    for (const auto& range : ranges) {
        cursor.setPosition(int(range.location));
        cursor.setPosition(int(range.location + range.length), QTextCursor::KeepAnchor);
        cursor.mergeCharFormat(found);
    }
    cursor.endEditBlock();
}

void PreviewWindowController::moveToNextSearchResultLocation(Direction direction) {
    if (foundRanges_.empty()) return updateStatus();
    const auto count = qsizetype(foundRanges_.size());
    // Wraps at both ends: with 3 matches, next from 2 goes to 0 and previous from 0 goes to 2.
    if (direction == Direction::next) currentRangeIndex_ = currentRangeIndex_ + 1 >= count ? 0 : currentRangeIndex_ + 1;
    else currentRangeIndex_ = currentRangeIndex_ <= 0 ? count - 1 : currentRangeIndex_ - 1;
    const TextRange& range = foundRanges_[std::size_t(currentRangeIndex_)];
    QTextCursor cursor(textView_->document());
    cursor.setPosition(int(range.location));
    cursor.setPosition(int(range.location + range.length), QTextCursor::KeepAnchor);
    textView_->setTextCursor(cursor);
    textView_->ensureCursorVisible();
    updateStatus();
}

// Splits at spaces and ignores empty pieces. A blank field yields no words, which shows the text
// again without highlights.
void PreviewWindowController::startSearchAction() {
    std::vector<QString> words;
    for (const QString& piece : searchField_->text().split(QLatin1Char(' '), Qt::SkipEmptyParts)) words.push_back(piece);
    searchFileFor(words);
}

void PreviewWindowController::leftSearchAction(int segment) {
    if (segment == 0) moveToNextSearchResultLocation(Direction::previous);
    else if (segment == 1) moveToNextSearchResultLocation(Direction::next);
}

// Shows match number, match count and depth in the text: the second of 5 matches at position 250
// of 1000 reads "2/5 25%".
void PreviewWindowController::updateStatus() {
    if (!statusText_) return;
    statusText_->clear();
    statusText_->hide();
    if (foundRanges_.empty() || currentRangeIndex_ < 0) return;
    const auto& range = foundRanges_[std::size_t(currentRangeIndex_)];
    // Measured against the text that is shown, the one the match positions count in.
    const int percent = percentInto(range.location, displayedText_.size());
    statusText_->setText(QStringLiteral("%1/%2 %3%").arg(currentRangeIndex_ + 1).arg(foundRanges_.size()).arg(percent));
    statusText_->show();
}

// A load already queued keeps the client it captured; the new one counts from the next load on.
void PreviewWindowController::setTextClientForTests(std::shared_ptr<WordsiftXPC> client) {
    textClientForTests().access([&](auto& kept) { kept = std::move(client); });
}

void PreviewWindowController::setDidLoadForTests(std::function<void(const platform::URL&)> didLoad) {
    didLoadForTests() = std::move(didLoad);
}

// Waits for the queue only. The answers are posted to the main queue, so textArrived may still
// have to run after this returns.
void PreviewWindowController::waitForExtractionsForTests() { extractionQueue().waitUntilAllOperationsAreFinished(); }

}  // namespace corvix
