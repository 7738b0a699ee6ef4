/*
 * Controls the search field and the buttons around it. A user's edit enters through
 * controlTextDidChange, which tidies the text, stops the running search, tells the delegate and
 * schedules a new search; update then rebuilds currentQuery_, from which the suggestion, the
 * colours and the delayed error marks are derived. Text set by code does not enter that way, so
 * such callers run controlTextDidChange or update themselves when these must follow. Delayed work
 * is either registered under a key of this instance or held as an operation, so that newer input
 * can cancel it. Undo works on whole texts: a pause in typing closes one step, and restoring a
 * step must not record another.
 */
#include "Corvix/querywindow/QueryTextFields.h"

#include "Corvix/Language/SearchAutoComplete.h"
#include "Corvix/core/GCDAdditions.h"
#include "Corvix/core/Logger.h"
#include "Corvix/core/PreferenceKeys.h"
#include "Corvix/querywindow/ApplicationNames.h"
#include "Corvix/querywindow/HistoryMenuController.h"
#include "Corvix/querywindow/QueryFieldViews.h"
#include "Corvix/querywindow/ShellWindowOpeners.h"
#include "Corvix/stores/History.h"
#include "platform/ui/SymbolIcons.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QInputMethod>
#include <QLocale>
#include <QMenu>
#include <QToolButton>
#include <QUndoStack>

#include <algorithm>
#include <atomic>

