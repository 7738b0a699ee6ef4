#pragma once
// The Disk Caching settings pane: every content index of the shared manager, one
// row each with a details row below it, and the controls that add, delete,
// update and rebuild indexes, stop a running build, set an index's period, mode
// and folder, the time of day of the daily update and the two caching switches.
// The pane keeps no index data: the rows are rebuilt from the manager's list when
// the pane is shown, on every "preferencesDidChange" and on every mount or
// unmount; rows keep their expansion and selection by index id. Main thread.

#include "Corvix/contentindex/ContentIndex.h"
#include "Corvix/search/DiskMountUnmountNotification.h"
#include "platform/foundation/NotificationCenter.h"

#include <QAbstractItemModel>
#include <QTreeView>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QLabel;
class QPushButton;
class QTimeEdit;
class QToolButton;

namespace corvix {

// The rows of the pane: an index row per index, each with its one details row.
class CacheIndexModel : public QAbstractItemModel {
public:
    enum Column { nameColumn = 0, sizeColumn = 1, columnCount_ = 2 };

    void setIndexes(std::vector<std::shared_ptr<ContentIndex>> indexes);
    const std::vector<std::shared_ptr<ContentIndex>>& indexes() const { return indexes_; }
    // The index of a row of either kind; null for the root.
    std::shared_ptr<ContentIndex> indexFor(const QModelIndex& modelIndex) const;
    static bool isDetailsRow(const QModelIndex& modelIndex);
    // Redraws every row from the same list.
    void redraw();

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    std::vector<std::shared_ptr<ContentIndex>> indexes_;
};

// The list: takes drops of local files and folders on the whole list.
class CacheTreeView : public QTreeView {
public:
    std::function<void(std::vector<std::string>)> droppedPaths;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};

class CacheVC : public QWidget {
public:
    static constexpr const char* kTitle = "Disk Caching";
    static constexpr const char* kEnableCachingOptionsKey = "enableCachingOptions";
    static constexpr const char* kShortDescription =
        "Disk caching helps make searches faster by keeping a small index of file names, folder names and, "
        "optionally, text contents. The performance increase is most noticeable with network disks. Cached items "
        "can also be searched when not connected. Caches are updated when searched or you can specify a time "
        "below. Quorvel must be open for caches to be updated. Add disks or folders to cache below.";

    explicit CacheVC(QWidget* parent = nullptr);

    // Rebuilds the rows from the manager's list (the settings window shows the pane).
    void viewDidAppear();

    // What "Add Folder…" and "Add Index File…" ask: the chosen paths, none when
    // cancelled. Tests replace it.
    enum class Choice { folders, indexFiles };
    static std::function<std::vector<std::string>(QWidget* parent, Choice choice)>& chooser();

    CacheTreeView* tableView() const { return tableView_; }
    CacheIndexModel* model() const { return model_; }
    QPushButton* refreshButton() const { return refreshButton_; }
    QToolButton* deleteButton() const { return deleteButton_; }
    QTimeEdit* timePicker() const { return timePicker_; }
    QCheckBox* timePickerEnabledButton() const { return timePickerEnabledButton_; }

    // Rebuilds the rows (with `reloadDisplayData`, from the manager's list; else
    // the same rows are redrawn), keeping expanded and selected rows by index id.
    void update(bool reloadDisplayData);
    void updateButtons();

    // The selected indexes, in row order.
    std::vector<std::shared_ptr<ContentIndex>> selectedIndexes() const;
    void selectIndexes(const std::vector<platform::UUID>& ids);
    bool isExpanded(const platform::UUID& id) const;
    void setExpanded(const platform::UUID& id, bool expanded);

    // Keeps "enableCachingOptions" equal to either switch being on and posts
    // "preferencesDidChange": always after a switch changed, else only when
    // "enableCachingOptions" itself changed.
    void toggleCachingChoice(bool postWhenUnchanged);
    void addFolderAction();
    void addIndexFileAction();
    void addTargets(const std::vector<std::string>& paths);
    void deleteCachesAction();
    void refreshAction();
    void timeEnabledButtonAction();
    void timePickerAction();
    void helpAction();
    void cancelAction(const platform::UUID& id);
    void updateEveryAction(const platform::UUID& id, int tag);
    void contentIndexModeAction(const platform::UUID& id, int tag);
    void chooseTargetAction(const platform::UUID& id);

private:
    void fillRowWidgets();
    QWidget* makeNameCell(const ContentIndex& index);
    QWidget* makeDetailsView(const std::shared_ptr<ContentIndex>& index);

    QLabel* shortDescriptionField_;
    QCheckBox* diskCatalogCachingButton_;
    QCheckBox* fileContentCachingButton_;
    CacheTreeView* tableView_;
    CacheIndexModel* model_;
    QPushButton* addFolderButton_;
    QPushButton* addIndexFileButton_;
    QToolButton* deleteButton_;
    QPushButton* refreshButton_;
    QCheckBox* timePickerEnabledButton_;
    QTimeEdit* timePicker_;
    QPushButton* helpButton_;

    DiskMountUnmountNotification::Registration diskMountUnmountNotification_;
    platform::ObserverRegistration preferencesObserver_;
    platform::ObserverRegistration activityObserver_;
};

}  // namespace corvix
