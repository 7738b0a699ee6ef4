/*
 * Builds the sidebar's tree as a snapshot of the stores. Four helpers each read one store and
 * return a section with its children; the provider's constructor then puts the sections into the
 * saved order and drops the empty ones. Later changes in the stores do not reach these nodes, so a
 * new provider is needed to show them.
 */
#include "Corvix/querywindow/SidebarNode.h"

#include "Corvix/core/PreferenceKeys.h"
#include "Corvix/stores/FavoriteFolders.h"
#include "Corvix/stores/History.h"
#include "Corvix/stores/RecentItems.h"

#include <algorithm>

namespace corvix {

namespace {

SidebarNodePtr section(std::string title) {
    auto node = std::make_shared<SidebarNode>();
    node->title = std::move(title);
    return node;
}

// "/a/b" gives "b". A path without a slash or ending in one, such as "/a/b/", comes back whole, so
// a title is not left empty by the cut.
std::string lastComponent(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos || slash + 1 == path.size() ? path : path.substr(slash + 1);
}

SidebarNodePtr favorites() {
    auto node = section(FavoriteFolders::displayName);
    for (const auto& [key, path] : FavoriteFolders().displayItems()) {
        auto child = std::make_shared<SidebarNode>();
        child->title = key;
        child->symbolName = "folder";
        child->targetURL = platform::URL::fileURL(path, true);
        node->children.push_back(child);
    }
    return node;
}

SidebarNodePtr savedSearches() {
    auto node = section("Saved Searches");
    SavedSearches store;
    for (const auto& saved : store.menuItems()) {
        auto child = std::make_shared<SidebarNode>();
        child->title = saved.displayName;
        child->symbolName = saved.image();
        // The node gets its own copy, as the store is local to this function.
        child->item = saved;
        node->children.push_back(child);
    }
    return node;
}

SidebarNodePtr history() {
    auto node = section("Recent Searches");
    const auto items = HistoryController::shared().displayItems();
    for (const auto& entry : items) {
        // Skipped before counting, so other entries do not use up the limit: 3 of them among 12
        // queries still leave 10 rows, and the last 2 queries are dropped.
        if (entry.type != HistoryItem::HistoryType::query) continue;
        auto child = std::make_shared<SidebarNode>();
        child->title = entry.query();
        child->symbolName = entry.image();
        child->queryString = entry.queryString;
        node->children.push_back(child);
        if (node->children.size() == SidebarNodeProvider::kHistoryEntries) break;
    }
    return node;
}

SidebarNodePtr popularFolders() {
    auto node = section("Recent Folders");
    for (const auto& recent : RecentItems().itemsForDisplay()) {
        auto child = std::make_shared<SidebarNode>();
        child->title = lastComponent(recent.path);
        child->symbolName = "folder";
        child->targetURL = platform::URL::fileURL(recent.path, true);
        node->children.push_back(child);
    }
    return node;
}

}  // namespace

SidebarNodeProvider::SidebarNodeProvider() {
    std::vector<SidebarNodePtr> builtIn{favorites(), savedSearches(), history(), popularFolders()};
    std::vector<std::string> order;
    // Without a stored order the list stays empty and the built-in order holds.
    if (const auto stored = Preferences::defaults().arrayForKey(kContentOrderKey)) {
        for (const auto& title : *stored) {
            // Entries that are not text are passed over.
            if (const auto* text = title.get<std::string>()) order.push_back(*text);
        }
    }
    for (const auto& title : order) {
        // Slots already taken are null, so the test for null must come before the title is read. A
        // title stored twice therefore places its section once, at the first mention.
        auto found = std::find_if(builtIn.begin(), builtIn.end(), [&](const auto& node) { return node && node->title == title; });
        if (found == builtIn.end()) continue;
        nodes_.push_back(*found);
        *found = nullptr;
    }
    // With only "Recent Searches" stored, that section comes first and this loop adds favourites,
    // saved searches and recent folders after it.
    for (auto& node : builtIn) {
        if (node) nodes_.push_back(node);
    }
    // Each node left has children, which is what isSectionHeader tests.
    std::erase_if(nodes_, [](const SidebarNodePtr& node) { return node->children.empty(); });
}

}  // namespace corvix
