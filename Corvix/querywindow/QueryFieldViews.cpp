/*
 * Provides the widgets of the query field: the line edit with coloured spans and a grey
 * suggestion, the border around it, and the buttons beside it. Suggestions are painted after the
 * base class has drawn and are not part of text(), so they cannot be selected or searched for.
 * Keys are offered to keyHandler before the line edit acts on them. The field and its border share
 * the focus state: the field sets isFirstResponder_ and asks its parent to repaint, and the border
 * reads the flag from its children while painting.
 */
#include "Corvix/querywindow/QueryFieldViews.h"

#include "platform/ui/SymbolIcons.h"

#include <QCoreApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QTextCharFormat>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyleOptionFrame>

namespace corvix {

namespace {

// The symbol drawn in one colour over its own shape.
QIcon tinted(const QIcon& icon, const QColor& color, QSize size) {
    QPixmap pixmap = icon.pixmap(size);
    QPainter painter(&pixmap);
    // SourceIn keeps the transparency of the pixels already there and takes only the new colour,
    // so filling the whole rectangle colours just the symbol.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), color);
    painter.end();
    return QIcon(pixmap);
}

}  // namespace

// ---- QueryEditButton

QueryEditButton::QueryEditButton(std::function<void()> onTap, QWidget* parent) : QToolButton(parent) {
    setObjectName("queryEditButton");
    setAutoRaise(true);
    setIconSize(QSize(22, 22));
    setAccessibleName(tr("Edit"));
    setToolTip(tr("Edit the query using the visual editor."));
    setAttribute(Qt::WA_Hover);
    connect(this, &QToolButton::clicked, this, [onTap = std::move(onTap)] {
        // An empty callback is allowed; the click then does nothing.
        if (onTap) onTap();
    });
    updateIcon();
}

// Renders the icon anew; the pointer events call it after changing hovering_, so the colour is
// asked for in the new state.
void QueryEditButton::updateIcon() {
    setIcon(tinted(platform::symbolIcon("square.and.pencil"), symbolColor(), iconSize()));
}

void QueryEditButton::enterEvent(QEnterEvent* event) {
    hovering_ = true;
    updateIcon();
    QToolButton::enterEvent(event);
}

void QueryEditButton::leaveEvent(QEvent* event) {
    hovering_ = false;
    updateIcon();
    QToolButton::leaveEvent(event);
}

// ---- AutoCompleteSuggestionTextField

AutoCompleteSuggestionTextField::AutoCompleteSuggestionTextField(QWidget* parent) : QLineEdit(parent) {
    QFont font = this->font();
    font.setPointSizeF(14);
    setFont(font);
}

// The suggestion lies outside the line edit's own text, so a repaint has to be requested here.
void AutoCompleteSuggestionTextField::setExtraTextSuggestion(std::string suggestion) {
    extraTextSuggestion_ = std::move(suggestion);
    update();
}

QString AutoCompleteSuggestionTextField::displayText() const {
    // Without this an empty suggestion would still show the dash.
    if (extraTextSuggestion_.empty()) return {};
    return QString::fromUtf8("\u2014 ") + QString::fromStdString(extraTextSuggestion_);
}

// Starts kGap pixels after the end of the text, measured in the field's font, and 2 pixels from
// the top.
QPoint AutoCompleteSuggestionTextField::suggestionOrigin() const {
    return {fontMetrics().horizontalAdvance(text()) + kGap, 2};
}

QSize AutoCompleteSuggestionTextField::sizeHint() const {
    // No width of its own: the query field above decides it.
    return {0, QLineEdit::sizeHint().height()};
}

void AutoCompleteSuggestionTextField::paintEvent(QPaintEvent* event) {
    QLineEdit::paintEvent(event);
    if (extraTextSuggestion_.empty()) return;
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::PlaceholderText));
    const QPoint origin = suggestionOrigin();
    // The width is held at zero when the text is wider than the field: with a width of 200 and an
    // origin at 230 it would otherwise be -30.
    painter.drawText(QRect(origin, QSize(std::max(0, width() - origin.x()), height() - origin.y())),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, displayText());
}

// ---- QueryTextFieldBorder

QueryTextFieldBorder::QueryTextFieldBorder(QWidget* parent) : QFrame(parent) {}

