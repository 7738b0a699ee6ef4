#pragma once
// The Groups window: the user's groups in a sidebar (names edited in place, a
// bar to remove and add groups) beside the contents of the selected group. At
// most one window exists; its frame is kept under "GroupsVC" and the selected
// group under "GroupsVCContent_groupID" (the id's text, "" for none). GUI thread.

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UUID.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QListWidget;
class QToolButton;

namespace corvix {

class GroupContentsView;
class GroupStoreFollower;
class GroupStore;

// The list of groups and its button bar. The selection is the window's
// selected group.
class GroupsSidebar final : public QWidget {
public:
    static constexpr const char* kSelectedGroupKey = "GroupsVCContent_groupID";

    // Selects the stored group when it names one, else the first group, else none.
    GroupsSidebar(GroupStore& store, std::function<void(const std::optional<platform::UUID>&)> selectionChanged,
                  QWidget* parent = nullptr);
    ~GroupsSidebar() override;

    const std::optional<platform::UUID>& groupID() const { return groupID_; }
    void setGroupID(std::optional<platform::UUID> id);

    // The bar's actions: a new "Untitled" group, selected; the selected group
    // removed (after asking when it holds folders).
    void addGroup();
    void remove();
    // Whether the selected group may go: no group, no; no folders, yes without
    // asking; else the user's answer to the confirmation.
    bool confirmRemove();
    // The confirmation's message for a group of that name.
    static std::string removeMessage(const std::string& groupName);

    QListWidget* list() const { return list_; }
    QToolButton* removeButton() const { return removeButton_; }
    QToolButton* addButton() const { return addButton_; }

private:
    void rebuild();

    GroupStore& store_;
    std::function<void(const std::optional<platform::UUID>&)> selectionChanged_;
    std::optional<platform::UUID> groupID_;
    QListWidget* list_ = nullptr;
    QToolButton* removeButton_ = nullptr;
    QToolButton* addButton_ = nullptr;
    bool rebuilding_ = false;
    std::unique_ptr<GroupStoreFollower> storeFollower_;
};

class GroupsVC final : public QWidget {
public:
    static constexpr const char* kTitle = "Groups";
    static constexpr const char* kFrameName = "GroupsVC";

    // Opens the window over the program's group store, or brings the open one forward.
    static void show();
    // The open window, or null.
    static GroupsVC* windowController();

    GroupContentsView* contents() const { return contents_; }
    GroupsSidebar* sidebar() const { return sidebar_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    explicit GroupsVC(GroupStore& store);
    ~GroupsVC() override;

    GroupsSidebar* sidebar_ = nullptr;
    GroupContentsView* contents_ = nullptr;
};

// GroupsVC::show() as a plain function, for the shell's window openers.
void GroupsVC_Show();

}  // namespace corvix
