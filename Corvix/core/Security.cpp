/*
 * Keeps a list of absolute paths in the user defaults, mirrored in memory as URLs, and tests
 * whether locations can be read at the moment of asking. startup() has to run before the list in
 * memory reflects what earlier launches stored. The coverage questions, when a location is added,
 * checked or opened, go through searchURLs(), which compares canonical paths. An access check
 * opens nothing and holds nothing, so a location that passed may still fail when it is used later.
 */
#include "Corvix/core/Security.h"

#include "Corvix/core/Logger.h"
#include "Corvix/core/PreferenceKeys.h"
#include "platform/foundation/ExtendedAttributes.h"
#include "platform/foundation/MountTable.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace corvix {
namespace {
// Symbolic links and ".." resolved as far as the path exists, so that a link or a
// ".." cannot make one folder look as if it lay inside another.
std::string canonicalPath(const std::string& path) {
    std::error_code error;
    auto canonical = std::filesystem::weakly_canonical(path, error);
    // The fallback works on the text alone: ".." is folded away, but links stay unresolved.
    if (error) canonical = std::filesystem::path(path).lexically_normal();
    std::string text = canonical.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

// Follows links and asks with the effective user and group, which AT_EACCESS selects; without it
// the real ones would count. A folder must also be enterable, because listing its names alone does
// not give access to the items in it. On failure errno tells why, and accessRefusal() relies on
// that.
bool mayRead(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return false;
    const int mode = S_ISDIR(info.st_mode) ? (R_OK | X_OK) : R_OK;
    return ::faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0;
}

// A stored bookmark is the item's absolute path. It resolves while the item is
// there; one that does not (a volume not mounted now) is kept for a later launch.
std::optional<platform::URL> resolveBookmark(const platform::Data& blob) {
    const std::string path = platform::stringFromData(blob);
    // A NUL inside the text would end the path early in the C calls below, so that a different
    // item would be examined.
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos || !platform::isValidUTF8(path)) {
        return std::nullopt;
    }
    struct stat info {};
    // lstat looks at the link itself, so a bookmarked link still resolves when its target is gone.
    if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
    return platform::URL::fileURL(path, S_ISDIR(info.st_mode));
}

// Elements of another type are passed over here but not deleted; saveBookmark() writes them back
// with the rest.
std::vector<platform::Data> storedBookmarks() {
    std::vector<platform::Data> blobs;
    const auto stored = Preferences::defaults().arrayForKey(Security::kBookmarksKey);
    if (!stored) return blobs;
    for (const auto& element : *stored) {
        if (const auto* blob = element.get<platform::Data>()) blobs.push_back(*blob);
    }
    return blobs;
}
}  // namespace

Security& Security::shared() {
    static Security instance;
    return instance;
}

void Security::startup(bool resetRequested) {
    if (resetRequested) {
        LogFunc("");
        // This clears only the stored array. It has to come before the load, which then finds
        // nothing and replaces the list in memory as well.
        removeBookmarks();
    }
    bookmarkedLocations_ = loadBookmarks();
    startAccessKnownLocation(platform::URL::fileURL("/", true));
}

bool Security::accessLocations(const std::vector<platform::URL>& targets, std::string_view verbMessage, bool canAsk) {
    (void)canAsk;
    return !accessRefusal(targets, verbMessage);
}

std::optional<std::string> Security::accessRefusal(const std::vector<platform::URL>& targets,
                                                   std::string_view verbMessage) {
    for (const auto& target : targets) {
        if (!target.isFileURL()) return "Quorvel cannot " + std::string(verbMessage) + " " + target.absoluteString() + ".";
        // mayRead() returns only a bool, so the reason travels in errno. Clearing it first keeps
        // the error of some earlier call out of the sentence.
        errno = 0;
        if (mayRead(target.path())) continue;
        const int reason = errno != 0 ? errno : EACCES;
        return "Quorvel cannot " + std::string(verbMessage) + " \u201c" + target.path() + "\u201d: " + std::strerror(reason) + ".";
    }
    return std::nullopt;
}

