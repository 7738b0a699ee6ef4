/*
 * Keeps the sidebar tree of a search window current and turns a selected node into an action on
 * that window. The notifications that make() subscribes to lead to scheduleReload(), which queues
 * reload() on the main queue; reload() replaces the tree and the setting, then publishes.
 * Observers and queued blocks hold weak pointers, so they neither keep a model alive nor call into
 * one that has gone.
 */
#include "Corvix/querywindow/SidebarViewModel.h"

#include "Corvix/core/PreferenceKeys.h"
#include "Corvix/stores/FavoriteFolders.h"
#include "Corvix/stores/History.h"
#include "Corvix/stores/RecentItems.h"
#include "platform/foundation/DispatchQueue.h"

namespace corvix {

std::shared_ptr<SidebarViewModel> SidebarViewModel::make() {
    auto model = std::make_shared<SidebarViewModel>(Passkey{});
    model->reload();
    std::weak_ptr<SidebarViewModel> weak = model;
    auto& center = platform::NotificationCenter::defaultCenter();
    for (const char* name : {Preferences::DidChangeNotification, RecentItems::DidChange, FavoriteFolders::DidChange}) {
        // Posts may come from any thread; the reload always runs on a later turn of the main queue.
        const auto id = center.addObserver(name, nullptr, nullptr, [weak](const platform::Notification&) {
            if (auto alive = weak.lock()) alive->scheduleReload();
        });
        model->observers_.emplace_back(center, id);
    }
    model->observers_.push_back(SavedSearches::didChange([weak] {
        if (auto alive = weak.lock()) alive->scheduleReload();
    }));
    model->observers_.push_back(HistoryController::didChange([weak] {
        if (auto alive = weak.lock()) alive->scheduleReload();
    }));
    return model;
}

SidebarViewModel::SidebarViewModel(Passkey) : showSidebar_(Preferences::defaults().boolForKey(kShowSidebarKey)) {}

void SidebarViewModel::scheduleReload() {
    // Every call queues its own reload. weak_from_this() needs the model to be owned by a
    // shared_ptr, which make() provides.
    platform::DispatchQueue::main().async([weak = weak_from_this()] {
        if (auto alive = weak.lock()) alive->reload();
    });
}

void SidebarViewModel::reload() {
    // Both values are in place before changed is sent, so a listener reads the new state.
    nodes_ = SidebarNodeProvider().nodes();
    showSidebar_ = Preferences::defaults().boolForKey(kShowSidebarKey);
    changed.send();
}

// Tested in order: folder, title or placeholder, saved search, then plain query.
void SidebarViewModel::select(const SidebarNode& node) {
    if (node.targetURL()) {
        RecentItems().addPopularItem({*node.targetURL()}, true);
        if (auto window = delegate.lock()) window->showContentsOfDirectory(*node.targetURL());
        return;
    }
    // A section title would replace the user's query by the empty one.
    if (node.isGroup() || node.type() == SidebarNodeCategory::disabledItem) return;
    auto window = delegate.lock();
    if (!window) return;
    if (node.item()) {
        window->changeCurrentSavedSearch(*node.item(), true);
        return;
    }
    window->changeCurrentSearchTextAndSearch(node.query(), "", true);
}

bool SidebarViewModel::moveSection(const std::string& draggedKey, const std::optional<std::string>& afterKey) {
    SidebarNodeProvider provider;
    if (!provider.moveSection(draggedKey, afterKey)) return false;
    // Stored before reload(), which reads the sections through a new provider.
    provider.saveContentOrder();
    reload();
    return true;
}

}  // namespace corvix
