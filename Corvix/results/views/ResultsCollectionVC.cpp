/*
 * Connects the result model, the grid view and the size slider. Counts, rows and images are
 * fetched from the model when the view asks, while the selection is remembered by row id so that
 * it can be found again after displayChanged. Most changes end in a reload of the view and a
 * delayed report of the visible rows to the model. Model and owner are weak and may be gone at any
 * call, so each use locks them first. Delayed and queued work that touches the grid checks alive_
 * before it does.
 */
#include "Corvix/results/views/ResultsCollectionVC.h"

#include "Corvix/core/GCDAdditions.h"
#include "Corvix/core/Logger.h"
#include "Corvix/core/PreferenceKeys.h"
#include "Corvix/results/UINodeIconCache.h"
#include "Corvix/results/views/ResultsCollectionView.h"
#include "platform/foundation/OperationQueue.h"

#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

namespace corvix {

// Forwards the model's reports while the grid exists: the model holds its
// views weakly, and the grid is a widget owned by its window.
class ResultsCollectionVC::ModelObserver : public UINodeModelDelegate {
public:
    explicit ModelObserver(ResultsCollectionVC* grid) : grid_(grid) {}
    void displayChanged() override {
        if (grid_) grid_->displayChanged();
    }
    void reloadNode(const UINodePtr& node) override {
        if (grid_) grid_->reloadNode(node);
    }
    void detach() { grid_ = nullptr; }

private:
    ResultsCollectionVC* grid_;
};

ResultsCollectionVC::ResultsCollectionVC(QWidget* parent)
    : QWidget(parent), observer_(std::make_shared<ModelObserver>(this)) {
    setObjectName(QStringLiteral("resultsCollectionVC"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    resultsCollectionView_ = new ResultsCollectionView(*this, this);
    resultsCollectionView_->setObjectName(QStringLiteral("resultsCollectionView"));
    layout->addWidget(resultsCollectionView_, 1);

    sizeSlider_ = new QSlider(Qt::Horizontal, this);
    sizeSlider_->setObjectName(QStringLiteral("sizeSlider"));
    sizeSlider_->setToolTip(QStringLiteral("Icon size"));
    sizeSlider_->setRange(int(ResultsCollectionLayout::kMinimumSide), int(ResultsCollectionLayout::kMaximumSide));
    // Set before the signals are connected, so that building the grid neither reloads the view nor
    // writes the setting back.
    sizeSlider_->setValue(int(lineLayout_.cellSize().width()));
    sizeSlider_->setMaximumWidth(160);
    auto* sliderRow = new QHBoxLayout;
    sliderRow->setContentsMargins(10, 2, 10, 2);
    sliderRow->addStretch(1);
    sliderRow->addWidget(sizeSlider_);
    layout->addLayout(sliderRow);
    connect(sizeSlider_, &QSlider::valueChanged, this, [this](int value) { sizeSliderAction(value); });
    // While the slider is dragged the cells follow it; the setting is written once, at the end.
    connect(sizeSlider_, &QSlider::sliderReleased, this, [this] { sizeSliderAction(sizeSlider_->value()); });

    // Settings may change on any thread (the content-index list saves on its
    // own); the grid is touched on the main queue only.
    auto& center = platform::NotificationCenter::defaultCenter();
    // The block holds alive_ weakly beside the raw pointer: one already queued when the grid is
    // destroyed then finds the flag gone and does nothing.
    preferencesObserver_ = platform::ObserverRegistration(
        center, center.addObserver(Preferences::DidChangeNotification, nullptr, &platform::OperationQueue::main(),
                                   [alive = std::weak_ptr<bool>(alive_), this](const platform::Notification&) {
                                       if (alive.lock()) preferencesDidChange();
                                   }));
}

// The flag goes first, so queued blocks turn idle, then the model's observer loses its pointer,
// and last the registration and the pending timer are dropped. The child widgets are deleted
// later, by QWidget's destructor, when the members here no longer exist.
ResultsCollectionVC::~ResultsCollectionVC() {
    alive_.reset();
    observer_->detach();
    preferencesObserver_.reset();
    dispose();
}

// The model is not kept alive here; the caller has to hold it. The direct call to displayChanged
// shows rows the model already has, without waiting for its next report.
void ResultsCollectionVC::setModel(const std::shared_ptr<UINodeModel>& model) {
    nodeModel_ = model;
    if (model) model->addDelegate(observer_);
    displayChanged();
}

int ResultsCollectionVC::numberOfItems() const {
    auto model = nodeModel();
    return model ? int(model->displayCount()) : 0;
}

// The negative test has to come before the cast, which would turn -1 into a huge index. An index
// past the current rows gives null.
UINodePtr ResultsCollectionVC::nodeAt(int item) const {
    auto model = nodeModel();
    if (!model || item < 0 || std::size_t(item) >= model->displayCount()) return nullptr;
    return model->shownRows()[std::size_t(item)];
}

// The remembered ids go too; otherwise the next displayChanged would look for the old search's
// rows and report them as lost.
void ResultsCollectionVC::clear() {
    sizeSlider_->hide();
    selectedIDs_.clear();
    resultsCollectionView_->setSelectionIndexes({}, false);
    resultsCollectionView_->reloadData();
}

// May run more than once, as the destructor calls it as well.
void ResultsCollectionVC::dispose() {
    if (scheduleVisibleCheckTimer_) scheduleVisibleCheckTimer_->cancel();
    scheduleVisibleCheckTimer_.reset();
}

int ResultsCollectionVC::maxVisibleItems() const {
    // A grid the window does not show yet has not placed its scroll area: its
    // own size stands in (the slider row is small beside a row of cells).
    const QSize area = isVisible() ? resultsCollectionView_->size() : size();
    return ResultsCollectionLayout::calcLayout(numberOfItems(), QSizeF(area), lineLayout_.cellSize())
        .numberOfVisibleItemsAtOnce;
}

// Selection indexes can be older than the model's rows, so those past the end are skipped.
std::vector<UINodePtr> ResultsCollectionVC::selectedItems() const {
    std::vector<UINodePtr> nodes;
    auto model = nodeModel();
    if (!model) return nodes;
    const auto& items = model->shownRows();
    for (const int item : resultsCollectionView_->selectionIndexes()) {
        if (std::size_t(item) < items.size()) nodes.push_back(items[std::size_t(item)]);
    }
    return nodes;
}

void ResultsCollectionVC::makeFirstResponseAndSelectItem() {
    if (window()) resultsCollectionView_->setFocus(Qt::OtherFocusReason);
    if (resultsCollectionView_->selectionIndexes().empty() && numberOfItems() > 0) {
        resultsCollectionView_->setSelectionIndexes({0}, true);
    }
}

void ResultsCollectionVC::recheckVisibleItemsAfterSearch() {
    if (auto model = nodeModel()) model->clearLastVisibleNodes();
    scheduleVisibleItemsCheck();
}

// A pending timer absorbs further requests and is not pushed back: requests at 0, 0.05 and 0.15 s
// give one report at 0.2 s, and one at 0.25 s gives the next at 0.45 s.
void ResultsCollectionVC::scheduleVisibleItemsCheck() {
    if (scheduleVisibleCheckTimer_) return;
    scheduleVisibleCheckTimer_ =
        GCDAdditions::perform(kVisibleCheckDelay, std::nullopt, [alive = std::weak_ptr<bool>(alive_), this] {
            if (!alive.lock()) return;
            // Dropped before the check runs, so that a request made during the report starts a new
            // timer instead of being swallowed.
            scheduleVisibleCheckTimer_.reset();
            visibleItemsCheck();
        });
}

// Also reports while the grid is hidden, but then with the list state, so the model can tell which
// view the rows are for.
void ResultsCollectionVC::visibleItemsCheck() {
    auto model = nodeModel();
    if (!model) return;
    const auto& items = model->shownRows();
    std::vector<UINodePtr> visible;
    for (const int item : resultsCollectionView_->indexPathsForVisibleItems()) {
        if (std::size_t(item) < items.size()) visible.push_back(items[std::size_t(item)]);
    }
    ++visibleItemsReports_;
    model->nodesBecameVisible(std::move(visible), isVisible() ? UINodeVisualState::icons : UINodeVisualState::list);
}

// Also runs after every settings change while there is a model. Without a stored column the sort
// is by name; a stored name that columnNamed does not know leaves the order as it is.
void ResultsCollectionVC::add() {
    auto model = nodeModel();
    const auto stored = Preferences::defaults().stringForKey("highlightedTableColumn").value_or("name");
    const auto column = columnNamed(stored);
    // The list re-sorts on the same change; an unchanged column costs no second sort.
    if (model && column && model->currentColumn() != *column) model->setCurrentColumn(*column);
    sizeSlider_->show();
    resultsCollectionView_->reloadData();
    scheduleVisibleItemsCheck();
}

void ResultsCollectionVC::preferencesDidChange() {
    if (nodeModel()) add();
}

// With a selection the owner opens it. With none, the call passes to returnKeyPressed only while
// the owner shows the grid, and that acts only on a single result.
void ResultsCollectionVC::resultsDoubleClickAction() {
    auto owner = delegate();
    if (!selectedItems().empty()) {
        if (owner) owner->resultsDoubleClick();
    } else if (owner && owner->showsResultsCollection()) {
        returnKeyPressed();
    }
}

void ResultsCollectionVC::returnKeyPressed() {
    auto model = nodeModel();
    if (!model || model->displayCount() != 1) return;
    // Opens the file and records it among the popular recent items.
    model->shownRows().front()->openAction();
}

void ResultsCollectionVC::showQuickLookPanel() {
    if (auto owner = delegate()) owner->showQuickLookPanel();
}

void ResultsCollectionVC::tabKeyPressed() {
    if (auto owner = delegate()) owner->tabKeyPressedFromResultsCollection();
}

void ResultsCollectionVC::rememberSelectedIDs() {
    selectedIDs_.clear();
    for (const auto& node : selectedItems()) selectedIDs_.insert(node->id());
}

// The ids are stored before the owner is looked up, so the selection is remembered even without
// one. When items are both added and removed, the owner hears twice: at once and after the delay.
// The delayed call holds only the owner, weakly, and does not need the grid.
void ResultsCollectionVC::selectionChanged(bool addedSome, bool removedSome) {
    rememberSelectedIDs();
    auto owner = delegate();
    if (!owner) return;
    if (addedSome) owner->selectionDidChange();
    if (removedSome) {
        GCDAdditions::perform(kDeselectReportDelay, std::nullopt, [weak = std::weak_ptr<ResultsCollectionVCDelegate>(owner)] {
            if (auto later = weak.lock()) later->selectionDidChange();
        });
    }
}

void ResultsCollectionVC::sizeSliderAction(int value) {
    LogFunc(std::to_string(value));
    lineLayout_.setSize(value);
    // Qt clears the down state before it emits sliderReleased, so the call at the end of a drag
    // saves. Keyboard steps save at once. What is stored is the bounded cell width, not the raw
    // value.
    if (!sizeSlider_->isSliderDown()) {
        Preferences::defaults().set(std::string(Preferences::keyName(Preferences::Keys::iconSizeSlider)),
                                    lineLayout_.cellSize().width());
    }
    images_.clear();
    resultsCollectionView_->reloadData();
    scheduleVisibleItemsCheck();
}

// Carries the selection over to the new rows by id. With A, B and C selected and new rows D, B, A,
// the indexes become 1 and 2; two found against three remembered means a loss, so selectionChanged
// stores the ids anew and tells the owner.
void ResultsCollectionVC::displayChanged() {
    images_.clear();  // a row that is gone may leave its address to a new one
    auto model = nodeModel();
    std::set<int> reselected;
    if (model && !selectedIDs_.empty()) {
        const auto& items = model->shownRows();
        for (std::size_t i = 0; i < items.size(); ++i) {
            const UINode* row = items.row(i);
            // A row that took another's place still counts as selected through the id it replaced.
            if (selectedIDs_.contains(row->id()) || (row->replacedID() && selectedIDs_.contains(*row->replacedID())))
                reselected.insert(int(i));
        }
    }
    const bool lost = reselected.size() != selectedIDs_.size();
    resultsCollectionView_->setSelectionIndexes(std::move(reselected), false);
    resultsCollectionView_->reloadData();
    if (lost) selectionChanged(false, true);
    // Results that arrive bring the slider back after a search hid it.
    if (model && model->displayCount() > 0) sizeSlider_->show();
    if (model) model->clearLastVisibleNodes();
    scheduleVisibleItemsCheck();
}

// Repaints one cell instead of reloading the grid, and only when it is on screen. A row the layout
// was not yet prepared for has no frame and is left alone.
void ResultsCollectionVC::reloadNode(const UINodePtr& node) {
    auto model = nodeModel();
    if (!model || !node) return;
    const auto found = model->shownRows().indexOf(node.get());
    if (!found) return;
    images_.remove(node.get());
    const auto frame = lineLayout_.layoutAttributesForItem(int(*found));
    if (!frame) return;
    const QRectF visible = resultsCollectionView_->visibleRect();
    if (frame->intersects(visible)) {
        // The frame is in content coordinates, so the scroll offset is taken off. The margin of 6
        // covers the selection's fill, which reaches 4 points outside the frame.
        resultsCollectionView_->viewport()->update(frame->translated(0, -visible.top()).toAlignedRect().adjusted(-6, -6, 6, 6));
    }
}

QImage ResultsCollectionVC::imageFor(const UINode& node, int side) const {
    // Read before the image is chosen: if the details change in between, the newer image is kept
    // under the older version and simply made again next time.
    const std::uint64_t version = node.detailsVersion();
    if (const KeptImage* kept = images_.object(&node); kept && kept->version == version && kept->side == side) {
        return kept->image;
    }
    auto& cache = UINodeIconCache::shared();
    QImage image;
    if (const auto preview = node.displayPreview(); preview && !preview->isNull()) {
        // Only shrinks: at side 108 a preview of 512 by 256 becomes 108 by 54, while one of 60 by
        // 40 is used unchanged.
        image = preview->width() > side || preview->height() > side
                    ? preview->scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                    : *preview;
    } else if (const auto key = node.displayIcon256xLarge()) {
        image = cache.icon(*key, side).pixmap(side, side).toImage();
    } else {
        const bool file = node.kind() == UINode::Kind::file;
        KeptImage& fallback = file ? documentImage_ : folderImage_;
        // Made anew for another side, and also when the last attempt gave a null image.
        if (fallback.side != side || fallback.image.isNull()) {
            const QIcon icon = file ? cache.icon(NodeIconKey{}, side) : cache.folderIconFullSize();
            fallback = KeptImage{0, side, icon.pixmap(side, side).toImage()};
        }
        image = fallback.image;
    }
    // The cache owns the new entry and may evict others, so callers get a QImage by value and
    // never a pointer into it.
    images_.insert(&node, new KeptImage{version, side, image});
    return image;
}

// A report made while hidden carried the list state, so becoming visible calls for a fresh one.
void ResultsCollectionVC::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The layout places the grid; only the check of what is on screen is due.
    scheduleVisibleItemsCheck();
}

}  // namespace corvix
