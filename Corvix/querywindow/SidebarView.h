#pragma once
// The sidebar of a search window: one collapsible section per visible sidebar
// section, its items beneath. A click runs an item in the window (a header
// click only opens or closes its section); a double click opens a folder; the
// context menu deletes items, makes a recent folder a favourite, opens a folder
// and shows or hides whole sections. Headers are dragged to reorder the
// sections, and folders dropped on the sidebar become favourite folders. Which
// sections are closed is kept in "sidebarExpandedSections", one key per
// section, so that windows do not overwrite each other's choices. GUI thread.

#include "Corvix/core/Publisher.h"
#include "Corvix/sidebar/SidebarNode.h"

#include <QAbstractItemModel>
#include <QTreeView>

#include <map>
#include <memory>

class QMenu;

namespace corvix {

class SidebarViewModel;

class SidebarItemModel final : public QAbstractItemModel {
public:
    static constexpr const char* kReorderMimeType = "application/x-quorvel-reorder";
    static constexpr const char* kHintText = "All sections are hidden. Right-click here to show them.";

    explicit SidebarItemModel(std::shared_ptr<SidebarViewModel> viewModel, QObject* parent = nullptr);

    // Takes the view model's current sections (those with items).
    void rebuild();
    // The node of a row; null for the hint row.
    SidebarNode::Ptr node(const QModelIndex& index) const;
    bool isHintRow(const QModelIndex& index) const;
    const std::vector<SidebarNode::Ptr>& sections() const { return sections_; }

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override;
    Qt::DropActions supportedDropActions() const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;

    // Whether a section shows open (the view answers).
    std::function<bool(const std::string& sectionKey)> isExpanded;

private:
    std::shared_ptr<SidebarViewModel> viewModel_;
    std::vector<SidebarNode::Ptr> sections_;
};

class SidebarView final : public QTreeView {
public:
    static constexpr const char* kExpandedSectionsKey = "sidebarExpandedSections";

    explicit SidebarView(std::shared_ptr<SidebarViewModel> viewModel, QWidget* parent = nullptr);

    SidebarItemModel* itemModel() const { return model_; }
    // The context menu of a row (the hint row gets the six switches alone). The
    // caller owns the menu.
    QMenu* makeContextMenu(const QModelIndex& index);
    // The row of a node with this section key and name (tests, screenshots).
    QModelIndex indexOf(const std::string& sectionKey, const std::string& name = {}) const;
    // Opens or closes a section as a click on its header does.
    void toggleSection(const QModelIndex& header);
    // The Delete command (the Delete key while the sidebar has focus): takes
    // the selected row out, as its context menu's Delete does, when its kind
    // of row can go; canDeleteSelected() says whether it can.
    bool canDeleteSelected() const;
    void deleteSelected();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void followModel();
    void applyExpansion();
    void storeExpansion(const QModelIndex& header, bool expanded);
    void itemClicked(const QModelIndex& index);
    void itemDoubleClicked(const QModelIndex& index);
    SidebarNode::Ptr selectedNode() const;
    // Takes a removable row out of its store and lists the sidebar again.
    void removeNode(const SidebarNode::Ptr& node);

    std::shared_ptr<SidebarViewModel> viewModel_;
    SidebarItemModel* model_ = nullptr;
    std::map<std::string, bool> expandedSections_;
    bool applying_ = false;
    Subscription modelSubscription_;
};

// The key a section is opened and closed under: its key, else its name.
std::string expansionKey(const SidebarNode& section);

}  // namespace corvix
