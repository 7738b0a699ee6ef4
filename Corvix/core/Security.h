#pragma once
// The folders and files the user has chosen in an open panel, remembered across
// launches under the user default "securityBookmarks", and the access check made
// before a location is opened or listed.
//
// Linux has no sandbox and no access grants to keep: a bookmark is the item's
// absolute path (UTF-8 bytes in a data value), "opening access" checks that the
// program may read the item, and coverage is judged by whole path components of
// canonical paths. Main thread only.

#include "platform/foundation/Data.h"
#include "platform/foundation/URL.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvix {

class Security {
public:
    static constexpr const char* kBookmarksKey = "securityBookmarks";

    // Created on first use.
    static Security& shared();
    // A fresh object over the current user defaults (tests; the program uses shared()).
    Security() = default;

    // Once at launch. `resetRequested` (the Shift key held, as the application shell
    // reads it) forgets every stored bookmark first. Loads the bookmarks and checks
    // access to the root folder when it is bookmarked.
    void startup(bool resetRequested = false);

    // True when the program may read every target (and enter the folders among
    // them) now; false as soon as one cannot be read, also when it does not exist.
    // Nothing is asked: Linux has no one to ask. `verbMessage` and `canAsk` are
    // kept for the callers' sake.
    bool accessLocations(const std::vector<platform::URL>& targets, std::string_view verbMessage, bool canAsk);
    // The same check, with a sentence for the user naming the first target that
    // cannot be read and why ("Quorvel cannot search “/x”: Permission denied.");
    // none when every target can be read. `verbMessage`: what was to be done.
    static std::optional<std::string> accessRefusal(const std::vector<platform::URL>& targets, std::string_view verbMessage);

    // accessRefusal() over the targets that lie in a folder the user chose
    // (bookmarkedLocations): a folder chosen once and unreadable since is named.
    std::optional<std::string> chosenLocationRefusal(const std::vector<platform::URL>& targets,
                                                     std::string_view verbMessage) const;

    // Records URLs an open panel has just returned and stores a bookmark for each
    // one that no stored bookmark covers yet.
    void addScopedURLsSuppliedByOpenPanel(const std::vector<platform::URL>& urls);

    const std::vector<platform::URL>& bookmarkedLocations() const { return bookmarkedLocations_; }
    const std::vector<platform::URL>& currentlyScoped() const { return currentlyScoped_; }

    // The bookmarked URLs that cover the target: first those equal to it, then
    // those it lies inside or equals, by whole components of canonical paths (so
    // /home/a covers /home/a/b, never /home/ab). A URL equal to the target is
    // listed twice.
    static std::vector<platform::URL> searchURLs(const std::vector<platform::URL>& urls, const platform::URL& target);

private:
    void removeBookmarks();
    void saveBookmark(const platform::URL& url);
    std::vector<platform::URL> loadBookmarks();
    bool startAccessKnownLocation(const platform::URL& url);
    std::vector<std::pair<platform::URL, platform::Data>> loadBookmarksDictionary();

    std::vector<platform::URL> bookmarkedLocations_;
    std::vector<platform::URL> currentlyScoped_;
};

}  // namespace corvix