namespace corvix {

namespace {

// Pending operations are looked up by key, so each key needs its own number: with a shared key,
// one field would cancel the pending search of another. The counter serves all purposes together,
// and the first key made ends in ".1".
std::string nextKey(const char* purpose) {
    static std::atomic<int> counter{0};
    return std::string("QueryTextFieldsVC.") + purpose + "." + std::to_string(++counter);
}

// An empty function means that no answer has been set and the real input method decides.
std::function<bool()>& englishOverride() {
    static std::function<bool()> answer;
    return answer;
}

QColor qcolor(QueryDisplayColor c) { return {c.red, c.green, c.blue}; }

// White space other than the plain blank (tabs, line breaks, no-break spaces
// and the like) becomes one blank per run, so pasted words stay apart. Returns
// the text and how many UTF-16 units before `caret` went away.
std::pair<QString, int> tidyWhiteSpace(const QString& text, int caret) {
    // With "a", two tabs, "b" and the caret at 3, the first tab becomes a blank and the second is
    // dropped. The result is "a b" with 1 unit removed, so the caret belongs at 2.
    QString out;
    out.reserve(text.size());
    int removedBeforeCaret = 0;
    bool inRun = false;
    for (int i = 0; i < text.size(); ++i) {
        const QChar ch = text[i];
        if (ch != u' ' && (ch.isSpace() || ch == u'\u2028' || ch == u'\u2029')) {
            if (inRun) {
                // Only dropped units shift the caret. The first of a run is replaced one for one
                // and is not counted.
                if (i < caret) ++removedBeforeCaret;
                continue;
            }
            inRun = true;
            out += u' ';
            continue;
        }
        // A plain blank comes through here too and ends the run, so tab, blank, tab yields three
        // blanks.
        inRun = false;
        out += ch;
    }
    return {out, removedBeforeCaret};
}

// Byte offset in UTF-8 to the UTF-16 offset of the same place.
int utf16Offset(const std::string& text, std::size_t byteOffset) {
    // An offset past the end counts as the end. The prefix is decoded and measured: after "é",
    // byte offset 2 gives 1, and after a four-byte character, offset 4 gives 2, because UTF-16
    // needs a surrogate pair there.
    byteOffset = std::min(byteOffset, text.size());
    return static_cast<int>(QString::fromUtf8(text.data(), static_cast<qsizetype>(byteOffset)).size());
}

// The character count of a UTF-16 text (code points).
qsizetype characterCount(const QString& text) { return static_cast<qsizetype>(text.toUcs4().size()); }

}  // namespace

bool InputSourceObserver::isEnglishBasedInputSource() {
    // An answer set for testing wins over the platform's input method.
    if (englishOverride()) return englishOverride()();
    const QLocale locale = QGuiApplication::inputMethod() ? QGuiApplication::inputMethod()->locale() : QLocale::c();
    // The C locale counts as English, so the answer is also true when there is no input method to
    // ask.
    return locale.language() == QLocale::English || locale.language() == QLocale::C ||
           locale.language() == QLocale::AnyLanguage;
}

// Passing an empty function returns the decision to the input method.
void InputSourceObserver::setEnglishBasedInputSourceForTesting(std::function<bool()> answer) {
    englishOverride() = std::move(answer);
}

QString visibleTailOfBelowText(const QString& below, const QString& above) {
    // The shorter by character count decides how much is hidden (the first when equal).
    const QString& shorter = characterCount(below) <= characterCount(above) ? below : above;
    // For "safari" below and "saf" above, 3 units are cut and "ari" stays visible. When the text
    // below is the shorter or equal one, it is cut by its own length and nothing remains. Only
    // lengths are compared here, so the caller must make sure that the texts belong together.
    return below.mid(shorter.size());
}

QueryTextFieldsVC::QueryTextFieldsVC(QWidget* parent)
    : QWidget(parent),
      border_(new QueryTextFieldBorder),
      field_(new QueryTextFieldWithBlobs),
      button_(new QToolButton),
      modeButton_(new BlobButton),
      historyButton_(new QToolButton),
      historyMenu_(new QMenu(this)),
      historyMenuController_(nullptr),
      undoStack_(new QUndoStack(this)),
      startKey_(nextKey("start")),
      clearSuggestionKey_(nextKey("clearSuggestion")) {
    setObjectName("queryTextFields");
    field_->setObjectName("queryField");
    field_->setFrame(false);
    QFont font = field_->font();
    font.setPointSizeF(14);
    field_->setFont(font);
    // The query stays readable however the window's panes share its width.
    field_->setMinimumWidth(220);
    field_->setAccessibleName(kSearchPlaceholder);
    field_->setQueryUndoManagerProvider(undoStack_);
    // The field counts as focused from the start, before the first focus change arrives.
    field_->setFirstResponder(true);
    field_->keyHandler = [this](int key, Qt::KeyboardModifiers modifiers) { return handleKey(key, modifiers); };
    undoStack_->setObjectName("queryUndoManager");

    button_->setObjectName("searchButton");
    button_->setAutoRaise(true);
    button_->setFocusPolicy(Qt::NoFocus);
    modeButton_->setObjectName("modeButton");
    modeButton_->setFocusPolicy(Qt::NoFocus);
    // Nothing reads the mode yet: a button that changes only its own title
    // would mislead, and the field takes its room.
    modeButton_->hide();

    // The magnifying glass opens the history pop-up.
    historyButton_->setObjectName("historyPopup");
    historyButton_->setAutoRaise(true);
    historyButton_->setFocusPolicy(Qt::NoFocus);
    historyButton_->setIcon(platform::symbolIcon("magnifyingglass"));
    historyButton_->setToolTip("Recent Searches");
    historyButton_->setPopupMode(QToolButton::InstantPopup);
    historyButton_->setMenu(historyMenu_);
    // Hides the small arrow that a tool button with a menu would otherwise draw beside the glass.
    historyButton_->setStyleSheet("QToolButton::menu-indicator { image: none; }");
    // A query picked from the menu goes through setStringValue with a search, so it becomes an
    // undo step and runs without the typing delay.
    historyMenuController_ = new HistoryMenuController(
        *historyMenu_, HistoryMenuController::Layout::popUp,
        [this](const std::string& query) { setStringValue(query, true); },
        [] {
            if (const auto& show = ShellWindowOpeners::shared().showGeneralSettings) show();
        });
    historyMenuController_->setParent(this);

    // The border, the field and the buttons were created without a parent. Adding them to these
    // layouts makes them children of the border, and the border a child of this widget, which then
    // owns them all.
    auto* inner = new QHBoxLayout(border_);
    inner->setContentsMargins(6, 3, 6, 3);
    inner->setSpacing(2);
    inner->addWidget(historyButton_);
    inner->addWidget(field_, 1);
    inner->addWidget(modeButton_);
    inner->addWidget(button_);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(border_);

    // setText does not emit textEdited, so the corrections that controlTextDidChange makes to the
    // text do not call it again.
    connect(field_, &QLineEdit::textEdited, this, [this] { controlTextDidChange(false); });
    // One button serves as Stop and Search; searching_, set by updateStartStopButton, decides
    // which. Without a delegate a click does nothing, and the query is not added to the history
    // either.
    connect(button_, &QToolButton::clicked, this, [this] {
        auto owner = delegate.lock();
        if (!owner) return;
        if (searching_) owner->cancelFromButton();
        else returnPressed();
    });
    // When the application loses the focus, `now` is null and the flag keeps its value.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        // The border follows the focus; a pop-up or the window itself keeps it.
        if (now == field_) field_->setFirstResponder(true);
        else if (now && now != window() && !now->inherits("QMenu")) field_->setFirstResponder(false);
        border_->update();
    });
    // The placeholder depends on the input language, so it is decided again whenever that changes.
    if (auto* method = QGuiApplication::inputMethod()) {
        connect(method, &QInputMethod::localeChanged, this, [this] { showSearchPromptPlaceholder(); });
    }
    // The callback can outlive this widget, so it holds only weak references. The token is tested
    // when the notification arrives and again in the queued call, because the widget may be
    // destroyed between the two. Queuing on the application object brings the button update to the
    // GUI thread.
    const std::weak_ptr<int> alive = alive_;
    const QPointer<QueryTextFieldsVC> self(this);
    Preferences::PreferencesDidChangeNotification([alive, self] {
        if (alive.expired()) return;
        QMetaObject::invokeMethod(qApp, [alive, self] {
            auto* field = self.data();
            if (!alive.expired() && field) field->updateStartStopButton(field->searching_);
        }, Qt::QueuedConnection);
    });

    // The baseline must be set before the first update, which schedules an undo commit: with equal
    // texts that commit adds no step.
    undoBaseline_ = field_->text();
    updateStartStopButton(false);
    // Also creates currentQuery_; until it exists, handleKey swallows every key.
    update(true);
}

