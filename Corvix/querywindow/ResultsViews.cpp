// The results views: the result list (ResultsOutlineViewVC) and, for the
// icon grid, the model's rows as cells of an image over the name, with the
// path as the tool tip.
#include "Corvix/querywindow/ResultsViews.h"

#include "Corvix/core/PreferenceKeys.h"
#include "Corvix/results/UINodeIconCache.h"
#include "Corvix/results/UINodeModel.h"
#include "Corvix/results/views/PreviewPanel.h"
#include "Corvix/results/views/ResultsOutlineView.h"
#include "Corvix/results/views/ResultsOutlineViewVC.h"
#include "platform/ui/PlainToolTip.h"

#include <QAbstractListModel>
#include <QCache>
#include <QListView>
#include <QMenu>
#include <QPixmap>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace corvix {

namespace {

class PlainResultsView;

// The grid's cells: the icon size setting wide and 30 points more high, each
// item 10 points in from its cell's edges. The automatic view style compares
// the number of results with the cells that fit, so these are the cells the
// grid really shows.
struct GridCell {
    static constexpr int kInset = 10;
    static constexpr double kUnsetSide = 128;
    // A stored value outside these bounds (hand-edited settings) would give a
    // grid of one unreadable column or of cells larger than any screen.
    static constexpr double kMinimumSide = 64;
    static constexpr double kMaximumSide = 512;

    QSize size;      // the cell
    QSize itemSize;  // the item drawn in it
    int iconSide;    // the image above the name; the rest of the item holds the name's lines

    static GridCell fromPreferences() {
        const std::string key(Preferences::keyName(Preferences::Keys::iconSizeSlider));
        double side = Preferences::defaults().doubleForKey(key);
        if (!std::isfinite(side) || side <= 0) side = kUnsetSide;
        const int width = int(std::clamp(side, kMinimumSide, kMaximumSide));
        GridCell cell;
        cell.size = QSize(width, width + 30);
        cell.itemSize = cell.size - QSize(2 * kInset, 2 * kInset);
        // Three quarters of the item's width leaves several lines for a long name.
        cell.iconSide = std::clamp(cell.itemSize.width() * 3 / 4, 16, 256);
        return cell;
    }
};

// The model holds its views weakly as delegates; this forwards to the widget
// while it exists.
class ModelObserver final : public UINodeModelDelegate {
public:
    explicit ModelObserver(PlainResultsView* view) : view_(view) {}
    void displayChanged() override;
    void reloadNode(const UINodePtr& node) override;
    void detach() { view_ = nullptr; }

private:
    PlainResultsView* view_;
};

// The rows of a plain view: each row's name, with its path as the tool tip,
// and in the grid its image and cell size. A change of the rows is one reset,
// which costs nothing per row: a row is read only when it is drawn (every cell
// has the same size, so none is measured), and a grid of a hundred thousand
// results, shown or hidden, keeps up with every batch of a search.
class PlainRowsModel final : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    // The grid's cells; without one the rows are names only.
    void setGridCell(const GridCell& cell) { gridCell_ = cell; }

    void setRows(std::vector<UINodePtr> rows) {
        beginResetModel();
        rows_ = std::move(rows);
        rowOfNode_.clear();
        icons_.clear();  // a node that is gone may leave its address to a new one
        endResetModel();
    }
    const std::vector<UINodePtr>& rows() const { return rows_; }
    // Every detail check of a search reports its row: found through an index
    // made once per set of rows, not by a pass over all of them.
    void rowChanged(const UINodePtr& node) {
        if (rowOfNode_.empty() && !rows_.empty()) {
            rowOfNode_.reserve(rows_.size());
            for (std::size_t row = 0; row < rows_.size(); ++row) rowOfNode_.emplace(rows_[row].get(), int(row));
        }
        const auto found = rowOfNode_.find(node.get());
        if (found == rowOfNode_.end()) return;
        const QModelIndex changed = index(found->second);
        emit dataChanged(changed, changed, {Qt::DisplayRole, Qt::ToolTipRole, Qt::DecorationRole});
    }

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(rows_.size()); }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || std::size_t(index.row()) >= rows_.size()) return {};
        const auto& node = rows_[std::size_t(index.row())];
        if (role == Qt::DisplayRole) return QString::fromStdString(node->displayName());
        if (role == Qt::ToolTipRole) return platform::plainToolTip(QString::fromStdString(node->fileURL().path()));
        if (!gridCell_) return {};
        if (role == Qt::DecorationRole) return image(*node);
        if (role == Qt::SizeHintRole) return gridCell_->itemSize;
        return {};
    }

