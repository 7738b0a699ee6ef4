/*
 * Lays out, paints and hit-tests a sequence of text runs, and draws a rounded label. runRects() is
 * the one source of geometry: painting, clicks, the marked run and the image positions work from
 * it, and it gives one rectangle per run, in the order of runs_. No rectangle is cached, so new
 * runs or a new line height count from the next call. BubbleView leaves its text to a child label
 * and paints the shape behind it.
 */
#include "Corvix/querywindow/TaggedTextView.h"

#include "Corvix/core/RunsWhenOpened.h"
#include "platform/desktop/RevealInFileManager.h"
#include "platform/foundation/Workspace.h"
#include "platform/ui/Alert.h"

#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace corvix {

TaggedTextView::TaggedTextView(QWidget* parent)
    : QWidget(parent),
      openLink([](const platform::URL& url) { return platform::Workspace::openURL(url); }),
      revealLink([this](const platform::URL& url) {
          // window() is looked up at the click, so the failure alert gets the window the view is
          // in by then.
          platform::revealInFileManager(std::vector<platform::URL>{url}, platform::revealFailureAlert(window()));
          return true;
      }) {
    setObjectName(QStringLiteral("pathTextView"));
    setCursor(Qt::ArrowCursor);
    setContextMenuPolicy(Qt::PreventContextMenu);
}

void TaggedTextView::setRuns(std::vector<Run> runs) {
    runs_ = std::move(runs);
    update();
}

QString TaggedTextView::plainText() const {
    QString text;
    for (const auto& run : runs_) {
        if (run.startsLine) text += QLatin1Char('\n');
        text += run.text;
    }
    return text;
}

void TaggedTextView::setLineHeight(int height) {
    lineHeight_ = std::max(1, height);
    update();
}

int TaggedTextView::numberOfLines() const {
    int lines = 1;
    for (const auto& run : runs_) lines += run.startsLine ? 1 : 0;
    return lines;
}

std::vector<QRect> TaggedTextView::runRects() const {
    std::vector<QRect> rects;
    rects.reserve(runs_.size());
    double x = kInsetX;
    int line = 0;
    for (const auto& run : runs_) {
        if (run.startsLine) {
            ++line;
            x = kInsetX;
        }
        // x keeps its fraction and only the rectangle is rounded, so errors do not add up along
        // the line. Two runs 10.4 wide get the left edges 5 and 15 (from 15.4) and are each 11
        // wide, so they share pixel column 15.
        const double width = QFontMetricsF(run.font).horizontalAdvance(run.text);
        rects.emplace_back(int(x), kInsetY + line * lineHeight_, int(std::ceil(width)), lineHeight_);
        x += width;
    }
    return rects;
}

std::optional<QRect> TaggedTextView::firstTagRect() const {
    const auto rects = runRects();
    std::optional<QRect> tag;
    for (std::size_t i = 0; i < runs_.size(); ++i) {
        if (runs_[i].hilite) tag = rects[i];
    }
    return tag;
}

std::vector<QRect> TaggedTextView::imageRects() const {
    const auto rects = runRects();
    // Starts as null rectangles, which keeps the indexes equal to those of runs_.
    std::vector<QRect> images(runs_.size());
    bool firstImage = true;
    for (std::size_t i = 0; i < runs_.size(); ++i) {
        const auto& run = runs_[i];
        if (run.image.isNull()) continue;
        // Into the blanks of its run: after the chevron, never over it.
        const QString lead = run.text.left(run.text.indexOf(QChar(0x203A)) + 1);
        // Without a chevron indexOf() gives -1, so lead is empty and chevronEnd is 0. With a lead
        // 10 wide it is 14: a first image then moves from 5 to 14, while a later one stays at 17.
        const int chevronEnd = lead.trimmed().isEmpty() ? 0 : int(QFontMetricsF(run.font).horizontalAdvance(lead)) + 4;
        const int right = std::max(firstImage ? 5 : 17, chevronEnd);
        firstImage = false;
        // From stored pixels to view units: 32 pixels at a ratio of 2 take up 16.
        const QSize size = (QSizeF(run.image.size()) / run.image.devicePixelRatio()).toSize();
        images[i] = QRect(QPoint(rects[i].left() + right, rects[i].top() + 4), size);
    }
    return images;
}

void TaggedTextView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const auto rects = runRects();
    const auto images = imageRects();
    painter.setPen(palette().color(QPalette::WindowText));
    for (std::size_t i = 0; i < runs_.size(); ++i) {
        const auto& run = runs_[i];
        painter.setFont(run.font);
        // Text drawn as it stands: no markup, no mnemonics.
        painter.drawText(rects[i], Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, run.text);
        if (!run.image.isNull()) painter.drawImage(images[i], run.image);
    }
}

void TaggedTextView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const auto rects = runRects();
    // The first run hit decides, also where rounded rectangles overlap; a run without a link ends
    // the search.
    for (std::size_t i = 0; i < runs_.size(); ++i) {
        if (!rects[i].contains(event->position().toPoint())) continue;
        const std::string& link = runs_[i].link;
        // Only the absolute paths the bar set are links; nothing else is opened.
        if (link.empty() || link.front() != '/') return;
        const auto url = platform::URL::fileURL(link);
        if (runsWhenOpened(link)) {
            if (revealLink) revealLink(url);
        } else if (openLink) {
            openLink(url);
        }
        return;
    }
}

// Accepted, so that the event is not passed on to the parent widget.
void TaggedTextView::contextMenuEvent(QContextMenuEvent* event) { event->accept(); }

BubbleView::BubbleView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("pathBubble"));
    // Clicks on the bubble go to what lies beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 0, 2, 0);
    label_ = new QLabel(this);
    label_->setTextFormat(Qt::PlainText);
    label_->setAlignment(Qt::AlignCenter);
    // On the fill of selected text, in the colour of selected text.
    label_->setForegroundRole(QPalette::HighlightedText);
    layout->addWidget(label_);
}

void BubbleView::setText(const QString& text) { label_->setText(text); }

QString BubbleView::text() const { return label_->text(); }

// The active group is asked for by name, so the fill stays the same in an inactive window.
QColor BubbleView::tagBackGroundColor() const { return palette().color(QPalette::Active, QPalette::Highlight); }

QColor BubbleView::tagBorderColor() const {
    // A quarter of the way to black.
    const QColor fill = tagBackGroundColor();
    return QColor::fromRgbF(fill.redF() * 0.75f, fill.greenF() * 0.75f, fill.blueF() * 0.75f, fill.alphaF());
}

void BubbleView::paintEvent(QPaintEvent*) {
    if (rect().isEmpty()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // Half a pixel in, so that the one-pixel outline covers whole pixels inside the widget.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCornerRadius, kCornerRadius);
    painter.fillPath(shape, tagBackGroundColor());
    painter.setPen(QPen(tagBorderColor(), 1));
    painter.drawPath(shape);
}

}  // namespace corvix