std::optional<std::string> Security::chosenLocationRefusal(const std::vector<platform::URL>& targets,
                                                           std::string_view verbMessage) const {
    std::vector<platform::URL> chosen;
    for (const auto& target : targets) {
        // Targets under no bookmark are dropped without a check, so a list with no chosen location
        // gives no refusal, even if its items cannot be read.
        if (!searchURLs(bookmarkedLocations_, target).empty()) chosen.push_back(target);
    }
    return accessRefusal(chosen, verbMessage);
}

void Security::addScopedURLsSuppliedByOpenPanel(const std::vector<platform::URL>& urls) {
    for (const auto& url : urls) {
        currentlyScoped_.push_back(url);
        // saveBookmark() extends the list searched here, so earlier URLs of the same call count:
        // /home/a followed by /home/a/b stores one bookmark, the reverse order stores two.
        if (searchURLs(bookmarkedLocations_, url).empty()) saveBookmark(url);
    }
}

// Canonical paths are worked out once and used by both passes, since each may read the file
// system. For the target /home/a/b and the URLs /home/a and /home/a/b, the first pass gives
// /home/a/b and the second adds /home/a and /home/a/b. The URLs are returned as they were passed
// in, not in canonical form.
std::vector<platform::URL> Security::searchURLs(const std::vector<platform::URL>& urls, const platform::URL& target) {
    const auto targetPath = canonicalPath(target.path());
    std::vector<std::string> paths;
    paths.reserve(urls.size());
    for (const auto& url : urls) paths.push_back(canonicalPath(url.path()));
    std::vector<platform::URL> candidates;
    for (std::size_t i = 0; i < urls.size(); ++i) {
        if (paths[i] == targetPath) candidates.push_back(urls[i]);
    }
    for (std::size_t i = 0; i < urls.size(); ++i) {
        if (platform::pathIsInside(targetPath, paths[i])) candidates.push_back(urls[i]);
    }
    return candidates;
}

void Security::removeBookmarks() { Preferences::defaults().removeObject(kBookmarksKey); }

void Security::saveBookmark(const platform::URL& url) {
    if (!url.isFileURL()) return;
    const auto path = url.path();
    // resolveBookmark() turns down anything but an absolute path, so another entry would be stored
    // and never resolve.
    if (path.empty() || path.front() != '/') return;
    // The stored array as it is, elements that are not data included.
    auto stored = Preferences::defaults().arrayForKey(kBookmarksKey).value_or(platform::PropertyValue::Array{});
    stored.emplace_back(platform::dataFromString(path));
    Preferences::defaults().set(kBookmarksKey, std::move(stored));
    // Keeps the list in memory in step with the store, so that the next coverage test sees this
    // bookmark without a reload.
    bookmarkedLocations_.push_back(url);
}

std::vector<platform::URL> Security::loadBookmarks() {
    std::vector<platform::URL> urls;
    for (auto& [url, blob] : loadBookmarksDictionary()) urls.push_back(std::move(url));
    return urls;
}

std::vector<std::pair<platform::URL, platform::Data>> Security::loadBookmarksDictionary() {
    // Paths never go stale the way the other platform's bookmarks do, so nothing is
    // rewritten here; an unresolvable entry stays stored for a later launch.
    std::vector<std::pair<platform::URL, platform::Data>> dictionary;
    for (const auto& blob : storedBookmarks()) {
        const auto url = resolveBookmark(blob);
        if (!url) continue;
        // A linear search in a vector keeps the stored order. When two entries give the same URL,
        // the first one's place and the last one's data remain.
        auto existing = std::find_if(dictionary.begin(), dictionary.end(), [&](const auto& entry) { return entry.first == *url; });
        if (existing != dictionary.end()) {
            existing->second = blob;
        } else {
            dictionary.emplace_back(*url, blob);
        }
    }
    return dictionary;
}

// Takes the first readable bookmark in the order of searchURLs() and records that bookmark, not
// the requested URL. False when no bookmark covers the URL or none of those that do can be read.
bool Security::startAccessKnownLocation(const platform::URL& url) {
    for (const auto& candidate : searchURLs(bookmarkedLocations_, url)) {
        if (mayRead(candidate.path())) {
            currentlyScoped_.push_back(candidate);
            return true;
        }
        LogFunc("FAILED.");
    }
    return false;
}

}  // namespace corvix