QueryTextFieldsVC::~QueryTextFieldsVC() {
    // Expires the token first, so that a preference notification still in the queue finds the
    // field gone.
    alive_.reset();
    // The scheduled start holds only the delegate, not this widget. Without the cancel it would
    // still run a search after the field has been destroyed.
    cancelPendingStart();
    if (auto pending = GCDAdditions::operationForKey(clearSuggestionKey_)) pending->cancel();
    if (previousErrorHiliteOperation_) previousErrorHiliteOperation_->cancel();
    if (pendingUndoCommit_) pendingUndoCommit_->cancel();
}

std::string QueryTextFieldsVC::stringValue() const { return field_->text().toStdString(); }

// Replaces the whole text as one undo step. If "foo" was typed and not yet committed when "bar" is
// set, undo leads first back to "foo" and then to the text before it. The second commit also
// cancels the delayed one that update has just scheduled.
void QueryTextFieldsVC::setStringValue(const std::string& text, bool performSearch) {
    commitUndoState();  // a pending edit becomes its own step
    field_->setText(QString::fromStdString(text));
    update(false);
    commitUndoState();  // the new text is one step
    if (performSearch) {
        // A text chosen from the history, a sidebar row or a link is searched
        // at once, like Return: the user is not typing.
        cancelPendingStart();
        stopRunningSearch();
        if (auto owner = delegate.lock()) owner->performSearch();
    }
}

