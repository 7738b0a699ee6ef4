#pragma once
// Identifiers for the folders and files the media server lists: "i" followed
// by sixteen upper-case hexadecimal digits, derived from the item's path (the
// first 64 bits of its SHA-256), so that an item keeps its identifier from one
// run of the program to the next and players' bookmarks stay good. Nothing is
// stored: an identifier resolves once its item has been registered in this
// run, which the catalogue does for every file it finds.
//
// Within one collection an identifier never names two paths at once: should
// two paths ever share the first 64 bits, the later one takes the next free
// identifier of its own chain. Two spellings of one path ("/a/b" and "/a/b/")
// are one item. The catalogue's builds sweep out the paths that are gone, so
// the collection follows the shares instead of growing while files come and
// go; a path that comes back gets its identifier again.
// Any thread: each call is atomic with respect to the others.

#include "platform/foundation/URL.h"

#include <cstddef>
#include <cstdint>
#include <functional>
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

    // A sweep: begin one, register what is there (addURL), then end it, which
    // removes every path not registered since it began that `isGone` says is
    // gone (asked without the collection's lock held, so it may touch the
    // disk). Paths registered meanwhile by anyone stay. Returns how many went.
    using Sweep = std::uint64_t;
    Sweep beginSweep();
    std::size_t endSweep(Sweep sweep, const std::function<bool(const std::string& path)>& isGone);

    // The paths registered.
    std::size_t size() const;

private:
    struct Entry {
        platform::URL url;
        Sweep registered = 0;  // the sweep under way when it was last registered
    };
    mutable std::mutex mutex_;
    Sweep sweep_ = 0;
    std::unordered_map<std::string, Entry> idToURL_;
    std::unordered_map<std::string, std::string> pathToID_;
};

}  // namespace corvix::mediaserver
