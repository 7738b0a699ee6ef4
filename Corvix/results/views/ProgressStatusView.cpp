/*
 * Draws the one-line status bar from a shared model: a warning icon, a sentence and a spinner. The
 * model calls the registered observer, which runs refresh(); that function reads the model's state
 * again and keeps no copy of it. Resizing the view runs refresh() too, because the cut of the
 * sentence depends on the label's width.
 */
#include "Corvix/results/views/ProgressStatusView.h"

#include "platform/ui/SymbolIcons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QTimer>

namespace corvix {
namespace {

// A turning arc, drawn at 0.6 of its 16-pixel frame.
class Spinner : public QWidget {
public:
    // Each tick turns the arc by 30 degrees, so a full turn takes 12 ticks of 80 ms, just under a
    // second.
    explicit Spinner(QWidget* parent) : QWidget(parent) {
        setFixedSize(16, 16);
        timer_.setInterval(80);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] {
            angle_ = (angle_ + 30) % 360;
            update();
        });
    }

protected:
    // The timer runs only between show and hide, so refresh() starts and stops the animation just
    // by changing visibility.
    void showEvent(QShowEvent*) override { timer_.start(); }
    void hideEvent(QHideEvent*) override { timer_.stop(); }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The side is 9.6 pixels, which leaves a margin of 3.2 around the arc.
        const double side = 16 * 0.6;
        const QRectF box((16 - side) / 2, (16 - side) / 2, side, side);
        painter.setPen(QPen(palette().color(QPalette::PlaceholderText), 1.5));
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise when positive. The
        // minus sign makes the arc turn clockwise, and its span of 270 degrees leaves a quarter
        // open.
        painter.drawArc(box, -angle_ * 16, 270 * 16);
    }

private:
    QTimer timer_;
    int angle_ = 0;
};

}  // namespace

ProgressStatusView::ProgressStatusView(std::shared_ptr<ProgressViewModel> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
    setObjectName(QStringLiteral("progressStatusView"));
    setFixedHeight(35);
    auto* layout = new QHBoxLayout(this);
    layout->setSpacing(6);
    layout->setContentsMargins(8, 0, 8, 2);

    errorIcon_ = new QLabel(this);
    errorIcon_->setObjectName(QStringLiteral("errorIcon"));
    QPixmap triangle = platform::symbolIcon("exclamationmark.triangle.fill").pixmap(QSize(14, 14));
    {
        // Tinted red whatever the theme's icon colour.
        QPainter painter(&triangle);
        // SourceIn keeps the icon's transparency and replaces only its colour. The enclosing block
        // ends the painter before the pixmap is handed to the label.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(triangle.rect(), QColor(220, 40, 30));
    }
    errorIcon_->setPixmap(triangle);
    layout->addWidget(errorIcon_);
    layout->addStretch(1);

    text_ = new QLabel(this);
    text_->setObjectName(QStringLiteral("statusText"));
    text_->setTextFormat(Qt::PlainText);
    text_->setWordWrap(false);
    QFont font = text_->font();
    font.setPixelSize(13);
    text_->setFont(font);
    QPalette palette = text_->palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
    text_->setPalette(palette);
    // Ignored keeps a long sentence from setting the label's preferred width and so pushing the
    // window wider; the layout decides the width and the text is cut to it.
    text_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    text_->setAlignment(Qt::AlignCenter);
    layout->addWidget(text_, 100);
    layout->addStretch(1);

    spinner_ = new Spinner(this);
    spinner_->setObjectName(QStringLiteral("spinner"));
    layout->addWidget(spinner_);

    // The model is shared and may outlive the view; once the view is gone the QPointer is null and
    // the observer does nothing.
    model_->addObserver([view = QPointer<ProgressStatusView>(this)] {
        if (view) view->refresh();
    });
    refresh();
}

QString ProgressStatusView::shownText() const { return text_->text(); }

QWidget* ProgressStatusView::errorIcon() const { return errorIcon_; }

void ProgressStatusView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    refresh();
}

void ProgressStatusView::refresh() {
    errorIcon_->setVisible(model_->showsError());
    spinner_->setVisible(model_->isSpinning());
    const QString full = QString::fromStdString(model_->text());
    const int width = std::max(0, text_->width());
    // The cut starts from the model's full text, not from what is shown, so widening the window
    // brings words back. With no width yet, the text is set whole.
    text_->setText(width > 0 ? text_->fontMetrics().elidedText(full, Qt::ElideRight, width) : full);
    text_->setToolTip(QString());
}

}  // namespace corvix
