/*
 * Shows hover previews in a small framed box laid over a result list, fed by notifications rather
 * than by direct calls from the list. The constructor builds one label for pictures and one for
 * text and subscribes to the hover-target notification; content addressed to the box's own window
 * goes on to show(), which makes one label visible or hides the box. Placement depends on the
 * box's final size, so it follows the resizing, and an event filter on the list repeats it when
 * the list changes size.
 */
#include "Corvix/results/views/HoverPreviewVC.h"

#include "Corvix/core/Logger.h"
#include "platform/foundation/OperationQueue.h"

#include <QEvent>
#include <QFontDatabase>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

namespace corvix {

HoverPreviewVC::HoverPreviewVC(QWidget* list) : QWidget(list) {
    setObjectName(QStringLiteral("hoverPreview"));
    // The box covers part of the list, so mouse events must pass through it; otherwise it would
    // take hovers and clicks from the rows beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    setStyleSheet(QStringLiteral("#hoverPreview { border: 1px solid #c8c8c8; }"));
    auto* layout = new QVBoxLayout(this);
    // The extra 1 leaves room for the style sheet's border: a padding of 3 gives margins of 4.
    layout->setContentsMargins(kPadding + 1, kPadding + 1, kPadding + 1, kPadding + 1);
    image_ = new QLabel(this);
    image_->setAlignment(Qt::AlignCenter);
    text_ = new QLabel(this);
    text_->setObjectName(QStringLiteral("hoverPreviewText"));
    text_->setTextFormat(Qt::PlainText);
    text_->setWordWrap(true);
    text_->setAlignment(Qt::AlignCenter);
    text_->setFixedSize(kTextFrame);
    QFont caption = text_->font();
    // A 9-point font becomes 7.5, an 8-point one stops at 7. A font sized in pixels reports -1
    // here and also gets 7.
    caption.setPointSizeF(std::max(7.0, caption.pointSizeF() - 1.5));
    text_->setFont(caption);
    layout->addWidget(image_);
    layout->addWidget(text_);
    // An explicit hide keeps the box from appearing along with its parent when the list is first
    // shown.
    QWidget::hide();
    list->installEventFilter(this);
    auto& center = platform::NotificationCenter::defaultCenter();
    observer_ = platform::ObserverRegistration(
        center, center.addObserver(ColumnPreviewManger::kChangedHoverTargetNotification, nullptr, nullptr,
                                   [this](const platform::Notification& notification) {
                                       // Only what is meant for this window.
                                       if (notification.object != static_cast<const void*>(window())) return;
                                       const auto found = notification.userInfo.find(ColumnPreviewManger::kPreviewContentKey);
                                       if (found == notification.userInfo.end()) return;
                                       // The pointer form of any_cast gives null for a value of
                                       // another type instead of throwing, so such a notification
                                       // is ignored.
                                       const auto* content = std::any_cast<HoverPreviewContent>(&found->second);
                                       if (content) show(*content);
                                   }));
    LogFunc("viewDidLoad()");
}

void HoverPreviewVC::show(const HoverPreviewContent& content) {
    content_ = content;
    switch (content.kind) {
    case HoverPreviewContent::Kind::none:
        hide();
        return;
    case HoverPreviewContent::Kind::image:
        image_->setPixmap(QPixmap::fromImage(content.image));
        image_->show();
        text_->hide();
        break;
    case HoverPreviewContent::Kind::text: {
        // Horizontal blanks go from the ends of the shown text, line breaks stay.
        QString shown = content.text.left(ColumnPreviewManger::kShownCharacters);
        while (!shown.isEmpty() && (shown.front() == QLatin1Char(' ') || shown.front() == QLatin1Char('\t'))) shown.remove(0, 1);
        while (!shown.isEmpty() && (shown.back() == QLatin1Char(' ') || shown.back() == QLatin1Char('\t'))) shown.chop(1);
        // The cut came before the trimming, so blanks count toward the limit and the result may be
        // shorter than it.
        text_->setText(shown);
        text_->show();
        image_->hide();
        break;
    }
    }
    // This must precede placeInCorner(), which computes the position from the box's current width
    // and height.
    adjustSize();
    placeInCorner();
    // The qualifier is needed because show(const HoverPreviewContent&) hides the base class's
    // show().
    QWidget::show();
    raise();
}

void HoverPreviewVC::placeInCorner() {
    if (QWidget* list = parentWidget()) {
        // For a list 800 wide and a box 264 wide, x is 800 - 264 - 10 = 526.
        move(list->width() - width() - kEdgeInset, list->height() - height() - kEdgeInset);
    }
}

bool HoverPreviewVC::eventFilter(QObject* watched, QEvent* event) {
    // The resize is only observed: the event still goes on to the list.
    if (watched == parentWidget() && event->type() == QEvent::Resize) placeInCorner();
    return QWidget::eventFilter(watched, event);
}

}  // namespace corvix
