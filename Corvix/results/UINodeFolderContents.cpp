#include "Corvix/results/UINode.h"

#include "Corvix/core/Logger.h"
#include "Corvix/core/VolumeURLs.h"
#include "Corvix/results/CachedFolderChildren.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/MainRunLoop.h"

#include <filesystem>
#include <system_error>

namespace corvix {
namespace {

// The entries of a folder, in listing order, as file URLs (folders with the
// trailing "/"); none and the error when it cannot be listed.
std::vector<platform::URL> folderEntries(const std::string& folder, bool includeHiddenItems, std::error_code& error) {
    std::vector<platform::URL> entries;
    std::filesystem::directory_iterator iterator(folder, error);
    if (error) return entries;
    for (const std::filesystem::directory_iterator end; iterator != end; iterator.increment(error)) {
        if (error) return {};
        const auto& entry = *iterator;
        const std::string name = entry.path().filename().string();
        if (!includeHiddenItems && name.starts_with('.')) continue;
        std::error_code typeError;
        const bool isDirectory = entry.is_directory(typeError);
        entries.push_back(platform::URL::fileURL(entry.path().string(), isDirectory && !typeError));
    }
    if (error) return {};
    return entries;
}

}  // namespace

std::vector<UINodePtr> UINode::nodesForContentsOfFolder(const platform::URL& folder, bool includeHiddenItems,
                                                        const std::vector<std::string>& displayWordsToHighlight) {
    std::error_code error;
    // On Linux the boot volume is "/" itself, so no entry of a listing stands for
    // it and none is replaced by the root folder.
    const auto entries = folderEntries(folder.path(), includeHiddenItems, error);
    if (error) {
        LogFunc(folder.path() + ": " + error.message());
        return {};
    }
    std::vector<UINodePtr> nodes;
    nodes.reserve(entries.size());
    for (const auto& url : entries) nodes.push_back(make(url, nullptr, nullptr, false, displayWordsToHighlight));
    return nodes;
}

std::vector<UINodePtr> UINode::nodesForContentsOfFolderIgnoringError(const platform::URL& folder) {
    const auto boot = bootVolumeURL();
    const std::string path = boot && folder == *boot ? std::string("/") : folder.path();
    std::error_code error;
    const auto entries = folderEntries(path, false, error);
    if (error) {
        LogFunc(path + ": " + error.message());
        return {};
    }
    return childNodes(entries, shared_from_this());
}

void UINode::loadChildren(Column currentColumn, bool currentColumnReversed, std::shared_ptr<const NodeQuery> forQuery,
                          std::function<void()> onLoaded) {
    auto self = shared_from_this();
    if (kind() != Kind::folder) {
        if (onLoaded) platform::MainRunLoop::shared().post(std::move(onLoaded));
        return;
    }
    platform::DispatchQueue::global(platform::QualityOfService::userInitiated)
        .async([self, currentColumn, currentColumnReversed, forQuery = std::move(forQuery),
                onLoaded = std::move(onLoaded)]() mutable {
            std::vector<UINodePtr> children = self->children();
            if (children.empty()) {
                std::error_code error;
                const bool exists = std::filesystem::exists(self->fileURL().path(), error);
                const auto supplier = self->suppliedSearchResult_.access([](const std::optional<SearchResult>& held) {
                    return held ? held->searchResultSuppliedBy : SearchResultSupplier::none;
                });
                if (!exists && supplier == SearchResultSupplier::CompactContentIndex) {
                    children = childNodes(loadChildrenFromCache(self->fileURL()), self);
                } else {
                    children = self->nodesForContentsOfFolderIgnoringError(self->fileURL());
                }
            }
            children = sortNodes(children, currentColumn, currentColumnReversed, forQuery.get());
            platform::MainRunLoop::shared().post(
                [self, children = std::move(children), onLoaded = std::move(onLoaded)]() mutable {
                    self->changeDynamic([&](Changable& details) { details.children = std::move(children); });
                    if (onLoaded) onLoaded();
                });
        });
}

}  // namespace corvix
