#include "Corvix/mediaserver/MediaSources.h"

namespace corvix::mediaserver {

std::shared_ptr<MediaSourcesManager> MediaSourcesManager::make(MediaSourcesOptions options) {
    return std::shared_ptr<MediaSourcesManager>(new MediaSourcesManager(options));
}
MediaSourcesManager::MediaSourcesManager(MediaSourcesOptions options) : options_(options) {}
MediaSourcesManager::~MediaSourcesManager() = default;
std::vector<platform::URL> MediaSourcesManager::folders() const { return {}; }
std::vector<MediaSource> MediaSourcesManager::mediaSources() const { return mediaSources_.value(); }
void MediaSourcesManager::start() {}
void MediaSourcesManager::stop() {}
void MediaSourcesManager::add(const std::vector<platform::URL>&) {}
void MediaSourcesManager::remove(const std::vector<platform::URL>&) {}
MediaItemList MediaSourcesManager::folderItems() { return {}; }
MediaItemList MediaSourcesManager::defaultRootItems() const { return {}; }
std::optional<MediaItemList> MediaSourcesManager::processDefaultItem(std::string_view, const MediaEnvironment&) {
    return std::nullopt;
}
std::string MediaSourcesManager::urlToID(const platform::URL& url) { return idCollection_.addURL(url); }
std::optional<platform::URL> MediaSourcesManager::idToURL(std::string_view id) const { return idCollection_.lookupURL(id); }
void MediaSourcesManager::didChange() {}
void MediaSourcesManager::didFoldersChangedBehindOurBack() {}
void MediaSourcesManager::waitUntilIdle() {}

MediaItemList urlsToContainers(const std::vector<platform::URL>&, const std::string&, MediaSourcesManager&,
                               const MediaEnvironment&) {
    return {};
}

}  // namespace corvix::mediaserver