// Looks for the focus among the direct children only, so the text field must be placed straight
// inside the border. A child that is not a line edit gives a null field, which stays null through
// the second cast and is passed over.
QPen QueryTextFieldBorder::borderPen() const {
    for (auto* child : children()) {
        const auto* field = qobject_cast<const QLineEdit*>(child);
        const auto* blobs = dynamic_cast<const QueryTextFieldWithBlobs*>(field);
        if (blobs && blobs->isFirstResponder()) return QPen(palette().color(QPalette::Highlight), 2.0);
    }
    return QPen(QColor(Qt::lightGray), 0.25);
}

void QueryTextFieldBorder::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(borderPen());
    painter.setBrush(Qt::NoBrush);
    // The inset of 2 keeps the stroke inside the widget: the 2-wide highlight pen reaches 1 pixel
    // to either side of the line.
    painter.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 5, 5);
}

// ---- QueryTextFieldWithBlobs

QueryTextFieldWithBlobs::QueryTextFieldWithBlobs(QWidget* parent) : QLineEdit(parent) {}

void QueryTextFieldWithBlobs::setColourSpans(const std::vector<ColourSpan>& spans) {
    spans_ = spans;
    // A line edit takes formats only through an input-method event; one with
    // no text to commit and no pre-edit leaves text, caret and selection alone.
    QList<QInputMethodEvent::Attribute> attributes;
    const int caret = cursorPosition();
    for (const auto& span : spans) {
        QTextCharFormat format;
        format.setForeground(span.colour);
        // An input-method format counts its start from the caret, hence the subtraction: a span at
        // 5 with the caret at 8 is sent as -3. sendEvent delivers at once, so the caret has not
        // moved in between.
        attributes.append(QInputMethodEvent::Attribute(QInputMethodEvent::TextFormat, span.start - caret, span.length, format));
    }
    QInputMethodEvent event(QString(), attributes);
    QCoreApplication::sendEvent(this, &event);
}

void QueryTextFieldWithBlobs::setSuggestion(const QString& tail, const QString& extra) {
    // Setting the same pair again causes no repaint.
    if (tail == suggestionTail_ && extra == suggestionExtra_) return;
    suggestionTail_ = tail;
    suggestionExtra_ = extra;
    update();
}

// The tail wins when both are set. It continues the typed text directly, while the extra is a
// separate remark and gets a dash.
QString QueryTextFieldWithBlobs::suggestionDisplayText() const {
    if (!suggestionTail_.isEmpty()) return suggestionTail_;
    if (!suggestionExtra_.isEmpty()) return QString::fromUtf8("\u2014 ") + suggestionExtra_;
    return {};
}

// Works out where the line edit draws its text, from the style's contents area less the text
// margins, so that the suggestion lines up with it.
QRect QueryTextFieldWithBlobs::textRect() const {
    QStyleOptionFrame option;
    initStyleOption(&option);
    QRect r = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
    r = r.marginsRemoved(textMargins());
    // The line edit keeps two pixels between its contents edge and the text.
    return r.adjusted(2, 0, -2, 0);
}

int QueryTextFieldWithBlobs::textEndX() const { return textRect().left() + fontMetrics().horizontalAdvance(text()); }

// A text wider than its area is scrolled, and textEndX() then no longer gives the visible end, so
// paintEvent leaves the suggestion out.
bool QueryTextFieldWithBlobs::isScrolled() const { return fontMetrics().horizontalAdvance(text()) > textRect().width(); }

void QueryTextFieldWithBlobs::paintEvent(QPaintEvent* event) {
    QLineEdit::paintEvent(event);
    const QString shown = suggestionDisplayText();
    if (shown.isEmpty() || isScrolled()) return;
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::PlaceholderText));
    const QRect area = textRect();
    // A tail must join the last typed character without a gap; only the extra is set apart.
    const int gap = suggestionTail_.isEmpty() ? AutoCompleteSuggestionTextField::kGap : 0;
    const QRect after(textEndX() + gap, area.top(), std::max(0, area.right() - textEndX() - gap), area.height());
    // Shortens the suggestion with an ellipsis when the space left after the text is too small.
    painter.drawText(after, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     fontMetrics().elidedText(shown, Qt::ElideRight, after.width()));
}