// Takes UTF-8 byte offsets and selects in UTF-16 units. In "né x", which has 5 bytes, start 4 and
// length 9 are cut to length 1 and select the "x" at unit 3. A start beyond the end leaves the
// selection and the focus alone.
void QueryTextFieldsVC::setSelection(std::size_t start, std::size_t length) {
    const std::string text = stringValue();
    if (start > text.size()) return;
    // Comparing with the remaining size avoids the sum start + length, which could wrap around for
    // a huge length.
    length = std::min(length, text.size() - start);
    const int from = utf16Offset(text, start);
    setSelectionUTF16(from, utf16Offset(text, start + length) - from);
}

void QueryTextFieldsVC::setSelectionUTF16(int start, int length) {
    // The focus comes first, and with a reason for which QLineEdit does not select all the text,
    // as it would when reached by Tab.
    field_->setFocus(Qt::OtherFocusReason);
    field_->setSelection(start, length);
}

void QueryTextFieldsVC::makeFirstResponder() {
    if (window()) field_->setFocus(Qt::OtherFocusReason);
}

void QueryTextFieldsVC::parentViewWillAppear() {
    field_->setFocus(Qt::OtherFocusReason);
    setAutoCompleteString();
}

void QueryTextFieldsVC::searchStopped() {
    const QPointer<QueryTextFieldsVC> self(this);
    // Callable from any thread: on the GUI thread the update runs at once, from another it is
    // queued there. The pointer is tested when the call runs, since the field may be gone by then.
    QMetaObject::invokeMethod(qApp, [self] {
        if (auto* field = self.data()) field->updateStartStopButton(false);
    }, Qt::AutoConnection);
}

void QueryTextFieldsVC::searchStarted() {
    const QPointer<QueryTextFieldsVC> self(this);
    QMetaObject::invokeMethod(qApp, [self] {
        if (auto* field = self.data()) field->updateStartStopButton(true);
    }, Qt::AutoConnection);
}

void QueryTextFieldsVC::updateStartStopButton(bool searchInProgress) {
    // Remembered for the button's click handler and for preference changes, which redraw the
    // button in its present state.
    searching_ = searchInProgress;
    if (searchInProgress) {
        button_->setIcon(platform::symbolIcon("xmark.circle"));
        button_->setToolTip("Stop");
        button_->setVisible(true);
        return;
    }
    button_->setIcon(platform::symbolIcon("return"));
    button_->setToolTip("Search");
    // The Search button shows only when searches must be started by hand. Stop, above, is shown
    // whatever the setting.
    button_->setVisible(!Preferences::defaults().boolForKey(kStartSearchesAutomaticallyKey));
}

void QueryTextFieldsVC::cancelPendingStart() {
    // Affects only a start that is still waiting; a search already running is ended through
    // stopRunningSearch.
    if (auto pending = GCDAdditions::operationForKey(startKey_)) pending->cancel();
}

void QueryTextFieldsVC::stopRunningSearch() {
    if (auto owner = delegate.lock()) owner->stopSearch();
}

void QueryTextFieldsVC::setFieldTextKeepingCaret(const QString& text) {
    // Setting an equal text would still drop the selection and move the caret to the end.
    if (field_->text() == text) return;
    const int caret = field_->cursorPosition();
    const int shift = static_cast<int>(text.size() - field_->text().size());
    field_->setText(text);
    // Only shrinking moves the caret: from 8 to 6 units, a caret at 5 goes to 3. When the text
    // grows the caret stays where it was, and the clamp keeps it within the new text.
    field_->setCursorPosition(std::clamp(caret + std::min(shift, 0), 0, static_cast<int>(text.size())));
}

