/*
 * Runs the shared preview window: it asks its data source for an item, reads the contents on a
 * worker queue and shows them on one of three stacked pages. reloadData() is the centre of this:
 * opening the panel, a handled key and a selection change in the results all lead to it. Each
 * reload takes a new generation number, which a reply must still match when it reaches the main
 * queue. The supporter class at the end ties a result list to the panel and detaches it on
 * destruction.
 */
#include "Corvix/results/views/PreviewPanel.h"

#include "Corvix/results/UINodeIconCache.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/OperationQueue.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QStyle>
#include <QVBoxLayout>

namespace corvix {

namespace {
// Not an owning smart pointer: releaseShared() deletes the panel, and the destructor resets this,
// so a later shared() would make a new one.
PreviewPanel* sharedPanel = nullptr;
}

PreviewPanel& PreviewPanel::shared() {
    if (!sharedPanel) sharedPanel = new PreviewPanel();  // lives for the run, as the GUI does
    return *sharedPanel;
}

PreviewPanel* PreviewPanel::sharedIfMade() { return sharedPanel; }

void PreviewPanel::releaseShared() {
    // Deleting null does nothing, so this may be called when no panel was made, or twice.
    delete sharedPanel;  // the destructor forgets it
}

PreviewPanel::PreviewPanel(QWidget* parent)
    : QWidget(parent, Qt::Tool),
      textSource_(&PreviewContentLoader::extractedText),
      loadQueue_(std::make_unique<platform::OperationQueue>("PreviewPanel.load", 1)) {
    setObjectName(QStringLiteral("previewPanel"));
    setWindowTitle(QStringLiteral("Preview"));
    resize(760, 800);
    auto* layout = new QVBoxLayout(this);
    pages_ = new QStackedWidget(this);
    picture_ = new QLabel(pages_);
    picture_->setAlignment(Qt::AlignCenter);
    text_ = new QPlainTextEdit(pages_);
    text_->setReadOnly(true);
    // Without focus the text view can't take the arrow keys for scrolling; they reach the panel's
    // keyPressEvent instead.
    text_->setFocusPolicy(Qt::NoFocus);
    auto* iconPage = new QWidget(pages_);
    auto* iconLayout = new QVBoxLayout(iconPage);
    icon_ = new QLabel(iconPage);
    icon_->setAlignment(Qt::AlignCenter);
    iconLayout->addStretch(1);
    iconLayout->addWidget(icon_);
    facts_ = new QLabel(iconPage);
    facts_->setObjectName(QStringLiteral("previewFacts"));
    facts_->setTextFormat(Qt::PlainText);
    facts_->setAlignment(Qt::AlignCenter);
    facts_->setForegroundRole(QPalette::PlaceholderText);
    iconLayout->addWidget(facts_);
    iconLayout->addStretch(1);
    pages_->addWidget(picture_);
    pages_->addWidget(text_);
    pages_->addWidget(iconPage);
    layout->addWidget(pages_, 1);
    name_ = new QLabel(this);
    name_->setObjectName(QStringLiteral("previewName"));
    // File names may contain characters that look like markup, so they are shown literally.
    name_->setTextFormat(Qt::PlainText);
    name_->setAlignment(Qt::AlignCenter);
    layout->addWidget(name_);
}

PreviewPanel::~PreviewPanel() {
    if (sharedPanel == this) sharedPanel = nullptr;
    // The order matters. Dropping alive_ first makes replies already queued for the main thread
    // give up before they touch the panel; then waiting reads are cancelled, and the one under way
    // is waited for.
    alive_.reset();
    loadQueue_->cancelAllOperations();
    loadQueue_.reset();  // waits for a read under way
}

void PreviewPanel::setDataSource(PreviewPanelDataSource* dataSource) { dataSource_ = dataSource; }

void PreviewPanel::toggle() {
    if (isVisible()) {
        hide();
        return;
    }
    QWidget::show();
    raise();
    activateWindow();
    // A hidden panel is not reloaded on selection changes, so what it last showed may be out of
    // date when it opens.
    reloadData();
}

void PreviewPanel::reloadData() {
    // Taking a new number also invalidates a read that has already started and that cancelling may
    // not stop.
    const std::uint64_t generation = ++generation_;
    loadQueue_->cancelAllOperations();
    std::optional<platform::URL> item;
    if (dataSource_ && dataSource_->numberOfPreviewItems() > 0) item = dataSource_->previewItem(0);
    currentItem_ = item;
    loaded_ = false;
    content_ = {};
    if (!item) {
        // currentItem_ is already empty here, so show() picks the generic file icon and clears the
        // name and facts.
        show(PreviewContent{});
        loaded_ = true;
        return;
    }
    // The name changes at once, while the previous item's page stays until the new contents
    // arrive.
    name_->setText(QString::fromStdString(item->lastPathComponent()));
    // The URL and text source are copied in, so the worker reads no members of the panel; it only
    // carries this along for the reply.
    loadQueue_->addOperation([alive = std::weak_ptr<bool>(alive_), this, generation, url = *item,
                              textSource = textSource_] {
        auto content = PreviewContentLoader::load(url, kPictureSize, textSource);
        platform::DispatchQueue::main().async([alive, this, generation, content = std::move(content)] {
            // A reply for an item that is no longer the panel's is dropped.
            if (!alive.lock() || generation != generation_) return;
            content_ = content;
            loaded_ = true;
            show(content_);
        });
    });
}

void PreviewPanel::show(const PreviewContent& content) {
    name_->setText(QString::fromStdString(content.name));
    switch (content.kind) {
    case PreviewContent::Kind::image:
        picture_->setPixmap(QPixmap::fromImage(content.image));
        pages_->setCurrentWidget(picture_);
        break;
    case PreviewContent::Kind::text:
        text_->setPlainText(QString::fromStdString(content.text));
        pages_->setCurrentWidget(text_);
        break;
    case PreviewContent::Kind::icon: {
        QIcon icon;
        if (currentItem_) {
            const auto key = UINode::iconKeyPreferingExtension(currentItem_->path(), UINode::Kind::file);
            if (key) icon = UINodeIconCache::shared().icon(*key, 128);
        }
        // A theme without an icon for the type still shows that a file is there.
        if (icon.isNull()) icon = style()->standardIcon(QStyle::SP_FileIcon);
        icon_->setPixmap(icon.pixmap(QSize(128, 128)));
        facts_->setText(QString::fromStdString(content.facts));
        // The icon page has no member of its own; it is reached as the parent of its icon label.
        pages_->setCurrentWidget(icon_->parentWidget());
        break;
    }
    }
}

void PreviewPanel::keyPressEvent(QKeyEvent* event) {
    if (!dataSource_) {
        QWidget::keyPressEvent(event);
        return;
    }
    dataSource_->previewPanelHandleKey(*event);
    // The key may have moved the selection, so the item is read again, unless handling it closed
    // the panel.
    if (isVisible()) reloadData();
}

QuicklookSupporter::~QuicklookSupporter() {
    auto* panel = PreviewPanel::sharedIfMade();
    // Another list may have taken over the panel since; its claim must not be cleared.
    // sharedIfMade() avoids creating a panel during destruction.
    if (panel && panel->dataSource() == this) panel->setDataSource(nullptr);
}

void QuicklookSupporter::showQuickLookPanel() {
    auto& panel = PreviewPanel::shared();
    // The source is set only when the panel is about to open, and before toggle(), which reads the
    // items. If the panel is visible, toggle() hides it, even when it shows another owner's items.
    if (!panel.isVisible()) panel.setDataSource(this);
    panel.toggle();
}

void QuicklookSupporter::quicklookReloadIfVisible() {
    auto& panel = PreviewPanel::shared();
    if (panel.isVisible() && panel.dataSource() == this) panel.reloadData();
}

}  // namespace corvix
