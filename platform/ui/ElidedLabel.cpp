/*
 * Keeps the whole text in fullText_ and gives QLabel only a shortened copy, cut anew at each text
 * change or resize, so widening the label brings hidden characters back.
 */
#include "platform/ui/ElidedLabel.h"

#include "platform/ui/PlainToolTip.h"

#include <QFontMetrics>
#include <QResizeEvent>

namespace platform {

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    // Ignored lets the layout disregard the text's width, so a long text does not widen the
    // window.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ElidedLabel::setFullText(const QString& text) {
    if (text == fullText_ && !text.isEmpty()) return;
    fullText_ = text;
    setToolTip(plainToolTip(text));
    updateElided();
}

QSize ElidedLabel::minimumSizeHint() const {
    return {fontMetrics().horizontalAdvance(QStringLiteral("…")) * 3, QLabel::minimumSizeHint().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    updateElided();
}

void ElidedLabel::updateElided() {
    QLabel::setText(fontMetrics().elidedText(fullText_, Qt::ElideMiddle, std::max(0, contentsRect().width())));
}

}  // namespace platform
