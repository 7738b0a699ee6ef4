#pragma once
// The small views of the query field: the edit button that opens the query
// editor sheet, the field that shows a completion after the typed text, the
// border with its focus ring, the query field that hands undo to the query's
// own history, the outlined search-mode button and the magnifying glass that
// opens the history menu. Each draws and reacts; the field's controller
// decides when. GUI thread.

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QToolButton>
#include <QUndoStack>

#include <functional>
#include <string>
#include <vector>

namespace corvix {

// The pencil button: gray, black while the pointer is over it; a press runs the action once.
class QueryEditButton final : public QToolButton {
public:
    explicit QueryEditButton(std::function<void()> onTap, QWidget* parent = nullptr);
    bool isHovering() const { return hovering_; }
    // The colour the symbol is drawn in now.
    QColor symbolColor() const { return hovering_ ? QColor(Qt::black) : QColor(Qt::gray); }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void updateIcon();
    bool hovering_ = false;
};

// Lies under the query field and shows "— " and the completion right after the typed text.
class AutoCompleteSuggestionTextField final : public QLineEdit {
public:
    static constexpr int kGap = 10;

    explicit AutoCompleteSuggestionTextField(QWidget* parent = nullptr);

    const std::string& extraTextSuggestion() const { return extraTextSuggestion_; }
    void setExtraTextSuggestion(std::string suggestion);
    // "" without a suggestion, else "— " and the suggestion.
    QString displayText() const;
    // Where the suggestion is drawn: the typed text's width plus the gap, 2 down.
    QPoint suggestionOrigin() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string extraTextSuggestion_;
};

class QueryTextFieldWithBlobs;

// The rounded border around the query field: a 2 px ring in the focus colour
// while the field inside has the focus, a thin light grey line otherwise.
class QueryTextFieldBorder final : public QFrame {
public:
    explicit QueryTextFieldBorder(QWidget* parent = nullptr);
    // The pen the border is drawn with now.
    QPen borderPen() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The query field: its undo and redo go to the query's own history, its
// owner sees every key first, its text carries colour spans, and it draws the
// completion after the typed text.
class QueryTextFieldWithBlobs final : public QLineEdit {
public:
    enum class EditAction { undo, redo, other };
    // A coloured stretch of the text, in UTF-16 units.
    struct ColourSpan {
        int start = 0;
        int length = 0;
        QColor colour;
    };

    explicit QueryTextFieldWithBlobs(QWidget* parent = nullptr);

    bool isFirstResponder() const { return isFirstResponder_; }
    void setFirstResponder(bool on) { isFirstResponder_ = on; }
    QUndoStack* queryUndoManagerProvider() const { return undoManager_; }
    void setQueryUndoManagerProvider(QUndoStack* stack) { undoManager_ = stack; }

    void undo();
    void redo();
    // Whether a menu item of this action is enabled.
    bool validateMenuItem(EditAction action) const;

    // Sees every key before the field; true takes it.
    std::function<bool(int key, Qt::KeyboardModifiers modifiers)> keyHandler;
    // Colours the text without touching it, its caret or its selection.
    void setColourSpans(const std::vector<ColourSpan>& spans);
    const std::vector<ColourSpan>& colourSpans() const { return spans_; }
    // Drawn after the typed text in the placeholder colour: the rest of a
    // completion right after it, a whole other candidate after a dash.
    void setSuggestion(const QString& tail, const QString& extra);
    // The text drawn after the typed text ("" for none).
    QString suggestionDisplayText() const;
    // Where the typed text ends, in the field's coordinates.
    int textEndX() const;
    // The typed text is wider than the field and scrolled.
    bool isScrolled() const;

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    QRect textRect() const;

    bool isFirstResponder_ = false;
    QPointer<QUndoStack> undoManager_;
    std::vector<ColourSpan> spans_;
    QString suggestionTail_;
    QString suggestionExtra_;
};

// The search-mode button, outlined in the focus colour; each click moves to the next mode.
class BlobButton final : public QToolButton {
public:
    explicit BlobButton(QWidget* parent = nullptr);
    int mode() const { return mode_; }
    void setMode(int mode);
    // "name", "content" or "any".
    static QString modeTitle(int mode);
    void switchMode();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int mode_ = 0;
};

// The magnifying glass at the left of the field: a press opens the history menu.
class MagnifyingGlassPopupClick final : public QLabel {
public:
    explicit MagnifyingGlassPopupClick(QWidget* parent = nullptr);
    QToolButton* popupButton() const { return popupButton_; }
    void setPopupButton(QToolButton* button) { popupButton_ = button; }

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    QPointer<QToolButton> popupButton_;
};

}  // namespace corvix
