#pragma once
// The text preview window: the plain text of one result file, as the
// text-extraction client gives it, with the words of interest highlighted, a
// find field, previous/next buttons and a status line ("3/12 50%"). There is
// at most one in the program (shared()); while it exists, a search window
// whose inspector is hidden hands it its first selected file.
//
// The text is asked for on a background queue, never on the GUI thread: each
// request carries a token, and an answer whose token is no longer the latest
// is dropped, so a slow file never replaces a newer selection. The shown text
// is capped at kMaxTextBytes and the window says so when it cut.
//
// Main thread only, apart from the extraction itself.

#include "platform/foundation/URL.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QToolButton;

namespace corvix {

class WordsiftXPC;

class PreviewWindowController : public QWidget {
public:
    // A match: where it starts and how long it is, in UTF-16 units of the
    // displayed (cleaned) text.
    struct TextRange {
        qsizetype location = 0;
        qsizetype length = 0;
        bool operator==(const TextRange&) const = default;
    };
    enum class Direction { previous, next };

    static constexpr std::size_t kMaxTextBytes = 16u * 1024u * 1024u;
    static constexpr const char* kTitlePrefix = "Text Preview: ";
    static constexpr const char* kTruncatedNote = "(truncated)";

    // Creates the one window, or brings it forward; starts the extraction
    // service so that it runs before the first file is previewed.
    static void show();
    // The open window; null while none exists.
    static PreviewWindowController* shared();
    // Loads `file` and highlights `wordsOfInterest` once its text is in; the
    // window is not brought forward.
    void show(const platform::URL& file, const std::vector<std::string>& wordsOfInterest);

    // The text as shown: runs of three or more line feeds become two, and
    // characters that are noncharacters or unassigned in Unicode are dropped
    // (user-perceived characters, so a CR LF pair stays).
    static QString cleanupText(const QString& input);
    // Every match of each word (case ignored), word by word; matches of one
    // word do not overlap. Empty words find nothing.
    static std::vector<TextRange> search(const QString& text, const std::vector<QString>& words);
    // How far into a text of `length` units a match at `location` lies, in
    // whole per cent (0 for an empty text).
    static int percentInto(qsizetype location, qsizetype length);
    // `text` cut to at most `maxBytes` bytes on a UTF-8 character boundary;
    // `truncated` says whether anything was cut.
    static std::string capText(std::string text, std::size_t maxBytes, bool& truncated);

    // The find field's action: its text split at blanks.
    void startSearchAction();
    // The stepping buttons: 0 steps back, 1 forward, anything else nothing.
    void leftSearchAction(int segment);
    void moveToNextSearchResultLocation(Direction direction);

    // State, for the menus and tests.
    const std::optional<platform::URL>& file() const { return file_; }
    const std::vector<TextRange>& foundRanges() const { return foundRanges_; }
    qsizetype currentRangeIndex() const { return currentRangeIndex_; }
    QPlainTextEdit* textView() const { return textView_; }
    QLineEdit* searchField() const { return searchField_; }
    QLabel* statusText() const { return statusText_; }
    bool isTruncated() const { return truncated_; }
    bool isLoading() const { return loadingToken_ != 0; }

    // Tests: the client to ask (the application's when none is set); called
    // after each answer is applied (not for dropped ones); waits until every
    // extraction asked for so far has finished off the main thread (their
    // answers are then queued on the main thread, not yet applied).
    static void setTextClientForTests(std::shared_ptr<WordsiftXPC> client);
    static void setDidLoadForTests(std::function<void(const platform::URL&)> didLoad);
    static void waitForExtractionsForTests();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    PreviewWindowController();
    void loadFile(std::function<void()> completion);
    void textArrived(std::uint64_t token, const platform::URL& file, std::optional<std::string> text,
                     std::function<void()> completion);
    void searchFileFor(const std::vector<QString>& words);
    void updateStatus();
    static void highlightRanges(QPlainTextEdit& view, const std::vector<TextRange>& ranges);

    QPlainTextEdit* textView_ = nullptr;
    QLineEdit* searchField_ = nullptr;
    QToolButton* previousButton_ = nullptr;
    QToolButton* nextButton_ = nullptr;
    QLabel* statusText_ = nullptr;
    QLabel* truncatedLabel_ = nullptr;

    std::optional<platform::URL> file_;
    std::optional<std::string> textContent_;  // as extracted (capped), before clean-up
    QString displayedText_;
    bool truncated_ = false;
    std::vector<TextRange> foundRanges_;
    qsizetype currentRangeIndex_ = 0;
    // The token of the newest request; 0 when none is outstanding.
    std::uint64_t latestToken_ = 0;
    std::uint64_t loadingToken_ = 0;
};

}  // namespace corvix
