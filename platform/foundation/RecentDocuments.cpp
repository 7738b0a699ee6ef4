/*
 * Keeps the list as an array of URL strings in the user defaults and reads it anew on each call.
 * Changes run under one process-wide mutex, so that two threads noting URLs at once can't lose an
 * entry.
 */
#include "platform/foundation/RecentDocuments.h"

#include "platform/foundation/UserDefaults.h"

#include <algorithm>
#include <mutex>

namespace platform {
namespace {
std::mutex& listMutex() {
    static std::mutex mutex;
    return mutex;
}
}  // namespace

void RecentDocuments::noteNewRecentDocumentURL(const URL& url) {
    std::lock_guard lock(listMutex());  // one read-modify-write at a time
    // This read takes no lock itself: the mutex is already held here and isn't recursive.
    auto list = recentDocumentURLs();
    std::erase(list, url);
    list.insert(list.begin(), url);
    // With ten entries listed, a new URL makes eleven and the last, the oldest, goes.
    if (list.size() > kMaximumRecentDocumentCount) list.resize(kMaximumRecentDocumentCount);
    PropertyValue::Array stored;
    for (const auto& entry : list) stored.emplace_back(entry.absoluteString());
    UserDefaults::standard().set(kDefaultsKey, std::move(stored));
}

std::vector<URL> RecentDocuments::recentDocumentURLs() {
    std::vector<URL> list;
    for (const auto& value : UserDefaults::standard().arrayForKey(kDefaultsKey).value_or(PropertyValue::Array{})) {
        const auto* text = value.get<std::string>();
        if (!text) continue;
        if (auto url = URL::fromString(*text); url && url->isValid()) list.push_back(std::move(*url));
    }
    return list;
}

void RecentDocuments::clearRecentDocuments() {
    std::lock_guard lock(listMutex());
    UserDefaults::standard().removeObject(kDefaultsKey);
}

}  // namespace platform
