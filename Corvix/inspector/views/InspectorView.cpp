/*
 * Draws the inspector model's state as one of three stacked pages: nothing, several items, or one
 * item. Each model change runs follow(), which for a single item rebuilds the body below the
 * preview from scratch instead of patching its widgets. The preview header is kept outside that
 * body and has its own path: a delay timer, a load on previewQueue_, then a hop to the main
 * thread. previewGeneration_ and alive_ decide there whether the result is still wanted, so code
 * that abandons a preview has to raise the generation.
 */
#include "Corvix/inspector/views/InspectorView.h"

#include "Corvix/results/UINodeIconCache.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/ui/SymbolIcons.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvix {
namespace {

// Starts from the label's own font, so the heading keeps the application's family and size and
// just turns bold.
QLabel* headline(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

QLabel* secondary(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // Plain text is forced because a label otherwise guesses the format, and a name or message
    // containing tags would be rendered as markup.
    label->setTextFormat(Qt::PlainText);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// The text with places where a line may break: after path separators and
// within long unbroken runs (a digest, a long file name). A label wraps only
// at such places, and a run wider than the pane would widen it past the window.
QString breakable(const QString& text) {
    constexpr int kLongestRun = 16;
    constexpr QChar kBreakOpportunity(0x200B);  // zero-width space
    QString out;
    // Makes room for one extra character in every 16. Text with many slashes needs more, and the
    // string then simply grows.
    out.reserve(text.size() + text.size() / kLongestRun);
    int run = 0;
    for (const QChar character : text) {
        out += character;
        // A label can already wrap at a space, so counting starts again after it.
        if (character.isSpace()) {
            run = 0;
            continue;
        }
        // A slash gets a break at once; otherwise the 16th character of a run does, so a 32-digit
        // MD5 gets breaks after digits 16 and 32. If that character is the first half of a
        // surrogate pair, run is left at 16 and the break follows the second half.
        if (character == QLatin1Char('/') || ++run >= kLongestRun) {
            // Never between the halves of a surrogate pair.
            if (character.isHighSurrogate()) continue;
            out += kBreakOpportunity;
            run = 0;
        }
    }
    return out;
}

QLabel* selectable(const QString& text, QWidget* parent) {
    auto* label = new QLabel(breakable(text), parent);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Wrapping works together with breakable(): without the inserted break places a long path
    // would still demand its full width.
    label->setWordWrap(true);
    return label;
}

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QPushButton* linkButton(const QString& title, const char* name, QWidget* parent) {
    auto* button = new QPushButton(title, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { color: palette(link); border: none; padding: 0; text-align: left; }"));
    // The Maximum policy keeps the button no wider than its title, so the empty space beside it
    // does not react to clicks.
    button->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    return button;
}

QString qt(const std::string& text) { return QString::fromStdString(text); }

// A filled circle in the tag's colour, or the secondary colour without one.
QPixmap tagDot(const std::optional<LabelColor>& color, const QPalette& palette) {
    // The pixmap is made in device pixels but painted in logical ones: at a ratio of 2 it holds 20
    // by 20 pixels and still counts as 10 by 10. Without an application object the ratio is 1.
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    QPixmap pixmap(QSize(10, 10) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color ? QColor(color->red, color->green, color->blue) : palette.color(QPalette::PlaceholderText));
    // The half-unit inset leaves room for the smoothed edge, which would be cut off at the border
    // of the pixmap.
    painter.drawEllipse(QRectF(0.5, 0.5, 9, 9));
    return pixmap;
}

}  // namespace

// The three pages are built once here; afterwards just singleBody_ is replaced. The text source is
// a member that loadPreview() copies into each job.
InspectorView::InspectorView(std::shared_ptr<InspectorViewModel> model, QWidget* parent)
    : QScrollArea(parent),
      model_(std::move(model)),
      textSource_(&PreviewContentLoader::extractedText),
      previewQueue_(std::make_unique<platform::OperationQueue>("InspectorView.preview", 1)) {
    setObjectName(QStringLiteral("inspectorView"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    // With no horizontal scrolling, whatever is wider than the pane would be out of reach, so long
    // values have to wrap.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setMinimumWidth(kMinimumWidth);
    setMaximumWidth(kMaximumWidth);

    pages_ = new QStackedWidget;
    emptyPage_ = new QWidget(pages_);
    multiplePage_ = new QWidget(pages_);
    auto* multipleColumn = new QVBoxLayout(multiplePage_);
    multipleColumn->addStretch(1);
    auto* symbol = new QLabel(multiplePage_);
    symbol->setAlignment(Qt::AlignCenter);
    symbol->setPixmap(platform::symbolIcon("doc.on.doc").pixmap(48, 48));
    multipleColumn->addWidget(symbol);
    multipleCount_ = headline({}, multiplePage_);
    multipleCount_->setObjectName(QStringLiteral("multipleCount"));
    multipleCount_->setAlignment(Qt::AlignCenter);
    multipleColumn->addWidget(multipleCount_);
    multipleSize_ = secondary({}, multiplePage_);
    multipleSize_->setObjectName(QStringLiteral("multipleSize"));
    multipleSize_->setAlignment(Qt::AlignCenter);
    multipleColumn->addWidget(multipleSize_);
    multipleColumn->addStretch(1);

    singlePage_ = new QWidget(pages_);
    auto* singleColumn = new QVBoxLayout(singlePage_);
    singleColumn->setContentsMargins(12, 12, 12, 12);
    singleColumn->setSpacing(12);
    previewHeader_ = new QLabel(singlePage_);
    previewHeader_->setObjectName(QStringLiteral("previewHeader"));
    previewHeader_->setFixedHeight(kPreviewHeight);
    previewHeader_->setAlignment(Qt::AlignCenter);
    // The Ignored policy keeps a wide picture or long text line from forcing its width on the
    // pane.
    previewHeader_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    previewHeader_->setWordWrap(true);
    previewHeader_->setTextFormat(Qt::PlainText);
    singleColumn->addWidget(previewHeader_);
    singleBody_ = new QWidget(singlePage_);
    singleColumn->addWidget(singleBody_);
    singleColumn->addStretch(1);

    // The stack makes the first page added the current one, so the view starts out on the empty
    // page.
    for (auto* page : {emptyPage_, multiplePage_, singlePage_}) pages_->addWidget(page);
    setWidget(pages_);

    previewTimer_ = new QTimer(this);
    // Single-shot, so each selection leads to at most one load. Moving quickly through a list
    // keeps restarting the wait, and files passed over are not read.
    previewTimer_->setSingleShot(true);
    previewTimer_->setInterval(kPreviewDelay);
    connect(previewTimer_, &QTimer::timeout, this, [this] {
        if (pendingURL_) loadPreview(*pendingURL_);
    });

    showPlaceholder();
    subscription_ = model_->changed.subscribe([this] { follow(); });
    // The model may already hold an item when the view is made, so its state is drawn once without
    // waiting for a change.
    follow();
}

InspectorView::~InspectorView() {
    // Comes first so that results already queued on the main thread find alive_ expired and leave
    // this object alone. The queue must be emptied before the other members go, because its
    // operations carry a pointer to the view.
    alive_.reset();
    previewQueue_->cancelAllOperations();
    previewQueue_.reset();  // waits for a read under way
}

QString InspectorView::shownPage() const {
    if (pages_->currentWidget() == multiplePage_) return QStringLiteral("multiple");
    if (pages_->currentWidget() == singlePage_) return QStringLiteral("single");
    return QStringLiteral("empty");
}

// Runs on every model change, whether of the state or of the digests, and reads the whole state
// again, so it does not matter which of the two changed.
void InspectorView::follow() {
    const auto& state = model_->state();
    if (const auto* item = std::get_if<InspectorViewModel::Item>(&state)) {
        showSingle(*item);
        return;
    }
    // Leaving single items discards the page's own state.
    showMore_ = false;
    previewTimer_->stop();
    // Forgetting the URL makes a later return to the same file start a new preview.
    pendingURL_.reset();
    // Makes a load under way stale: one started as generation 3 finds 4 on arrival and is dropped.
    ++previewGeneration_;
    previewURL_.reset();
    previewLoaded_ = false;
    showPlaceholder();
    if (const auto* several = std::get_if<InspectorViewModel::Multiple>(&state)) {
        multipleCount_->setText(QString::number(several->count) + QStringLiteral(" items selected"));
        multipleSize_->setText(qt(several->totalSize));
        pages_->setCurrentWidget(multiplePage_);
    } else {
        pages_->setCurrentWidget(emptyPage_);
    }
}

void InspectorView::showSingle(const InspectorViewModel::Item& item) {
    // Always rebuilt, because this call may bring tags, dimensions or a new digest state for the
    // item already shown.
    rebuildSingle(item);
    pages_->setCurrentWidget(singlePage_);
    // Tags or dimensions arriving for the same item do not restart the preview.
    if (!pendingURL_ || !(*pendingURL_ == item.url)) startPreviewDelay(item.url);
}

// Builds a new body and puts it in the old one's place in the layout, leaving the preview header
// above it as it is. showMore_ and the model's digest state are read during the build, so a change
// to either needs another rebuild to be seen.
void InspectorView::rebuildSingle(const InspectorViewModel::Item& item) {
    auto* layout = static_cast<QVBoxLayout*>(singlePage_->layout());
    auto* body = new QWidget(singlePage_);
    body->setObjectName(QStringLiteral("inspectorSingleBody"));
    delete layout->replaceWidget(singleBody_, body);  // the old item is ours to free
    // Deletion waits for the event loop because a button inside the old body may still be handling
    // the click that led here. Until then the old body is hidden, so that it does not show through
    // the new one.
    singleBody_->deleteLater();
    singleBody_->hide();
    // Must be set before addHashesSection() runs, since that method takes singleBody_ as the
    // parent of its widgets.
    singleBody_ = body;

    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto* title = new QVBoxLayout;
    title->setSpacing(2);
    auto* name = selectable(qt(item.name), body);
    name->setObjectName(QStringLiteral("itemName"));
    QFont nameFont = name->font();
    nameFont.setBold(true);
    name->setFont(nameFont);
    // Limits the name to two lines: with a line spacing of 16 the label gets at most 34 pixels,
    // and the rest is cut off.
    name->setMaximumHeight(QFontMetrics(nameFont).lineSpacing() * 2 + 2);
    title->addWidget(name);
    // A kind of "Document" and a size of "4 KB" give "Document - 4 KB"; without a size text the
    // kind stands alone.
    const std::string line = item.sizeText.empty() ? item.kind : item.kind + " - " + item.sizeText;
    auto* secondaryLine = secondary(qt(line), body);
    secondaryLine->setObjectName(QStringLiteral("secondaryLine"));
    title->addWidget(secondaryLine);
    column->addLayout(title);
    column->addWidget(divider(body));

    auto* information = new QVBoxLayout;
    information->setSpacing(8);
    information->addWidget(headline(QStringLiteral("Information"), body));
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(6);
    grid->setColumnStretch(1, 1);
    int row = 0;
    // A missing value adds nothing and does not advance row, so the grid has no gaps and the
    // button below lands right after the last row used.
    const auto addRow = [&](const char* label, const std::optional<std::string>& value) {
        if (!value) return;
        auto* labelWidget = secondary(QString::fromUtf8(label), body);
        labelWidget->setObjectName(QStringLiteral("infoLabel"));
        auto* valueWidget = selectable(qt(*value), body);
        valueWidget->setObjectName(QStringLiteral("infoValue"));
        grid->addWidget(labelWidget, row, 0, Qt::AlignLeft | Qt::AlignTop);
        grid->addWidget(valueWidget, row, 1, Qt::AlignTop);
        ++row;
    };
    addRow("Created", item.created);
    addRow("Modified", item.modified);
    addRow("Last opened", item.lastOpened);
    addRow("Dimensions", item.dimensions);
    if (showMore_) {
        addRow("Where", item.path);
        addRow("Size", item.byteCountText);
        addRow("Type", item.typeIdentifier);
    }
    // The caption is fixed at build time; the click flips showMore_ and the rebuild makes a button
    // with the other caption.
    auto* more = linkButton(showMore_ ? QStringLiteral("Show Less") : QStringLiteral("Show More"), "showMoreButton", body);
    connect(more, &QPushButton::clicked, this, [this] {
        showMore_ = !showMore_;
        // Later: the button that was pressed goes with the page it is on.
        QTimer::singleShot(0, this, [this] {
            // The state is read again because the selection may have changed between the click and
            // this call; without a single item there is nothing to rebuild.
            if (const auto* shown = std::get_if<InspectorViewModel::Item>(&model_->state())) rebuildSingle(*shown);
        });
    });
    grid->addWidget(more, row, 0, 1, 2, Qt::AlignLeft);
    information->addLayout(grid);
    column->addLayout(information);

    // Tags arrive after the first drawing, so this section is usually absent at first and appears
    // with the rebuild that follows the background load.
    if (!item.tags.empty()) {
        column->addWidget(divider(body));
        auto* tags = new QVBoxLayout;
        tags->setSpacing(6);
        tags->addWidget(headline(QStringLiteral("Tags"), body));
        for (const auto& tag : item.tags) {
            auto* tagRow = new QHBoxLayout;
            tagRow->setSpacing(6);
            auto* dot = new QLabel(body);
            // A tag that is not a colour label has no colour and gets a dot in the muted text
            // colour.
            dot->setPixmap(tagDot(tag.color, palette()));
            tagRow->addWidget(dot);
            auto* tagName = new QLabel(qt(tag.name), body);
            tagName->setObjectName(QStringLiteral("tagName"));
            tagName->setTextFormat(Qt::PlainText);
            tagRow->addWidget(tagName, 1);
            tags->addLayout(tagRow);
        }
        column->addLayout(tags);
    }
    // Folders and packages have isFile false and get no digest section.
    if (item.isFile) {
        column->addWidget(divider(body));
        addHashesSection(*column, item);
    }
    // A child made after its parent was shown stays hidden until told.
    body->show();
}

// Draws one of four forms according to the model's digest state. The view keeps no digest state of
// its own: pressing the button asks the model, and its change notices bring the view back here as
// Computing and then as Done or Failed.
void InspectorView::addHashesSection(QVBoxLayout& column, const InspectorViewModel::Item&) {
    QWidget* body = singleBody_;
    auto* hashes = new QVBoxLayout;
    hashes->setSpacing(6);
    auto* heading = headline(QStringLiteral("Hashes"), body);
    heading->setObjectName(QStringLiteral("hashesHeading"));
    hashes->addWidget(heading);
    const auto& hashState = model_->hashState();
    if (std::holds_alternative<InspectorViewModel::Idle>(hashState)) {
        auto* start = linkButton(QStringLiteral("Show Hashes"), "showHashesButton", body);
        connect(start, &QPushButton::clicked, this, [this] { model_->computeHashes(); });
        hashes->addWidget(start);
    } else if (std::holds_alternative<InspectorViewModel::Computing>(hashState)) {
        auto* busy = new QHBoxLayout;
        busy->setSpacing(6);
        auto* spinner = new QProgressBar(body);
        // An empty range shows the bar as busy, as the model reports no progress.
        spinner->setRange(0, 0);
        spinner->setFixedSize(48, 10);
        spinner->setTextVisible(false);
        busy->addWidget(spinner);
        busy->addWidget(secondary(QStringLiteral("Calculating\u2026"), body), 1);
        hashes->addLayout(busy);
    } else if (const auto* done = std::get_if<InspectorViewModel::Done>(&hashState)) {
        for (const auto& hashRow : done->rows) {
            auto* entry = new QVBoxLayout;
            entry->setSpacing(2);
            auto* top = new QHBoxLayout;
            top->addWidget(secondary(qt(hashRow.label), body));
            top->addStretch(1);
            auto* copy = new QToolButton(body);
            copy->setObjectName(qt("copy " + hashRow.label));
            copy->setAutoRaise(true);
            copy->setIcon(platform::symbolIcon("doc.on.doc"));
            copy->setToolTip(qt("Copy " + hashRow.label));
            // The digest itself is captured, not the label's text, which contains zero-width
            // spaces that would spoil a comparison after pasting. The copy also stays valid when
            // the model's rows are replaced.
            connect(copy, &QToolButton::clicked, this, [value = qt(hashRow.value)] {
                QApplication::clipboard()->setText(value);
            });
            top->addWidget(copy);
            entry->addLayout(top);
            auto* value = selectable(qt(hashRow.value), body);
            value->setObjectName(QStringLiteral("hashValue"));
            value->setWordWrap(false);
            QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
            // Two points smaller than the pane's font but not below 7: 13 gives 11, and 8 gives 7.
            // A font set in pixels reports -1 and also ends up at 7.
            mono.setPointSizeF(std::max(7.0, font().pointSizeF() - 2));
            value->setFont(mono);
            // A long digest wraps rather than widening the pane.
            value->setWordWrap(true);
            value->setText(breakable(qt(hashRow.value)));
            entry->addWidget(value);
            hashes->addLayout(entry);
        }
    } else if (const auto* failed = std::get_if<InspectorViewModel::Failed>(&hashState)) {
        auto* message = secondary(qt(failed->message), body);
        message->setObjectName(QStringLiteral("hashFailure"));
        message->setWordWrap(true);
        hashes->addWidget(message);
    }
    column.addLayout(hashes);
}

void InspectorView::startPreviewDelay(const platform::URL& url) {
    // Stays set after the timer has fired, which is how showSingle() recognises an item whose
    // preview is already waiting, loading or shown.
    pendingURL_ = url;
    // The previous preview stays until the wait ends; a newer item restarts it.
    previewTimer_->start();
}

// Starts the load for the item that outlasted the delay. The generation is raised first, so an
// answer from an earlier load no longer matches even if its operation was too far along to be
// cancelled.
void InspectorView::loadPreview(const platform::URL& url) {
    const std::uint64_t generation = ++previewGeneration_;
    previewURL_ = url;
    previewLoaded_ = false;
    previewQueue_->cancelAllOperations();
    const QSize fitting(kMaximumWidth, kPreviewHeight);
    previewQueue_->addOperation([alive = std::weak_ptr<bool>(alive_), this, generation, url, fitting,
                                 textSource = textSource_] {
        // Runs off the main thread and uses captured copies alone; members of the view are left to
        // the block queued below.
        auto content = PreviewContentLoader::load(url, fitting, textSource);
        // The block tests alive before previewGeneration_, and that order matters: the second test
        // reads a member, which is valid only while the view exists. The view is destroyed on the
        // same thread, so it cannot vanish between the test and the use.
        platform::DispatchQueue::main().async([alive, this, generation, content = std::move(content)] {
            // A preview for an item no longer shown is dropped.
            if (!alive.lock() || generation != previewGeneration_) return;
            previewLoaded_ = true;
            showPreview(content);
        });
    });
}

void InspectorView::showPreview(const PreviewContent& content) {
    previewHeader_->setStyleSheet(QStringLiteral("QLabel { background: palette(base); border-radius: 8px; }"));
    switch (content.kind) {
    case PreviewContent::Kind::image:
        // The loader delivers a QImage, which a worker thread may handle; the conversion to a
        // QPixmap belongs here on the GUI thread.
        previewHeader_->setPixmap(QPixmap::fromImage(content.image));
        break;
    case PreviewContent::Kind::text:
        previewHeader_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        previewHeader_->setText(QString::fromStdString(PreviewContentLoader::firstCharacters(content.text, 1200)));
        // Returns instead of breaking, because the line after the switch would centre the text
        // again.
        return;
    case PreviewContent::Kind::icon: {
        QIcon icon;
        if (previewURL_) {
            const auto* item = std::get_if<InspectorViewModel::Item>(&model_->state());
            // An item without digests, such as a folder or a package, asks for a folder's icon. If
            // no key results, the icon stays empty and the header shows just its background.
            const auto kind = item && !item->isFile ? UINode::Kind::folder : UINode::Kind::file;
            const auto key = UINode::iconKeyPreferingExtension(previewURL_->path(), kind);
            if (key) icon = UINodeIconCache::shared().icon(*key, 128);
        }
        previewHeader_->setPixmap(icon.pixmap(QSize(128, 128)));
        break;
    }
    }
    // Undoes the top-left alignment that an earlier text preview may have left behind.
    previewHeader_->setAlignment(Qt::AlignCenter);
}

// Removes text or picture alike and resets alignment and background, so that nothing of the last
// item's preview remains when the next single item is shown and its delay is still running.
void InspectorView::showPlaceholder() {
    previewHeader_->clear();
    previewHeader_->setAlignment(Qt::AlignCenter);
    previewHeader_->setStyleSheet(
        QStringLiteral("QLabel { background: palette(midlight); border-radius: 8px; }"));
}

}  // namespace corvix