void QueryTextFieldsVC::controlTextDidChange(bool alwaysStartSearch) {
    // This position is what suggestCompletion gets as the place of typing. With a selection its
    // start is used, since the caret may sit at either end.
    lastFieldSelection_ = field_->hasSelectedText() ? field_->selectionStart() : field_->cursorPosition();
    // Tabs and line breaks pasted in become blanks; the caret stays where it was.
    const int caret = field_->cursorPosition();
    auto [tidy, removed] = tidyWhiteSpace(field_->text(), caret);
    if (tidy != field_->text()) {
        field_->setText(tidy);
        field_->setCursorPosition(std::clamp(caret - removed, 0, static_cast<int>(tidy.size())));
        lastFieldSelection_ = field_->cursorPosition();
    }
    // The old search is stopped before the delegate hears of the new text and before a new start
    // is scheduled.
    stopRunningSearch();
    if (auto owner = delegate.lock()) owner->queryTextDidChange(stringValue());
    if (alwaysStartSearch || Preferences::defaults().boolForKey(kStartSearchesAutomaticallyKey)) {
        // The field's destructor cancels the request; the delegate may go first.
        GCDAdditions::cancelPreviousThenPerform(startKey_, kStartSearchDelay, [target = delegate] {
            if (auto searcher = target.lock()) searcher->performSearch();
        });
    } else {
        // A start may still be waiting from before automatic searching was switched off.
        cancelPendingStart();
    }
    update(true);
}

void QueryTextFieldsVC::update(bool suggestAutoCompleteString) {
    LogFunc(stringValue());
    // Must come first: the suggestions and the colours below read this query, not the field.
    currentQuery_.emplace(stringValue(), std::nullopt, false);
    if (suggestAutoCompleteString) setAutoCompleteString();
    else clearSuggestions();
    hiliteCommands();
    // Escape turns completion off only until the text next passes through here.
    userCanceledCompletion_ = false;
    scheduleUndoCommit();
}

bool QueryTextFieldsVC::textIsScrolled() const { return field_->isScrolled(); }

void QueryTextFieldsVC::setAutoCompleteString() {
    if (!currentQuery_) return;
    // A typed path is completed by the delegate, everything else from application names and
    // earlier queries. Path suggestions return before scheduleClearSuggestion and so do not vanish
    // after the delay.
    if (currentQuery_->isLiveDirectoryPrompt()) {
        auto owner = delegate.lock();
        const auto result = owner ? owner->liveDirectoryUpdate(*currentQuery_) : std::nullopt;
        if (!result) {
            clearSuggestions();
            return;
        }
        // The delegate may hand back a changed input, which replaces the typed text before the
        // suggestion is measured against it.
        setFieldTextKeepingCaret(QString::fromStdString(result->input));
        // A suggestion is drawn where the typed text ends, so there is no room for it once the
        // text is wider than the field.
        if (textIsScrolled()) {
            clearSuggestions();
            return;
        }
        const QString s = QString::fromStdString(result->displaySuggestionMatchingInputCase);
        const QString input = QString::fromStdString(result->input);
        if (!s.isEmpty() && s != input) {
            // For the input "/usr/lo" and the suggestion "/usr/local" only "cal" is drawn after
            // the text. A suggestion that does not continue the input is shown whole as the extra
            // text.
            if (s.startsWith(input)) {
                extraTextSuggestion_.clear();
                setBelowText(s, input);
            } else {
                setExtraText(result->displaySuggestionMatchingInputCase, input);
            }
        } else {
            extraTextSuggestion_.clear();
            belowText_.clear();
            field_->setSuggestion({}, {});
            showSearchPromptPlaceholder();
        }
        return;
    }
    if (textIsScrolled()) {
        clearSuggestions();
        return;
    }
    const AutoCompleteCandidates candidates{ApplicationNames::shared().names(),
                                            HistoryController::shared().queries()};
    const auto suggestion =
        SearchAutoComplete::suggestCompletion(*currentQuery_, static_cast<std::size_t>(lastFieldSelection_), candidates);
    if (!suggestion) {
        extraTextSuggestion_.clear();
        belowText_.clear();
        field_->setSuggestion({}, {});
        showSearchPromptPlaceholder();
        return;
    }
    if (suggestion->isMainText) {
        // Cleared before setBelowText, which passes extraTextSuggestion_ on to the field and would
        // show the old candidate again.
        extraTextSuggestion_.clear();
        setBelowText(QString::fromStdString(suggestion->text), field_->text());
    } else {
        // Equal texts leave no tail; the call also empties the placeholder, which setExtraText
        // does not do.
        setBelowText(field_->text(), field_->text());
        setExtraText(suggestion->text, field_->text());
    }
    scheduleClearSuggestion();
}