private:
    // The node's preview, else its large icon, else the plain document or
    // folder icon until its details are loaded. Kept per node and details
    // version: an icon of the item itself reads the file to learn its type, and
    // cells are drawn again on every hover and scroll.
    QIcon image(const UINode& node) const {
        const std::uint64_t version = node.detailsVersion();
        if (const KeptIcon* kept = icons_.object(&node); kept && kept->version == version) return kept->icon;
        const int side = gridCell_->iconSide;
        auto& cache = UINodeIconCache::shared();
        QIcon icon;
        if (const auto preview = node.displayPreview(); preview && !preview->isNull()) {
            const QImage fitted = preview->scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            icon = QIcon(QPixmap::fromImage(fitted));
        } else if (const auto key = node.displayIcon256xLarge()) {
            icon = cache.icon(*key, side);
        } else if (node.kind() == UINode::Kind::file) {
            icon = cache.icon(NodeIconKey{}, side);
        } else {
            icon = cache.folderIconFullSize();
        }
        icons_.insert(&node, new KeptIcon{version, icon});
        return icon;
    }

    struct KeptIcon {
        std::uint64_t version;
        QIcon icon;
    };

    std::vector<UINodePtr> rows_;
    std::unordered_map<const UINode*, int> rowOfNode_;  // made on first use
    std::optional<GridCell> gridCell_;
    mutable QCache<const UINode*, KeptIcon> icons_{512};
};

