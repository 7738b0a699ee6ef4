#pragma once
// Short identifiers for the folders and files the media server lists: "i"
// followed by a number in upper-case hexadecimal (i1, i2, ... iA, ... i10).
// A URL keeps its identifier for the life of the collection and an identifier
// never names another URL; nothing is stored, so a new process starts at i1.
// Any thread: each call is atomic with respect to the others.

#include "platform/foundation/URL.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace corvix::mediaserver {

class IDToURLCollection {
public:
    // The URL's identifier, allocated when it has none yet. URLs are compared as
    // values (absolute strings), so two spellings of one file get two identifiers.
    std::string addURL(const platform::URL& url);
    // The URL registered under the identifier; none for anything never issued
    // (catalogue container identifiers such as "index" included).
    std::optional<platform::URL> lookupURL(std::string_view id) const;

private:
    mutable std::mutex mutex_;
    std::int64_t nextID_ = 0;
    std::unordered_map<std::string, platform::URL> idToURL_;
    std::unordered_map<platform::URL, std::string> urlToID_;
};

}  // namespace corvix::mediaserver
