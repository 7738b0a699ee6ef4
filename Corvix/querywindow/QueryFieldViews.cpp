#include "Corvix/querywindow/QueryFieldViews.h"

#include "platform/ui/SymbolIcons.h"

#include <QKeyEvent>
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
        if (onTap) onTap();
    });
    updateIcon();
}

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

void AutoCompleteSuggestionTextField::setExtraTextSuggestion(std::string suggestion) {
    extraTextSuggestion_ = std::move(suggestion);
    update();
}

QString AutoCompleteSuggestionTextField::displayText() const {
    if (extraTextSuggestion_.empty()) return {};
    return QString::fromUtf8("\u2014 ") + QString::fromStdString(extraTextSuggestion_);
}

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
    painter.drawText(QRect(origin, QSize(std::max(0, width() - origin.x()), height() - origin.y())),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, displayText());
}

// ---- QueryTextFieldBorder

QueryTextFieldBorder::QueryTextFieldBorder(QWidget* parent) : QFrame(parent) {}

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
    painter.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 5, 5);
}

// ---- QueryTextFieldWithBlobs

QueryTextFieldWithBlobs::QueryTextFieldWithBlobs(QWidget* parent) : QLineEdit(parent) {}

void QueryTextFieldWithBlobs::undo() {
    if (undoManager_) undoManager_->undo();
}

void QueryTextFieldWithBlobs::redo() {
    if (undoManager_) undoManager_->redo();
}

bool QueryTextFieldWithBlobs::validateMenuItem(EditAction action) const {
    switch (action) {
        case EditAction::undo: return undoManager_ && undoManager_->canUndo();
        case EditAction::redo: return undoManager_ && undoManager_->canRedo();
        case EditAction::other: break;
    }
    return true;
}

void QueryTextFieldWithBlobs::keyPressEvent(QKeyEvent* event) {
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

QString BlobButton::modeTitle(int mode) {
    switch (mode) {
        case 1: return "content";
        case 2: return "any";
        default: return "name";
    }
}

void BlobButton::switchMode() {
    mode_ = (mode_ + 1) % 3;
    setText(modeTitle(mode_));
}

void BlobButton::paintEvent(QPaintEvent* event) {
    QToolButton::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette().color(QPalette::Highlight), 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 6, 6);
}

// ---- MagnifyingGlassPopupClick

MagnifyingGlassPopupClick::MagnifyingGlassPopupClick(QWidget* parent) : QLabel(parent) {
    setPixmap(platform::symbolIcon("magnifyingglass").pixmap(16, 16));
}

void MagnifyingGlassPopupClick::mousePressEvent(QMouseEvent* event) {
    if (popupButton_) {
        popupButton_->showMenu();
        event->accept();
        return;
    }
    QLabel::mousePressEvent(event);
}

}  // namespace corvix