void QueryTextFieldsVC::scheduleClearSuggestion() {
    if (suggestionTail().isEmpty() && extraTextSuggestion_.empty()) return;
    const QPointer<QueryTextFieldsVC> self(this);
    // A new suggestion restarts the delay under the same key, so its time on screen counts from
    // its own appearance. The callback tests again because the suggestion may have been cleared
    // meanwhile.
    GCDAdditions::cancelPreviousThenPerform(clearSuggestionKey_, kClearAutocompleteDelay, [self] {
        auto* field = self.data();
        if (field && (!field->suggestionTail().isEmpty() || !field->extraTextSuggestion_.empty())) field->clearSuggestions();
    });
}

void QueryTextFieldsVC::setBelowText(const QString& below, const QString& above) {
    belowText_ = below;
    belowAbove_ = above;
    field_->setSuggestion(visibleTailOfBelowText(below, above), QString::fromStdString(extraTextSuggestion_));
    // The placeholder would otherwise stand in the same place as the suggestion.
    field_->setPlaceholderText({});
}

void QueryTextFieldsVC::setExtraText(const std::string& extra, const QString& regular) {
    // Storing the same text twice makes suggestionTail() empty, so only the extra candidate is
    // shown.
    belowText_ = regular;
    belowAbove_ = regular;
    extraTextSuggestion_ = extra;
    field_->setSuggestion({}, QString::fromStdString(extra));
}

void QueryTextFieldsVC::clearSuggestions() {
    extraTextSuggestion_.clear();
    belowText_.clear();
    belowAbove_.clear();
    field_->setSuggestion({}, {});
}

QString QueryTextFieldsVC::suggestionTail() const {
    // An empty belowText_ means no tail, whatever belowAbove_ still holds: setAutoCompleteString
    // clears only the former when it finds nothing.
    return belowText_.isEmpty() ? QString() : visibleTailOfBelowText(belowText_, belowAbove_);
}

void QueryTextFieldsVC::showSearchPromptPlaceholder() {
    const bool show = field_->text().isEmpty() && InputSourceObserver::isEnglishBasedInputSource();
    field_->setPlaceholderText(show ? QString(kSearchPlaceholder) : QString());
}

// The line edit keeps its placeholder string even while text covers it, so the text is checked
// here.
QString QueryTextFieldsVC::placeholder() const { return field_->text().isEmpty() ? field_->placeholderText() : QString(); }

void QueryTextFieldsVC::applySpans(bool showErrors) {
    std::vector<QueryTextFieldWithBlobs::ColourSpan> spans;
    // For a typed path the list stays empty, and passing it on removes the colours of the previous
    // text.
    if (currentQuery_ && !currentQuery_->isLiveDirectoryPrompt()) {
        for (const auto& span : currentQuery_->styleQueryString(showErrors)) {
            const auto colour = colorForRole(span.role);
            if (!colour || span.utf16.length == 0) continue;
            spans.push_back({static_cast<int>(span.utf16.location), static_cast<int>(span.utf16.length), qcolor(*colour)});
        }
    }
    showsErrors_ = showErrors;
    field_->setColourSpans(spans);
}

void QueryTextFieldsVC::hiliteCommands() {
    if (!currentQuery_) return;
    // Error marks still waiting belong to an older text and must not appear on this one.
    if (previousErrorHiliteOperation_) {
        previousErrorHiliteOperation_->cancel();
        previousErrorHiliteOperation_.reset();
    }
    // Colours the text at once without errors. If there are invalid words, the marks follow only
    // after kClearBadRangesDelay, so a word is not marked while it is still being typed.
    applySpans(false);
    if (currentQuery_->isLiveDirectoryPrompt() || currentQuery_->wordRangesInvalidCommandAreaWords().empty()) return;
    const QPointer<QueryTextFieldsVC> self(this);
    previousErrorHiliteOperation_ = GCDAdditions::perform(kClearBadRangesDelay, std::nullopt, [self] {
        if (auto* field = self.data()) field->applySpans(true);
    });
}

