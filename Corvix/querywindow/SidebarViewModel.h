#pragma once
// The sidebar model of one search window: the tree of sidebar items, whether
// the sidebar is shown (the shared setting "sidebarShouldShowSidebar"), and
// what selecting an item does to the window. Rebuilds itself whenever the
// preferences, favourite folders, popular folders, saved searches or history
// change. Main thread; changes are published on `changed`.

#include "Corvix/core/Publisher.h"
#include "Corvix/sidebar/SidebarNode.h"
#include "platform/foundation/NotificationCenter.h"

#include <memory>
#include <vector>

namespace corvix {

// The window side of a selection (the window's content controller).
class SidebarViewModelDelegate {
public:
    virtual ~SidebarViewModelDelegate() = default;
    // Lists the folder's children as the window's results.
    virtual void showContentsOfDirectory(const platform::URL& folder) = 0;
    virtual void changeCurrentSearchTextAndSearch(const std::string& query, const std::string& locationName,
                                                  bool performSearch) = 0;
    // Shows a saved search with its stored location and hidden-items flag.
    virtual void changeCurrentSavedSearch(const SavedSearchItem& item, bool performSearch) = 0;
};

class SidebarViewModel : public std::enable_shared_from_this<SidebarViewModel> {
    struct Passkey {};

public:
    static constexpr const char* kShowSidebarKey = "sidebarShouldShowSidebar";

    // A live model: the tree is read before this returns.
    static std::shared_ptr<SidebarViewModel> make();
    explicit SidebarViewModel(Passkey);

    const std::vector<SidebarNode::Ptr>& nodes() const { return nodes_; }
    bool showSidebar() const { return showSidebar_; }
    std::weak_ptr<SidebarViewModelDelegate> delegate;

    // Rebuilds the tree and re-reads the setting; publishes.
    void reload();
    // A folder item is recorded as used now and its contents are shown in the
    // window; a saved search is shown as the Saved Searches menu shows it (with
    // its location); a history entry or built-in query is put into the query
    // field and searched in the window's current location. Section titles,
    // placeholders and selections after the window has gone do nothing.
    void select(const SidebarNode& node);
    // Moves a section to the front (`afterKey` none) or after another section,
    // stores the order and reloads; false when a key is unknown.
    bool moveSection(const std::string& draggedKey, const std::optional<std::string>& afterKey);

    Publisher<> changed;

private:
    void scheduleReload();

    std::vector<SidebarNode::Ptr> nodes_;
    bool showSidebar_ = true;
    std::vector<platform::ObserverRegistration> observers_;
};

}  // namespace corvix
