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

std::vector<UINode::ItemDescription> UINode::describeItems(const std::vector<platform::URL>& urls) {
    std::vector<ItemDescription> items;
    items.reserve(urls.size());
    for (const auto& url : urls) items.push_back(describeItem(url, false));
    return items;
}

std::vector<UINodePtr> UINode::childRows(std::vector<ItemDescription> items) {
    std::vector<UINodePtr> rows;
    rows.reserve(items.size());
    for (auto& item : items) rows.push_back(make(std::move(item), shared_from_this(), nullptr, {}));
    return rows;
}

namespace {

// The entries of a folder row's folder, or none (and a log line) when it cannot be listed.
std::optional<std::vector<platform::URL>> listedChildren(const platform::URL& folder) {
    const auto boot = bootVolumeURL();
    const std::string path = boot && folder == *boot ? std::string("/") : folder.path();
    std::error_code error;
    auto entries = folderEntries(path, false, error);
    if (error) {
        LogFunc(path + ": " + error.message());
        return std::nullopt;
    }
    return entries;
}

}  // namespace

std::vector<UINodePtr> UINode::nodesForContentsOfFolderIgnoringError(const platform::URL& folder) {
    const auto entries = listedChildren(folder);
    if (!entries) return {};
    return childRows(describeItems(*entries));
}

void UINode::loadChildren(Column currentColumn, bool currentColumnReversed, std::shared_ptr<const NodeQuery> forQuery,
                          std::function<void()> onLoaded) {
    auto self = shared_from_this();
    if (kind() != Kind::folder) {
        if (onLoaded) platform::MainRunLoop::shared().post(std::move(onLoaded));
        return;
    }
    // Rows made earlier are only put in order again; else the folder is listed.
    // The listing (every entry read from the disk) runs on a background queue;
    // the rows are made, sorted and stored on the main thread.
    auto finish = [self, currentColumn, currentColumnReversed, forQuery = std::move(forQuery),
                   onLoaded = std::move(onLoaded)](std::optional<std::vector<ItemDescription>> listed) mutable {
        std::vector<UINodePtr> children = listed ? self->childRows(std::move(*listed)) : self->children();
        children = sortNodes(children, currentColumn, currentColumnReversed, forQuery.get());
        self->changeDynamic([&](Changable& details) { details.children = std::move(children); });
        if (onLoaded) onLoaded();
    };
    if (hasChildren()) {
        platform::MainRunLoop::shared().post([finish = std::move(finish)]() mutable { finish(std::nullopt); });
        return;
    }
    platform::DispatchQueue::global(platform::QualityOfService::userInitiated)
        .async([self, finish = std::move(finish)]() mutable {
            std::error_code error;
            const bool exists = std::filesystem::exists(self->fileURL().path(), error);
            const auto supplier = self->suppliedBy();
            std::vector<platform::URL> entries;
            if (!exists && supplier == SearchResultSupplier::CompactContentIndex) {
                entries = loadChildrenFromCache(self->fileURL());
            } else if (auto listed = listedChildren(self->fileURL())) {
                entries = std::move(*listed);
            }
            platform::MainRunLoop::shared().post(
                [finish = std::move(finish), items = describeItems(entries)]() mutable { finish(std::move(items)); });
        });
}

}  // namespace corvix