// ---- Undo

void QueryTextFieldsVC::scheduleUndoCommit() {
    // Restoring a text runs update, which ends here; a commit scheduled from there would treat the
    // undo as typing.
    if (isApplyingUndo_) return;
    // Each change restarts the delay, so keystrokes in quick succession end up in one step.
    if (pendingUndoCommit_) pendingUndoCommit_->cancel();
    const QPointer<QueryTextFieldsVC> self(this);
    pendingUndoCommit_ = GCDAdditions::perform(kUndoCommitDelay, std::nullopt, [self] {
        if (auto* field = self.data()) field->commitUndoState();
    });
}

namespace {

// One pause in typing: the text before and after it.
class QueryTextStep final : public QUndoCommand {
public:
    // Holds both whole texts, so undo and redo need no knowledge of the single edits between them.
    QueryTextStep(QString before, QString after, std::function<void(const QString&)> restore)
        : QUndoCommand("Typing"), before_(std::move(before)), after_(std::move(after)), restore_(std::move(restore)) {}
    void undo() override { restore_(before_); }
    void redo() override {
        // The first redo is the push itself: the field holds the text already.
        if (pushed_) restore_(after_);
        pushed_ = true;
    }

private:
    QString before_;
    QString after_;
    std::function<void(const QString&)> restore_;
    bool pushed_ = false;
};

}  // namespace

// Turns the difference between undoBaseline_ and the field into one step. It may be called early,
// as setStringValue does, and then replaces the delayed commit.
void QueryTextFieldsVC::commitUndoState() {
    if (isApplyingUndo_) return;
    if (pendingUndoCommit_) {
        pendingUndoCommit_->cancel();
        pendingUndoCommit_.reset();
    }
    const QString now = field_->text();
    // Pushing a step discards the steps that could be redone, so an unchanged text must not push
    // one.
    if (now == undoBaseline_) return;
    const QPointer<QueryTextFieldsVC> self(this);
    // The push calls redo() at once, which for a new step only marks it as pushed. The stack takes
    // ownership of the command.
    undoStack_->push(new QueryTextStep(undoBaseline_, now, [self](const QString& value) {
        if (auto* field = self.data()) field->restoreQueryValue(value);
    }));
    undoBaseline_ = now;
}

void QueryTextFieldsVC::restoreQueryValue(const QString& value) {
    // Set before update and cleared after it, so that neither a commit nor a new delay starts
    // while the stack is in the middle of undo or redo.
    isApplyingUndo_ = true;
    field_->setText(value);
    // The restored text becomes the baseline, so the next typing is measured from it.
    undoBaseline_ = value;
    update(false);
    isApplyingUndo_ = false;
}

// ---- Keys

bool QueryTextFieldsVC::handleKey(int key, Qt::KeyboardModifiers modifiers) {
    // True takes the key away from the field, false lets it go on there.
    if (!currentQuery_) return true;
    const bool alt = modifiers.testFlag(Qt::AltModifier);
    const bool ctrl = modifiers.testFlag(Qt::ControlModifier);
    if (key == Qt::Key_Tab && ctrl) {
        if (auto owner = delegate.lock()) owner->tabKeyPressedFromSearchField();
        return true;
    }
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
        // Tab first tries to complete and goes to the delegate only when there is nothing to
        // accept. After Escape a typed path skips liveDirectoryTab, and completionTab declines as
        // well, so Tab moves on. Backtab never takes the path branch.
        if (key == Qt::Key_Tab && currentQuery_->isLiveDirectoryPrompt() && !userCanceledCompletion_) liveDirectoryTab();
        else if (!completionTab()) {
            if (auto owner = delegate.lock()) owner->tabKeyPressedFromSearchField();
        }
        return true;
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        clearSuggestions();
        returnPressed();
        return true;
    }
    if (key == Qt::Key_Escape) {
        clearSuggestions();
        userCanceledCompletion_ = true;
        // The key goes on to the field even though the suggestion was cleared here.
        return false;
    }
    if (alt && (key == Qt::Key_Backspace || key == Qt::Key_Left)) {
        // Outside a typed path these are the usual word keys. Qt makes
        // Alt+Backspace undo, so the word is deleted here.
        if (!currentQuery_->isLiveDirectoryPrompt()) {
            if (key == Qt::Key_Backspace) {
                // Without a selection, the stretch back to the start of the word is selected
                // first, so that del() removes just that; an existing selection is deleted as it
                // is.
                if (!field_->hasSelectedText()) field_->cursorWordBackward(true);
                field_->del();
                controlTextDidChange(false);
            } else {
                field_->cursorWordBackward(modifiers.testFlag(Qt::ShiftModifier));
            }
            return true;
        }
        auto owner = delegate.lock();
        // In a typed path both keys ask the delegate for the text one level up. Without an answer
        // the text stays, but the key is still taken.
        if (const auto up = owner ? owner->liveDirectoryMoveUp(stringValue()) : std::nullopt) {
            field_->setText(QString::fromStdString(*up));
            field_->setCursorPosition(static_cast<int>(field_->text().size()));
        }
        clearSuggestions();
        // Keeps a following Tab from completing the path that was just shortened.
        userCanceledCompletion_ = true;
        return true;
    }
    return false;
}