class PlainResultsView final : public ResultsView {
public:
    PlainResultsView(const std::shared_ptr<UINodeModel>& model, ResultsViewCallbacks callbacks,
                     UINodeVisualState visualState, const char* objectName)
        : model_(model), callbacks_(std::move(callbacks)), visualState_(visualState), list_(new QListView) {
        rows_ = new PlainRowsModel(list_);
        list_->setModel(rows_);
        list_->setObjectName(objectName);
        list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
        list_->setUniformItemSizes(true);
        if (visualState == UINodeVisualState::icons) {
            gridCell_ = GridCell::fromPreferences();
            rows_->setGridCell(*gridCell_);
            list_->setViewMode(QListView::IconMode);
            list_->setMovement(QListView::Static);  // results keep their order; cells are not dragged about
            list_->setResizeMode(QListView::Adjust);
            list_->setGridSize(gridCell_->size);
            list_->setIconSize(QSize(gridCell_->iconSide, gridCell_->iconSide));
            // A name longer than the cell is wide goes on over more lines, not cut short.
            list_->setWordWrap(true);
            list_->setTextElideMode(Qt::ElideMiddle);
        }
        list_->setContextMenuPolicy(Qt::CustomContextMenu);
        QObject::connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, list_, [this] {
            if (callbacks_.selectionDidChange) callbacks_.selectionDidChange();
        });
        QObject::connect(list_, &QListView::doubleClicked, list_, [this] {
            if (callbacks_.doubleClicked) callbacks_.doubleClicked();
        });
        QObject::connect(list_, &QListView::customContextMenuRequested, list_, [this](const QPoint& at) {
            if (menu_ && !selectedNodes().empty()) menu_->popup(list_->viewport()->mapToGlobal(at));
        });
        // The widget may outlive this object (its parent owns it) or die first.
        QObject::connect(list_, &QObject::destroyed, [observer = std::weak_ptr<ModelObserver>(observer_)] {
            if (auto alive = observer.lock()) alive->detach();
        });
        model->addDelegate(observer_);
    }
    ~PlainResultsView() override {
        observer_->detach();
        if (list_) {
            QObject::disconnect(list_, nullptr, nullptr, nullptr);
            QObject::disconnect(list_->selectionModel(), nullptr, nullptr, nullptr);
        }
    }

    QWidget* widget() override { return list_; }

    std::vector<UINodePtr> selectedNodes() const override {
        std::vector<UINodePtr> nodes;
        if (!list_) return nodes;
        auto selected = list_->selectionModel()->selectedIndexes();
        std::sort(selected.begin(), selected.end(),
                  [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
        const auto& rows = rows_->rows();
        for (const auto& index : selected) {
            if (std::size_t(index.row()) < rows.size()) nodes.push_back(rows[std::size_t(index.row())]);
        }
        return nodes;
    }

    int maxVisibleItems() const override {
        const QListView* list = list_.data();  // read once: the guard may clear between reads
        if (!list) return 0;
        if (gridCell_) {
            // Whole cells only, at least one row of at least one.
            const QSize area = list->size();
            return std::max(1, area.width() / std::max(1, gridCell_->size.width())) *
                   std::max(1, area.height() / std::max(1, gridCell_->size.height()));
        }
        return std::max(1, list->viewport()->height() / std::max(1, list->fontMetrics().height() + 4));
    }

    void reload() override { displayChanged(); }
    void recheckVisibleItemsAfterSearch() override { reportVisibleRows(); }
    void setMenu(QMenu* menu) override { menu_ = menu; }

    void displayChanged() {
        auto model = model_.lock();
        if (!list_ || !model) return;
        std::unordered_set<platform::UUID> selected;
        for (const auto& node : selectedNodes()) selected.insert(node->id());
        rows_->setRows(model->displayItems());
        if (!selected.empty()) {
            // The rows still shown stay selected; only a change is reported.
            QItemSelection kept;
            const auto& rows = rows_->rows();
            for (std::size_t row = 0; row < rows.size(); ++row) {
                if (selected.contains(rows[row]->id())) kept.select(rows_->index(int(row)), rows_->index(int(row)));
            }
            const QSignalBlocker quiet(list_->selectionModel());
            list_->selectionModel()->select(kept, QItemSelectionModel::ClearAndSelect);
        }
        reportVisibleRows();
    }

    void reloadNode(const UINodePtr& node) {
        if (list_) rows_->rowChanged(node);
    }

private:
    // The first rows that fit are the visible ones; their details load first.
    void reportVisibleRows() {
        auto model = model_.lock();
        if (!list_ || !model) return;
        const auto& rows = rows_->rows();
        if (rows.empty()) return;
        const std::size_t visible = std::min(rows.size(), std::size_t(std::max(1, maxVisibleItems())));
        model->nodesBecameVisible(std::vector<UINodePtr>(rows.begin(), rows.begin() + long(visible)), visualState_);
    }

    std::weak_ptr<UINodeModel> model_;
    ResultsViewCallbacks callbacks_;
    UINodeVisualState visualState_;
    std::optional<GridCell> gridCell_;  // the grid's cells; none in the plain list
    QPointer<QListView> list_;
    PlainRowsModel* rows_ = nullptr;  // owned by list_
    QPointer<QMenu> menu_;
    std::shared_ptr<ModelObserver> observer_ = std::make_shared<ModelObserver>(this);
};

void ModelObserver::displayChanged() {
    if (view_) view_->displayChanged();
}
void ModelObserver::reloadNode(const UINodePtr& node) {
    if (view_) view_->reloadNode(node);
}

// The owner side of the result list: the window's callbacks, and the preview
// panel over the list's selection (Space in the list, keys in the panel).
class OutlineListOwner final : public ResultsOutlineViewVCDelegate, public QuicklookSupporter {
public:
    explicit OutlineListOwner(ResultsViewCallbacks callbacks) : callbacks_(std::move(callbacks)) {}
    void attach(ResultsOutlineViewVC* list) { list_ = list; }

    void showQuickLookPanel() override { QuicklookSupporter::showQuickLookPanel(); }
    void resultsDoubleClick() override {
        if (callbacks_.doubleClicked) callbacks_.doubleClicked();
    }
    void selectionDidChange() override {
        if (callbacks_.selectionDidChange) callbacks_.selectionDidChange();
        quicklookReloadIfVisible();
    }
    void tabKeyPressedFromResultsTable() override {}

    int numberOfPreviewItems() const override { return list_ ? int(list_->selectedFileSystemItemNodes().size()) : 0; }
    platform::URL previewItem(int index) const override {
        return list_->selectedFileSystemItemNodes()[std::size_t(index)]->fileURL();
    }
    void previewPanelHandleKey(QKeyEvent& event) override {
        // Raw pointers once checked: a QPointer may be cleared between two reads.
        ResultsOutlineViewVC* const list = list_.data();
        ResultsOutlineView* const rows = list ? list->resultsOutlineView() : nullptr;
        if (rows) rows->keyPressEvent(&event);
    }

private:
    ResultsViewCallbacks callbacks_;
    QPointer<ResultsOutlineViewVC> list_;
};

class OutlineResultsView final : public ResultsView {
public:
    OutlineResultsView(const std::shared_ptr<UINodeModel>& model, ResultsViewCallbacks callbacks)
        : owner_(std::make_shared<OutlineListOwner>(std::move(callbacks))), list_(new ResultsOutlineViewVC) {
        list_->setObjectName("resultsOutlineView");
        owner_->attach(list_);
        list_->setDelegate(owner_);
        list_->setModel(model);
    }
    ~OutlineResultsView() override {
        ResultsOutlineViewVC* const list = list_.data();
        if (list && !list->parent()) delete list;  // never placed in a window
    }

    QWidget* widget() override { return list_; }
    std::vector<UINodePtr> selectedNodes() const override {
        return list_ ? list_->allSelectedNodes() : std::vector<UINodePtr>{};
    }
    int maxVisibleItems() const override {
        ResultsOutlineViewVC* const list = list_.data();
        ResultsOutlineView* const rows = list ? list->resultsOutlineView() : nullptr;
        if (!rows) return 0;
        const int rowHeight = std::max(1, rows->sizeHintForRow(0));
        return std::max(1, rows->viewport()->height() / rowHeight);
    }
    void reload() override {
        if (list_) list_->displayChanged();
    }
    void recheckVisibleItemsAfterSearch() override {
        if (list_) list_->recheckVisibleItemsAfterSearch();
    }
    void prepareForContentSearch() override {
        if (list_) list_->prepareForContentSearch();
    }
    void endContentSearch() override {
        if (list_) list_->endContentSearch();
    }
    void toggleVisibleColumnsBasedOnPreferences() override {
        if (list_) list_->toggleVisibleColumnsBasedOnPreferences();
    }
    void setMenu(QMenu* menu) override {
        if (list_) list_->setMenu(menu);
    }

private:
    std::shared_ptr<OutlineListOwner> owner_;
    QPointer<ResultsOutlineViewVC> list_;
};

}  // namespace

std::unique_ptr<ResultsView> makeResultsOutlineView(const std::shared_ptr<UINodeModel>& model,
                                                    ResultsViewCallbacks callbacks) {
    return std::make_unique<OutlineResultsView>(model, std::move(callbacks));
}

std::unique_ptr<ResultsView> makeResultsCollectionView(const std::shared_ptr<UINodeModel>& model,
                                                       ResultsViewCallbacks callbacks) {
    return std::make_unique<PlainResultsView>(model, std::move(callbacks), UINodeVisualState::icons,
                                              "resultsCollectionView");
}

}  // namespace corvix
