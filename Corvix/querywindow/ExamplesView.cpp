/*
 * Rotates tips and example queries through a pair of labels as rich text. Showing the widget
 * starts the model, which shuffles its entries into a pool and arms a one-shot timer; a tick
 * renders the next entry, calls changed and arms the tick after it. The view answers changed by
 * writing the text into the label that is faded out and cross-fading the two. Hiding the widget
 * cancels the timer, and showing it again begins a new shuffle.
 */
#include "Corvix/querywindow/ExamplesView.h"

#include "Corvix/Language/QueryContainer.h"
#include "Corvix/core/GCDAdditions.h"
#include "Corvix/core/PreferenceKeys.h"
#include "Corvix/queryediting/ExampleQueries.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPalette>
#include <QPropertyAnimation>
#include <QStackedLayout>

#include <algorithm>
#include <random>

namespace corvix {

const std::vector<std::string>& ExamplesViewModel::examples() { return exampleQueries(); }

const std::vector<std::string>& ExamplesViewModel::tips() {
    // Stored as shown, stray blanks included.
    static const std::vector<std::string> list{
        "Tip: Type a / then a path to browse your files live,\nright from the search field. Use Alt-Left arrow to move up folders.",
        "Tip: Combine searches with AND, OR and NOT, \nand group them with ( ) for precise control.",
        "Tip: Put a minus before a word to leave it out,\nlike  holiday -work.",
        "Tip: Turn on Disk Caching in Settings -> Disk Caching\nto speed up searching network drives and even search when disconnected.",
        "Tip: Add \"use OCR\" to a content search\nto find text inside scans and images.",
        "Tip: Have an idea or found a bug?\nChoose Help -> Send Feedback.",
        "Tip: To watch searches and cache updates as they run \nchoose Window -> Activity.",
        "Tip: To preview a file's text with your content matches\nhighlighted choose Window -> Text Preview.",
    };
    return list;
}

// Kept apart from tips() because start() adds it only while a cache is switched on.
const std::string& ExamplesViewModel::cacheViewerTip() {
    static const std::string tip = "Tip: To explore what's stored in your disk caches\nchoose Window -> Cache Viewer.";
    return tip;
}

ExamplesViewModel::ExamplesViewModel() = default;

ExamplesViewModel::~ExamplesViewModel() { stop(); }

// Either cache is enough. start() reads this once, so a changed setting shows up in the next
// cycle.
bool ExamplesViewModel::cachingEnabled() {
    return Preferences::defaults().boolForKey("diskCatalogCaching") || Preferences::defaults().boolForKey("fileContentCaching");
}

void ExamplesViewModel::start() {
    // Without this, a second start would leave the former timer running beside the new one.
    stop();
    std::vector<std::string> cycleTips = tips();
    if (cachingEnabled()) cycleTips.push_back(cacheViewerTip());
    // Kept after the shuffle so that tick() can tell a tip from an example by its text.
    activeTips_ = cycleTips;
    pool_ = cycleTips;
    pool_.insert(pool_.end(), examples().begin(), examples().end());
    static std::random_device device;
    std::shuffle(pool_.begin(), pool_.end(), std::mt19937(device()));
    nextIndex_ = 0;
    arm(kTipSeconds);
}

void ExamplesViewModel::stop() {
    if (timer_) timer_->cancel();
    timer_.reset();
}

// Schedules a single tick; tick() arms the next one, which lets the wait depend on the entry just
// shown.
void ExamplesViewModel::arm(double seconds) {
    const std::weak_ptr<int> alive = alive_;
    timer_ = GCDAdditions::perform(seconds, std::nullopt, [this, alive] {
        // A discarded model's pending tick does nothing.
        if (!alive.expired()) tick();
    });
}

void ExamplesViewModel::tick() {
    if (pool_.empty()) return;
    currentEntry_ = pool_[static_cast<std::size_t>(nextIndex_)];
    // Three entries run 0, 1, 2, 0 in the same shuffled order. The early return above keeps the
    // divisor from being zero.
    nextIndex_ = (nextIndex_ + 1) % static_cast<std::int64_t>(pool_.size());
    isTip_ = std::find(activeTips_.begin(), activeTips_.end(), currentEntry_) != activeTips_.end();
    // The palette is read on each tip, so a changed highlight colour reaches the next one.
    current_ = isTip_ ? attributedTip(currentEntry_, QApplication::palette().color(QPalette::Highlight))
                      : attributedExample(currentEntry_);
    // Called once the entry, its kind and its text are all set, since the listener reads them
    // back.
    if (changed) changed();
    arm(isTip_ ? kTipSeconds : kExampleSeconds);
}

namespace {

QString centred(const QString& body) { return "<div align=\"center\">" + body + "</div>"; }

// Escaping comes first; the other way round would turn the break tags into visible text.
QString html(const QString& text) { return text.toHtmlEscaped().replace('\n', "<br>"); }

}  // namespace

// Strips right quotes from both ends, parses what is left as a query and colours it by the
// parser's spans.
QString ExamplesViewModel::attributedExample(const std::string& example) {
    std::string text = example;
    const std::string rightQuote = "\u201d";
    while (text.size() >= rightQuote.size() && text.compare(0, rightQuote.size(), rightQuote) == 0) text.erase(0, rightQuote.size());
    while (text.size() >= rightQuote.size() && text.compare(text.size() - rightQuote.size(), rightQuote.size(), rightQuote) == 0)
        text.erase(text.size() - rightQuote.size());
    const QueryContainer query(text, std::nullopt, false);
    // Spans are given in UTF-16 units, which are also QString's units, so one index serves both
    // the text and the colours.
    const QString whole = QString::fromStdString(text);
    // A later span's colour replaces an earlier one's: paint them into one colour per unit.
    std::vector<std::optional<QueryDisplayColor>> colours(static_cast<std::size_t>(whole.size()));
    for (const auto& span : query.styleQueryString(true)) {
        const auto colour = colorForRole(span.role);
        // The last test ignores the part of a span that reaches past the text.
        for (std::size_t i = span.utf16.location; i < span.utf16.location + span.utf16.length && i < colours.size(); ++i) colours[i] = colour;
    }
    QString body;
    for (int i = 0; i < whole.size();) {
        // Gathers a run of equal colour into one piece: units coloured red, red, blue give two
        // pieces, not three.
        int j = i;
        while (j < whole.size() && colours[static_cast<std::size_t>(j)] == colours[static_cast<std::size_t>(i)]) ++j;
        const QString piece = html(whole.mid(i, j - i));
        if (const auto& c = colours[static_cast<std::size_t>(i)]) {
            // Both values go in with one arg() call, so a "%1" typed in the query is not taken for
            // a placeholder.
            body += QString("<span style=\"color:%1\">%2</span>").arg(QColor(c->red, c->green, c->blue).name(), piece);
        } else {
            body += piece;
        }
        i = j;
    }
    return centred("<span style=\"font-size:36pt\">" + body + "</span>");
}

QString ExamplesViewModel::attributedTip(const std::string& tip, const QColor& accent) {
    return centred(QString("<span style=\"font-size:30pt; font-weight:500; color:%1\">%2</span>")
                       .arg(accent.name(), html(QString::fromStdString(tip))));
}

// ---- ExamplesView

namespace {

QLabel* makeLabel() {
    auto* label = new QLabel;
    label->setTextFormat(Qt::RichText);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    // The width hint is ignored so that a long entry wraps instead of widening the window.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
    return label;
}

// The label owns both the effect and the animation. No start value is set, so a fade begins at the
// opacity the label has at that moment.
QPropertyAnimation* fadeOf(QLabel* label, qreal opacity) {
    auto* effect = new QGraphicsOpacityEffect(label);
    effect->setOpacity(opacity);
    label->setGraphicsEffect(effect);
    auto* animation = new QPropertyAnimation(effect, "opacity", label);
    animation->setDuration(1000);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    return animation;
}

}  // namespace

ExamplesView::ExamplesView(QWidget* parent)
    : QWidget(parent), model_(std::make_unique<ExamplesViewModel>()), front_(makeLabel()), back_(makeLabel()) {
    setObjectName("examplesView");
    front_->setObjectName("examplesFront");
    back_->setObjectName("examplesBack");
    auto* stack = new QStackedLayout(this);
    stack->setStackingMode(QStackedLayout::StackAll);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->addWidget(front_);
    stack->addWidget(back_);
    frontFade_ = fadeOf(front_, 1);
    backFade_ = fadeOf(back_, 0);
    model_->changed = [this] { modelChanged(); };
}

// The callback captures this view, so it is dropped before the members it uses are destroyed.
ExamplesView::~ExamplesView() { model_->changed = nullptr; }

QLabel* ExamplesView::shownLabel() const { return showFront_ ? front_ : back_; }

void ExamplesView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    model_->start();
}

void ExamplesView::hideEvent(QHideEvent* event) {
    model_->stop();
    QWidget::hideEvent(event);
}

void ExamplesView::modelChanged() {
    // The label behind takes the new entry, then the two swap places in a cross-fade.
    (showFront_ ? back_ : front_)->setText(model_->current());
    // Flipped before the end values are set, because they follow the label that is to be shown.
    showFront_ = !showFront_;
    // A fade still running is halted here and goes on from its present opacity towards the new end
    // value, without a jump.
    frontFade_->stop();
    backFade_->stop();
    frontFade_->setEndValue(showFront_ ? 1.0 : 0.0);
    backFade_->setEndValue(showFront_ ? 0.0 : 1.0);
    frontFade_->start();
    backFade_->start();
    (showFront_ ? front_ : back_)->raise();
}

}  // namespace corvix