bool QueryTextFieldsVC::completionTab() {
    const AutoCompleteCandidates candidates{ApplicationNames::shared().names(),
                                            HistoryController::shared().queries()};
    const auto suggestion =
        SearchAutoComplete::suggestCompletion(*currentQuery_, static_cast<std::size_t>(lastFieldSelection_), candidates);
    // False tells handleKey that nothing was accepted, so that Tab goes to the delegate. The same
    // holds for a completion equal to the present text.
    if (!suggestion || userCanceledCompletion_) return false;
    const QString completed = QString::fromStdString(suggestion->text);
    if (completed == field_->text()) return false;
    field_->setText(completed);
    clearSuggestions();
    // setText has put the caret at the end, so the next suggestion is sought from there. Whether a
    // search follows depends on the setting for automatic searches.
    controlTextDidChange(false);
    return true;
}

void QueryTextFieldsVC::liveDirectoryTab() {
    auto owner = delegate.lock();
    const auto result = owner ? owner->liveDirectoryUpdate(*currentQuery_) : std::nullopt;
    if (!result) return;
    // With no candidate, or with the path already complete, Tab leaves the field; otherwise the
    // candidate is accepted like typed text.
    if (!result->suggestionDisplayString || stringValue() == result->displaySuggestionMatchingInputCase) {
        owner->tabKeyPressedFromSearchField();
    } else {
        field_->setText(QString::fromStdString(*result->suggestionDisplayString));
        controlTextDidChange(false);
    }
    // Comes last because controlTextDidChange may just have put up the next suggestion.
    clearSuggestions();
}

void QueryTextFieldsVC::returnPressed() {
    // The start the last keystroke scheduled would run the same query again.
    cancelPendingStart();
    // Shared by the Return key and the Search button. Only searches started this way enter the
    // history here; those started by a pause in typing do not.
    HistoryController::shared().addQuery(stringValue());
    if (auto owner = delegate.lock()) owner->performSearch();
}

// ---- Mode button

QueryTextFieldsVC::EasySearchMode QueryTextFieldsVC::nextMode(int tag) {
    // The modes go round: 0 leads to content, 1 to any, and 2 or any other value back to name.
    switch (tag) {
        case 0: return EasySearchMode::content;
        case 1: return EasySearchMode::any;
        default: return EasySearchMode::name;
    }
}

const char* QueryTextFieldsVC::modeTitle(EasySearchMode mode) {
    switch (mode) {
        case EasySearchMode::name: return "name";
        case EasySearchMode::content: return "content";
        case EasySearchMode::any: return "any";
    }
    // Reached only for a value outside the enumeration.
    return "name";
}

void QueryTextFieldsVC::switchModeAction() { modeButton_->switchMode(); }

}  // namespace corvix