void QueryTextFieldWithBlobs::focusInEvent(QFocusEvent* event) {
    // Set before the parent's repaint is requested, because the border chooses its pen by this
    // flag.
    isFirstResponder_ = true;
    if (parentWidget()) parentWidget()->update();
    QLineEdit::focusInEvent(event);
}

void QueryTextFieldWithBlobs::focusOutEvent(QFocusEvent* event) {
    // A pop-up (the history menu, a completer) leaves the field in charge.
    if (event->reason() != Qt::PopupFocusReason) isFirstResponder_ = false;
    if (parentWidget()) parentWidget()->update();
    QLineEdit::focusOutEvent(event);
}

// Uses the attached undo manager in place of the line edit's own history; without a manager
// nothing happens.
void QueryTextFieldWithBlobs::undo() {
    if (undoManager_) undoManager_->undo();
}

void QueryTextFieldWithBlobs::redo() {
    if (undoManager_) undoManager_->redo();
}

// Undo and redo are available only with a manager that has a step to take; other actions are not
// restricted here.
bool QueryTextFieldWithBlobs::validateMenuItem(EditAction action) const {
    switch (action) {
        case EditAction::undo: return undoManager_ && undoManager_->canUndo();
        case EditAction::redo: return undoManager_ && undoManager_->canRedo();
        case EditAction::other: break;
    }
    return true;
}

// Catches two keys that would be used up before keyPressEvent: Escape by a shortcut, and Tab by
// focus movement. A Tab the handler declines goes on to the base class and moves the focus as
// usual.
bool QueryTextFieldWithBlobs::event(QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride && keyHandler) {
        // Escape also stops the window's search through its shortcut; the field
        // drops its suggestion first and lets the shortcut have the key.
        const auto* key = static_cast<QKeyEvent*>(event);
        // The handler's answer is ignored on purpose: accepting this event would make the key an
        // ordinary key press and the shortcut would not fire.
        if (key->key() == Qt::Key_Escape) keyHandler(key->key(), key->modifiers());
    }
    if (event->type() == QEvent::KeyPress && keyHandler) {
        // Tab would move the focus before the key reaches the field.
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) && keyHandler(key->key(), key->modifiers())) {
            event->accept();
            return true;
        }
    }
    return QLineEdit::event(event);
}

// The handler comes first and can take any key. Undo and redo are caught next, since the base
// class would apply them to its own history.
void QueryTextFieldWithBlobs::keyPressEvent(QKeyEvent* event) {
    if (keyHandler && keyHandler(event->key(), event->modifiers())) {
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::Undo)) {
        undo();
        return;
    }
    if (event->matches(QKeySequence::Redo)) {
        redo();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

// ---- BlobButton

BlobButton::BlobButton(QWidget* parent) : QToolButton(parent) {
    setText(modeTitle(mode_));
    connect(this, &QToolButton::clicked, this, &BlobButton::switchMode);
}

// Values other than 1 and 2 read as "name", including ones setMode stores without checking.
QString BlobButton::modeTitle(int mode) {
    switch (mode) {
        case 1: return "content";
        case 2: return "any";
        default: return "name";
    }
}

void BlobButton::setMode(int mode) {
    mode_ = mode;
    setText(modeTitle(mode_));
}

void BlobButton::switchMode() {
    // name, content, any, then name again; a mode out of range counts as "any".
    setMode(mode_ == 0 || mode_ == 1 ? mode_ + 1 : 0);
}

void BlobButton::paintEvent(QPaintEvent* event) {
    QToolButton::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette().color(QPalette::Highlight), 1.5));
    painter.setBrush(Qt::NoBrush);
    // The inset of 0.75 is half the pen width of 1.5, so the outline touches the widget's edge
    // without being cut off.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 6, 6);
}

// ---- MagnifyingGlassPopupClick

MagnifyingGlassPopupClick::MagnifyingGlassPopupClick(QWidget* parent) : QLabel(parent) {
    setPixmap(platform::symbolIcon("magnifyingglass").pixmap(16, 16));
}

void MagnifyingGlassPopupClick::mousePressEvent(QMouseEvent* event) {
    // With a button attached, a click on the glass opens that button's menu; without one it is
    // handled as on a plain label.
    if (popupButton_) {
        popupButton_->showMenu();
        event->accept();
        return;
    }
    QLabel::mousePressEvent(event);
}

}  // namespace corvix
