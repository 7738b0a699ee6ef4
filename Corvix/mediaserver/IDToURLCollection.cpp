#include "Corvix/mediaserver/IDToURLCollection.h"

#include <cstdio>

namespace corvix::mediaserver {

std::string IDToURLCollection::addURL(const platform::URL& url) {
    std::lock_guard guard(mutex_);
    if (auto found = urlToID_.find(url); found != urlToID_.end()) return found->second;
    ++nextID_;
    char text[24];
    std::snprintf(text, sizeof text, "i%llX", static_cast<unsigned long long>(nextID_));
    std::string id(text);
    idToURL_.emplace(id, url);
    urlToID_.emplace(url, id);
    return id;
}

std::optional<platform::URL> IDToURLCollection::lookupURL(std::string_view id) const {
    std::lock_guard guard(mutex_);
    if (auto found = idToURL_.find(std::string(id)); found != idToURL_.end()) return found->second;
    return std::nullopt;
}

}  // namespace corvix::mediaserver
