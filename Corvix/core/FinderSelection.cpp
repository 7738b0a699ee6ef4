/*
 * Keeps the last known list of folders open in file manager windows. Each activation notification
 * queues an ask of the provider on finderAEQueue_ unless one is pending; the answer becomes file
 * URLs stored in windows_, and a changed list is announced from the main queue. Readers get copies
 * of the stored state without asking the provider.
 */
#include "Corvix/core/FinderSelection.h"

#include "Corvix/core/Logger.h"
#include "platform/foundation/OperationQueue.h"

#include <utility>

namespace corvix {

FinderSelection& FinderSelection::shared() {
    static FinderSelection instance(std::make_shared<SilentFileManagerWindowsProvider>());
    return instance;
}

FinderSelection::FinderSelection(std::shared_ptr<FileManagerWindowsProvider> provider) : provider_(std::move(provider)) {
    auto& center = platform::NotificationCenter::defaultCenter();
    activeObserver_ = platform::ObserverRegistration(
        center, center.addObserver(ApplicationDidBecomeActiveNotification, nullptr, nullptr,
                                   [this](const platform::Notification&) { applicationDidBecomeActiveNotification(); }));
}

FinderSelection::~FinderSelection() {
    // The observer goes first, so no notification can queue another ask while the wait drains the
    // queue. A queued ask uses provider_ and windows_ through this object, so both must outlive
    // it.
    activeObserver_.reset();
    finderAEQueue_.waitUntilAllOperationsAreFinished();
}

void FinderSelection::applicationDidBecomeActiveNotification() {
    if (finderAEQueue_.operationCount() != 0) return;
    finderAEQueue_.addOperation([this] { urlsOfAllOpenWindows(); });
}

void FinderSelection::urlsOfAllOpenWindows() {
    if (!provider_) return;
    auto result = provider_->openWindowFolders();
    if (result.paths) {
        std::vector<platform::URL> urls;
        urls.reserve(result.paths->size());
        for (const auto& path : *result.paths) urls.push_back(platform::URL::fileURL(path, true));
        update(std::move(urls));
        return;
    }
    // A result with neither paths nor an error, as from the silent provider, passes through here
    // without effect.
    if (result.errorDescription) LogFunc(*result.errorDescription);
}

void FinderSelection::update(std::vector<platform::URL> urls) {
    // With every window closed the last known list stays.
    if (urls.empty()) return;
    const bool changed = windows_.access([&](Windows& windows) {
        if (windows.all == urls) return false;
        // Copied before the move on the next line takes the list's contents away.
        windows.front = urls.front();
        windows.all = std::move(urls);
        return true;
    });
    if (!changed) return;
    // Captures the bare address, which is passed on but not dereferenced here, so the operation
    // may run after this object is gone.
    platform::OperationQueue::main().addOperation([object = static_cast<const void*>(this)] {
        platform::NotificationCenter::defaultCenter().post(FinderOpenWindowsChangedNotification, object);
    });
}

std::vector<platform::URL> FinderSelection::allOpenWindowURLs() const {
    return windows_.access([](const Windows& windows) { return windows.all; });
}

std::optional<platform::URL> FinderSelection::frontmostWindowURL() const {
    return windows_.access([](const Windows& windows) { return windows.front; });
}

void FinderSelection::waitUntilIdle() { finderAEQueue_.waitUntilAllOperationsAreFinished(); }

}  // namespace corvix
