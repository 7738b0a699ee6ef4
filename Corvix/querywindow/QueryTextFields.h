#pragma once
// The query row of a search window: the magnifying glass that opens the
// history, the query field coloured as the query is understood, the completion
// drawn after the typed text, the mode button and the start/stop button. On
// every edit the text is parsed again, the running search stops and, with
// type-ahead on, a new one starts 0.66 s after the last edit; command words no
// phrase recognised turn red after a 3 s pause; a suggestion goes after 5 s;
// edits become undo steps at 0.6 s pauses. The window's content controller is
// its delegate. GUI thread.

#include "Corvix/Language/QueryContainer.h"
#include "Corvix/querywindow/QueryFieldViews.h"

#include <QPointer>
#include <QWidget>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QMenu;
class QToolButton;
class QUndoStack;

namespace platform {
class Operation;
}

namespace corvix {

class HistoryMenuController;

// What the live listing of a typed path found, as far as the field needs it.
struct LivePathCompletion {
    std::string input;  // the path as processed
    // The completion to offer: its path as the user writes it, and the same
    // re-cased to what the user typed ("" for none).
    std::optional<std::string> suggestionDisplayString;
    std::string displaySuggestionMatchingInputCase;
};

// What the field tells the window.
class QueryTextFieldsDelegate {
public:
    virtual ~QueryTextFieldsDelegate() = default;
    virtual void stopSearch() = 0;
    virtual void queryTextDidChange(const std::string& newValue) = 0;
    virtual void performSearch() = 0;
    virtual void cancelFromButton() = 0;
    // Tab with nothing to complete, and Ctrl+Tab: the focus moves on to the results.
    virtual void tabKeyPressedFromSearchField() {}
    // A typed path ("/..."): list it in the window and say what can complete
    // it; none when the path lists nothing.
    virtual std::optional<LivePathCompletion> liveDirectoryUpdate(const QueryContainer& query) {
        (void)query;
        return std::nullopt;
    }
    // Alt+Backspace and Alt+Left in a typed path: the path one folder up,
    // after the window shows that folder; none leaves the text alone.
    virtual std::optional<std::string> liveDirectoryMoveUp(const std::string& path) {
        (void)path;
        return std::nullopt;
    }
};

class QueryTextFieldsInterface {
public:
    virtual ~QueryTextFieldsInterface() = default;
    std::weak_ptr<QueryTextFieldsDelegate> delegate;

    virtual std::string stringValue() const = 0;
    // Puts the text into the field (one undo step) and searches when asked.
    virtual void setStringValue(const std::string& text, bool performSearch) = 0;
    // Focuses the field and selects part of the text, given in bytes of
    // stringValue(); a field that shows no selection ignores it.
    virtual void setSelection(std::size_t start, std::size_t length) { (void)start, (void)length; }
    virtual void makeFirstResponder() = 0;
    virtual void parentViewWillAppear() = 0;
    virtual void searchStopped() = 0;
    virtual void searchStarted() = 0;
    virtual QWidget* view() = 0;
};

// Whether the keyboard's input method counts as English: the "Search"
// placeholder is shown only then. Unknown locales count as English.
class InputSourceObserver {
public:
    static bool isEnglishBasedInputSource();
    // Tests replace the answer; an empty function restores the input method's.
    static void setEnglishBasedInputSourceForTesting(std::function<bool()> answer);
};

// What shows beyond the typed text when `below` lies under it: the characters
// the typed text covers are invisible (as many UTF-16 units as the shorter of
// the two has, counted in characters), the rest shows.
QString visibleTailOfBelowText(const QString& below, const QString& above);

class QueryTextFieldsVC final : public QWidget, public QueryTextFieldsInterface {
public:
    static constexpr double kStartSearchDelay = 0.66;
    static constexpr double kTypeAheadDelay = kStartSearchDelay;
    static constexpr double kClearBadRangesDelay = 3.0;
    static constexpr double kClearAutocompleteDelay = 5.0;
    static constexpr double kUndoCommitDelay = 0.6;
    static constexpr const char* kSearchPlaceholder = "Search";
    static constexpr const char* kStartSearchesAutomaticallyKey = "startSearchesAutomatically";

