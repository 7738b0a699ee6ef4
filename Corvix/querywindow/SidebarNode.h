#pragma once
// The items of a search window's sidebar and the builder of their tree: the
// favourite folders, the saved searches, the recent queries and the popular
// folders, each section with its children. Main thread.

#include "Corvix/stores/SavedSearches.h"
#include "platform/foundation/URL.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvix {

class SidebarNode {
public:
    std::string title;
    std::string symbolName;
    // A folder whose contents the window lists (favourite and popular folders).
    std::optional<platform::URL> targetURL;
    // A saved search; its query text is run.
    std::optional<SavedSearchItem> item;
    // A query text to run (history entries).
    std::optional<std::string> queryString;
    // The text of items that compute their query when asked; "" for the rest.
    std::function<std::string()> queryFunc = [] { return std::string(); };
    std::vector<std::shared_ptr<SidebarNode>> children;

    // A section title carries no action of its own.
    bool isSectionHeader() const { return !children.empty(); }
};

using SidebarNodePtr = std::shared_ptr<SidebarNode>;

class SidebarNodeProvider {
public:
    static constexpr const char* kContentOrderKey = "sidebarContentOrder";
    static constexpr std::size_t kHistoryEntries = 10;

    // Reads the stores now: the visible sections, in the saved order
    // ("sidebarContentOrder", a list of section titles; unknown titles are skipped
    // and sections it does not name follow in their built-in order). Empty
    // sections are left out.
    SidebarNodeProvider();

    const std::vector<SidebarNodePtr>& nodes() const { return nodes_; }

private:
    std::vector<SidebarNodePtr> nodes_;
};

}  // namespace corvix
