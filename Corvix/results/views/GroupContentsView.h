#pragma once
// The right-hand pane of the Groups window: the members of one group (its
// folders, then its content indexes), with a help row the user can close and a
// bar to show folders in the file manager, remove members and add folders (a
// folder dialog, or folders dropped on the pane) or content indexes. Every
// change is made on the group in the store and saved at once; the list is
// rebuilt from the store after each change the store announces. GUI thread.

#include "Corvix/stores/DisplayItem.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/UUID.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class QFileDialog;
class QLabel;
class QListWidget;
class QMenu;
class QPushButton;
class QToolButton;

namespace corvix {

class GroupStore;
class GroupModel;

// Calls `rebuild` once, on the next turn of the event loop, after the store
// announced changes: the store tells before it changes. Nothing after `context` is gone.
class GroupStoreFollower {
public:
    GroupStoreFollower(GroupStore& store, QObject* context, std::function<void()> rebuild);

private:
    QObject* context_;
    std::function<void()> rebuild_;
    bool pending_ = false;
    platform::ObserverRegistration observer_;
};

class GroupContentsView final : public QWidget {
public:
    static constexpr const char* kShowHelpViewKey = "GroupContentsViewshowHelpView_v3";
    static constexpr const char* kHelpText =
        "To create a group, click New Group below the list. Then drop folders or disks here, or click Add and "
        "choose \"Add Disk or Folder...\" to include them.";
    static constexpr const char* kShowInFileManagerTitle = "Show in File Manager";
    static constexpr const char* kUnavailableMessage = "The selected item appears to be unavailable.";
    static constexpr const char* kUnavailableInformative = "It maybe on a disk which is not connected or mounted.";

    explicit GroupContentsView(GroupStore& store, QWidget* parent = nullptr);
    ~GroupContentsView() override;

    // The group shown; changing it empties the selection.
    void setGroupId(std::optional<platform::UUID> groupId);
    const std::optional<platform::UUID>& groupId() const { return groupId_; }

    // The rows of the shown group (none when no group has the id).
    std::vector<DisplayItem> shownItems() const;
    const std::set<platform::UUID>& selectedIDs() const { return selectedIDs_; }
    void setSelectedIDs(std::set<platform::UUID> ids);
    // Whether a selected row is one of the group's content indexes.
    bool selectionContainsCaches() const;

    // The bar's actions.
    void showInFinder();
    void remove();
    // Asks for folders in the folder dialog and adds the new ones, which become the selection.
    void add();
    void addCache(const platform::UUID& indexID);
    // Adds the folders among the dropped local paths (files are left out); the
    // new rows become the selection. False when no group is shown.
    bool dropPaths(const std::vector<std::string>& paths);

    // How folders are shown in the file manager (all in one request).
    std::function<bool(const std::vector<platform::URL>&)> revealItems;

    // For tests and pictures.
    QListWidget* list() const { return list_; }
    QPushButton* showInFinderButton() const { return showButton_; }
    QPushButton* removeButton() const { return removeButton_; }
    QToolButton* addButton() const { return addButton_; }
    QMenu* addCacheMenu() const { return cacheMenu_; }
    QWidget* helpRow() const { return helpRow_; }
    // The folder dialog of add() while it is up, else null.
    QFileDialog* folderPanel() const { return folderPanel_; }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    std::shared_ptr<GroupModel> group() const;
    void rebuild();
    void updateEnabling();
    void fillCacheMenu();
    void setShowHelpView(bool show);

    GroupStore& store_;
    std::optional<platform::UUID> groupId_;
    std::set<platform::UUID> selectedIDs_;
    QWidget* helpRow_ = nullptr;
    QListWidget* list_ = nullptr;
    QPushButton* showButton_ = nullptr;
    QPushButton* removeButton_ = nullptr;
    QToolButton* addButton_ = nullptr;
    QMenu* cacheMenu_ = nullptr;
    QFileDialog* folderPanel_ = nullptr;
    bool rebuilding_ = false;
    std::unique_ptr<GroupStoreFollower> storeFollower_;
};

}  // namespace corvix