    enum class EasySearchMode { name = 0, content = 1, any = 2 };

    explicit QueryTextFieldsVC(QWidget* parent = nullptr);
    ~QueryTextFieldsVC() override;

    std::string stringValue() const override;
    void setStringValue(const std::string& text, bool performSearch) override;
    void setSelection(std::size_t start, std::size_t length) override;
    // The same in UTF-16 units of the field text.
    void setSelectionUTF16(int start, int length);
    void makeFirstResponder() override;
    void parentViewWillAppear() override;
    void searchStopped() override;
    void searchStarted() override;
    QWidget* view() override { return this; }

    // Every edit: tidy the text, stop the running search, report the text and,
    // with type-ahead on (or `alwaysStartSearch`), search 0.66 s after the last
    // edit; then parse, suggest, style and schedule the undo step.
    void controlTextDidChange(bool alwaysStartSearch);
    // Return: the pending start is dropped, the text goes to the history and the search starts.
    void returnPressed();
    // The field's own key handling; true when the key was taken here.
    bool handleKey(int key, Qt::KeyboardModifiers modifiers);

    bool showsSearchInProgress() const { return searching_; }
    QueryTextFieldWithBlobs* lineEdit() const { return field_; }
    QUndoStack* queryUndoManager() const { return undoStack_; }
    BlobButton* modeButton() const { return modeButton_; }
    QMenu* historyMenu() const { return historyMenu_; }
    QToolButton* stopStartButton() const { return button_; }
    const std::optional<QueryContainer>& currentQuery() const { return currentQuery_; }

    // What is drawn beyond the typed text: the continuation of a completion,
    // and a whole other candidate after a dash.
    QString suggestionTail() const;
    const std::string& extraTextSuggestion() const { return extraTextSuggestion_; }
    // The placeholder shown now ("" or "Search").
    QString placeholder() const;
    bool userCanceledCompletion() const { return userCanceledCompletion_; }
    // Whether the red of invalid command words is shown now.
    bool showsErrorColours() const { return showsErrors_; }

    // The mode button's action.
    void switchModeAction();
    static EasySearchMode nextMode(int tag);
    static const char* modeTitle(EasySearchMode mode);

    void setAutoCompleteString();
    void clearSuggestions();
    void showSearchPromptPlaceholder();
    void commitUndoState();

private:
    void update(bool suggestAutoCompleteString);
    void hiliteCommands();
    void applySpans(bool showErrors);
    void setBelowText(const QString& below, const QString& above);
    void setExtraText(const std::string& extra, const QString& regular);
    void scheduleClearSuggestion();
    void scheduleUndoCommit();
    void restoreQueryValue(const QString& value);
    void updateStartStopButton(bool searchInProgress);
    void cancelPendingStart();
    void stopRunningSearch();
    bool textIsScrolled() const;
    bool completionTab();
    void liveDirectoryTab();
    void setFieldTextKeepingCaret(const QString& text);

    QueryTextFieldBorder* border_;
    QueryTextFieldWithBlobs* field_;
    QToolButton* button_;
    BlobButton* modeButton_;
    QToolButton* historyButton_;
    QMenu* historyMenu_;
    HistoryMenuController* historyMenuController_;
    QUndoStack* undoStack_;

    std::optional<QueryContainer> currentQuery_;
    int lastFieldSelection_ = 0;
    bool userCanceledCompletion_ = false;
    bool searching_ = false;
    bool showsErrors_ = false;
    QString belowText_;
    QString belowAbove_;
    std::string extraTextSuggestion_;
    QString undoBaseline_;
    bool isApplyingUndo_ = false;
    std::shared_ptr<platform::Operation> previousErrorHiliteOperation_;
    std::shared_ptr<platform::Operation> pendingUndoCommit_;
    const std::string startKey_;
    const std::string clearSuggestionKey_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace corvix
