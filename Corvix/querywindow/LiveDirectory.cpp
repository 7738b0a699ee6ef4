/*
 * Keeps a window's current folder and the folder recorded as watched. setCurrentDirectory() sets
 * both, while stopWatching() clears only the watched one, so currentDirectory() still answers
 * afterwards. A change report goes from didChange() to the delegate.
 */
#include "Corvix/querywindow/LiveDirectory.h"

#include "platform/fsevents/FileSystemEventStream.h"

namespace corvix {

struct LiveDirectoryWatcher::Relay {};

LiveDirectoryWatcher::LiveDirectoryWatcher() = default;
LiveDirectoryWatcher::~LiveDirectoryWatcher() = default;
void LiveDirectoryWatcher::watch(const std::optional<platform::URL>& folder) { watchedURL_ = folder; }
void LiveDirectoryWatcher::stop() { watchedURL_.reset(); }
void LiveDirectoryWatcher::didChange() {
    // The delegate is held weakly; locking it keeps it alive for the length of the call, and a
    // delegate that is gone is skipped.
    if (auto target = delegate.lock()) target->liveDirectoryDidChange();
}

std::string LiveDirectory::Matchable::getDisplayStringMatchedWithUserInputCase(const std::string&) const {
    return displayString;
}

std::string LiveDirectory::Result::displaySuggestionMatchingInputCase() const {
    // Without a suggestion the answer is an empty string, so callers need not test for one first.
    return suggestion ? suggestion->getDisplayStringMatchedWithUserInputCase(input) : std::string();
}

LiveDirectory::LiveDirectory(VolumeSource volumes) : volumes_(std::move(volumes)) {}
LiveDirectory::~LiveDirectory() { directoryWatcher_.stop(); }

std::optional<LiveDirectory::Result> LiveDirectory::process(const std::string&, bool) { return std::nullopt; }
void LiveDirectory::setCurrentDirectory(const platform::URL& folder) {
    currentDirectory_ = folder;
    directoryWatcher_.watch(folder);
}
void LiveDirectory::stopWatching() { directoryWatcher_.watch(std::nullopt); }
std::string LiveDirectory::addSlashIfDirectory(const std::string& text, const platform::URL&) { return text; }
std::vector<LiveVolume> LiveDirectory::mountedVolumes() { return {}; }

}  // namespace corvix
