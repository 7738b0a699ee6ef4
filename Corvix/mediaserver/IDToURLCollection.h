#pragma once
// Identifiers for the folders and files the media server lists: "i" followed
// by sixteen upper-case hexadecimal digits, derived from the item's path (the
// first 64 bits of its SHA-256), so that an item keeps its identifier from one
// run of the program to the next and players' bookmarks stay good. Nothing is
// stored: an identifier resolves once its item has been registered in this
// run, which the catalogue does for every file it finds.
//
// Within one collection an identifier never names two paths: should two paths
// ever share the first 64 bits, the later one takes the next free identifier of
// its own chain. Two spellings of one path ("/a/b" and "/a/b/") are one item.
// Any thread: each call is atomic with respect to the others.

#include "platform/foundation/URL.h"

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace corvix::mediaserver {

class IDToURLCollection {
public:
    // The URL's identifier, registered when new.
    std::string addURL(const platform::URL& url);
    // The URL registered under the identifier; none for anything not registered
    // (catalogue container identifiers such as "index" included).
    std::optional<platform::URL> lookupURL(std::string_view id) const;

    // The identifier a path derives (the first of its chain), registered or not.
    static std::string derivedID(std::string_view path, unsigned attempt = 0);

private:
    mutable std::mutex mutex_;
    std::unordered_map<std::string, platform::URL> idToURL_;
    std::unordered_map<std::string, std::string> pathToID_;
};

}  // namespace corvix::mediaserver
