/*
 * Turns shared folders into pages of DIDL-Lite items and decides which files may be streamed from
 * them. A folder is read once, split into visible subfolders and served files, and the resulting
 * items are sorted, cut to a window and written as XML. Regular files in a listing pass by name
 * and type, while symbolic links must also pass servedFile, which compares canonical paths against
 * the canonical shared folders. Tags and image sizes come through one process-wide cache guarded
 * by a mutex, the only mutable state shared between calls. Sorting works on positions into the
 * list, so items are moved into place only after the order is known.
 */
#include "Corvix/mediaserver/MediaServerContainers.h"

#include "Corvix/mediaserver/DLNAProfiles.h"
#include "Corvix/mediaserver/DeviceDescriptions.h"
#include "Corvix/search/DirectoryIterator.h"
#include "platform/metadata/DocumentReaders.h"
#include "platform/metadata/MimeTypes.h"

#include <QString>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <unordered_map>

namespace corvix::mediaserver {
namespace {

using DeviceDescriptions::xmlEscaped;

// A text shorter than the prefix is simply unequal: substr clamps its length and never throws from
// position 0.
bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The canonical path (links resolved); none when it does not exist.
std::optional<std::string> canonicalPath(const std::string& path) {
    // realpath writes at most PATH_MAX bytes, its terminating zero included, so this buffer always
    // fits.
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr) return std::nullopt;
    return std::string(resolved);
}

// The canonical paths of the shared folders that exist.
std::vector<std::string> canonicalRoots(const std::vector<platform::URL>& sharedFolders) {
    // A shared folder that does not exist is skipped, not reported. When none is left, rootHolding
    // finds no root and servedFile returns none.
    std::vector<std::string> roots;
    for (const auto& folder : sharedFolders) {
        if (auto root = canonicalPath(folder.path())) roots.push_back(std::move(*root));
    }
    return roots;
}

// The root (canonical) that `path` (canonical) lies inside by whole
// components, below none of its dot folders; the root itself counts when
// `rootCounts`.
const std::string* rootHolding(const std::string& path, const std::vector<std::string>& roots, bool rootCounts = false) {
    // The first matching root wins when shared folders are nested. The returned pointer refers
    // into `roots`, so it is valid only as long as that vector is alive and unchanged.
    for (const auto& root : roots) {
        if (rootCounts && path == root) return &root;
        // The closing slash makes the match stop at a component: root "/m/tv" gives "/m/tv/",
        // which "/m/tv2/a.mp4" does not start with. The root "/" already ends in one, and "//"
        // would match no canonical path.
        const std::string prefix = root == "/" ? "/" : root + "/";
        if (!startsWith(path, prefix)) continue;
        const std::string_view below = std::string_view(path).substr(prefix.size());
        // The first character catches ".x/a.mp4", the search catches "b/.x/a.mp4". This moves on
        // to the next root instead of giving up, because a dot folder can be shared itself: with
        // roots "/m" and "/m/.x", the path "/m/.x/a.mp4" fails under the first and is held by the
        // second.
        if (below.empty() || below.front() == '.' || below.find("/.") != std::string_view::npos) continue;
        return &root;
    }
    return nullptr;
}

// Without `followLink` a symbolic link is reported as a link, so it does not count as regular even
// when its target does.
bool isRegularFile(const std::string& path, bool followLink) {
    struct stat status {};
    const int result = followLink ? ::stat(path.c_str(), &status) : ::lstat(path.c_str(), &status);
    return result == 0 && S_ISREG(status.st_mode);
}

bool isSymbolicLink(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

}  // namespace

std::string MediaType::upnpClass() const {
    switch (kind) {
        case Kind::audio: return "object.item.audioItem";
        case Kind::image: return "object.item.imageItem.photo";
        case Kind::video: break;
    }
    return "object.item.videoItem";
}

std::string MediaType::protocolInfo() const { return dlnaProtocolInfo(mimeType); }

// The recording extensions are tried first, since the type database would otherwise answer for
// them. Everything else is classified by the type's tree.
std::optional<MediaType> mediaTypeOfFile(std::string_view path) {
    // Extensions the desktop's type database gives to something else, which in
    // a shared media folder are recordings.
    static const std::pair<std::string_view, std::string_view> recordings[] = {
        {".ts", "video/mp2t"}, {".m2ts", "video/mp2t"}, {".mts", "video/mp2t"}, {".tp", "video/mp2t"}};
    const auto slash = path.rfind('/');
    // Only the last component is examined, so "/m/a.ts/notes" yields "notes" and the folder's
    // extension plays no part.
    const std::string_view name = path.substr(slash == std::string_view::npos ? 0 : slash + 1);
    for (const auto& [extension, type] : recordings) {
        // The name must be longer than the extension: a file called just ".ts" has no stem and is
        // left to the type database. Case is ignored, so "CLIP.TS" matches.
        if (name.size() > extension.size() &&
            QString::fromUtf8(name.substr(name.size() - extension.size()).data(), static_cast<qsizetype>(extension.size()))
                    .compare(QString::fromUtf8(extension.data(), static_cast<qsizetype>(extension.size())),
                             Qt::CaseInsensitive) == 0) {
            return MediaType{MediaType::Kind::video, std::string(type)};
        }
    }
    const auto facts = platform::mimeFactsOfFile(std::string(path), false);
    // The first entry of the tree with a media prefix fixes the kind, but the MIME type reported
    // is the file's own name for it, not that entry.
    for (const auto& type : facts.tree) {
        if (startsWith(type, "video/")) return MediaType{MediaType::Kind::video, facts.name};
        if (startsWith(type, "audio/")) return MediaType{MediaType::Kind::audio, facts.name};
        if (startsWith(type, "image/")) return MediaType{MediaType::Kind::image, facts.name};
    }
    return std::nullopt;
}

namespace {

// "H:MM:SS.mmm", as res@duration has it.
std::string durationText(double seconds) {
    // The negated comparison also rejects NaN, which `seconds <= 0` would let through. The upper
    // limit keeps the conversion to an integer in range and the text well within its buffer.
    if (!(seconds > 0) || seconds > 1e7) return {};
    const auto milliseconds = static_cast<long long>(seconds * 1000 + 0.5);
    char text[48];
    // 3725.5 seconds are 3725500 ms: 1 hour, 62 % 60 = 2 minutes, 3725 % 60 = 5 seconds and 500
    // ms, giving "1:02:05.500". Hours are not padded or wrapped.
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld.%03lld", milliseconds / 3600000, milliseconds / 60000 % 60,
                  milliseconds / 1000 % 60, milliseconds % 1000);
    return text;
}

// What the file says of itself: tags and length of audio and video, the pixel
// size of an image.
struct EmbeddedFacts {
    std::string artist;
    std::string album;
    std::string duration;
    std::string resolution;
};

// Video goes through the audio reader as well; only images use the image reader. An attribute that
// is absent or holds an unexpected type leaves its field empty.
EmbeddedFacts readEmbeddedFacts(const std::string& path, MediaType::Kind kind) {
    EmbeddedFacts item;
    platform::MetadataAttributeValues values;
    if (kind == MediaType::Kind::image) {
        platform::readImageAttributes(path, values);
    } else {
        platform::readAudioAttributes(path, values);
    }
    // Width and height are separate attributes, so they are collected here and joined only after
    // the loop has seen both.
    double width = 0, height = 0;
    for (const auto& [attribute, value] : values) {
        const auto* number = std::get_if<double>(&value);
        const auto* text = std::get_if<std::string>(&value);
        const auto* texts = std::get_if<std::vector<std::string>>(&value);
        switch (attribute) {
            case platform::MetadataAttribute::DurationSeconds:
                if (number) item.duration = durationText(*number);
                break;
            // Authors may come as a list or as a single text; of a list only the first name is
            // kept.
            case platform::MetadataAttribute::Authors:
                if (texts && !texts->empty()) item.artist = texts->front();
                if (text) item.artist = *text;
                break;
            case platform::MetadataAttribute::Album:
                if (text) item.album = *text;
                break;
            case platform::MetadataAttribute::PixelWidth:
                if (number) width = *number;
                break;
            case platform::MetadataAttribute::PixelHeight:
                if (number) height = *number;
                break;
            default:
                break;
        }
    }
    // Both sides must be known and plausible, otherwise the resolution stays empty. The limits
    // also keep the casts in range; 1920.0 and 1080.0 become "1920x1080".
    if (width >= 1 && height >= 1 && width < 1e6 && height < 1e6) {
        item.resolution = std::to_string(static_cast<long>(width)) + "x" + std::to_string(static_cast<long>(height));
    }
    return item;
}

// What files said of themselves, kept by path while the file stays the same
// (device, inode, size and modification time): players page back and forth
// through the same folders, and reading tags is most of what an item costs.
// Bounded: when full it starts again.
class EmbeddedFactsCache {
public:
    using Stamp = std::array<std::int64_t, 5>;
    // Device and inode reveal a different file put under the same path, even when size and time
    // agree. The nanoseconds tell apart writes within one second where the file system records
    // them.
    static Stamp stampOf(const struct stat& status) {
        return {static_cast<std::int64_t>(status.st_dev), static_cast<std::int64_t>(status.st_ino),
                static_cast<std::int64_t>(status.st_size), status.st_mtim.tv_sec, status.st_mtim.tv_nsec};
    }
    static EmbeddedFactsCache& shared() {
        static EmbeddedFactsCache cache;
        return cache;
    }
    // The lock is not held while the file is read, so a slow file does not hold up other threads.
    // Two threads may therefore read the same file at once; the later one overwrites the entry.
    // Results are returned by value, so clearing the map cannot invalidate what a caller holds.
    EmbeddedFacts facts(const std::string& path, const Stamp& stamp, MediaType::Kind kind) {
        {
            std::lock_guard lock(mutex_);
            if (const auto found = kept_.find(path); found != kept_.end() && found->second.first == stamp) {
                return found->second.second;
            }
        }
        auto read = readEmbeddedFacts(path, kind);
        std::lock_guard lock(mutex_);
        // Clearing before the insertion keeps the map at no more than kCapacity entries. Assigning
        // by path below also replaces the entry of a file whose stamp has changed.
        if (kept_.size() >= kCapacity) kept_.clear();
        kept_[path] = {stamp, read};
        return read;
    }

private:
    static constexpr std::size_t kCapacity = 20000;
    std::mutex mutex_;
    std::unordered_map<std::string, std::pair<Stamp, EmbeddedFacts>> kept_;
};

// localtime_r fills the caller's own structure; localtime would share one between threads. A time
// that cannot be converted gives empty text.
std::string localDateText(std::time_t seconds) {
    std::tm local{};
    if (::localtime_r(&seconds, &local) == nullptr) return {};
    char text[32];
    if (std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local) == 0) return {};
    return text;
}

}  // namespace

// Only the last extension goes: "film.part1.mkv" becomes "film.part1". A name ending in a dot,
// such as "film.", stays whole, as does ".hidden".
std::string fileTitle(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return std::string(name);
    return std::string(name.substr(0, dot));
}

// Links are followed, so a link shows the date of its target.
std::string modificationDateText(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return {};
    return localDateText(status.st_mtim.tv_sec);
}

// Only an unknown media type prevents an item. Whether the file may be served is not checked here;
// that is decided by servedFile and the listing functions.
std::optional<FileItem> FileItem::make(const platform::URL& file, std::string parentID, std::string id,
                                       const MediaEnvironment& environment) {
    const std::string path = file.path();
    const auto type = mediaTypeOfFile(path);
    if (!type) return std::nullopt;
    FileItem item;
    // One status, links followed, for the size, the date and the facts.
    struct stat status {};
    // A failed stat still yields an item, with size "0", an empty date and no embedded facts.
    const bool known = ::stat(path.c_str(), &status) == 0;
    item.res_size = known ? std::to_string(status.st_size) : "0";
    item.title = fileTitle(file.lastPathComponent());
    item.date = known ? localDateText(status.st_mtim.tv_sec) : std::string();
    // The id is needed here, so it may be moved into the item only after this line.
    item.url = "http://" + environment.idAddress + ":" + std::to_string(environment.port) + "/file/" + id + "/";
    item.res_protocolInfo = type->protocolInfo();
    item.upnp_class = type->upnpClass();
    item.mimeType = type->mimeType;
    // Only regular files are opened for their tags: opening a FIFO, for example, could block until
    // something writes to it. The stamp comes from the same status as the size and date.
    if (known && S_ISREG(status.st_mode)) {
        auto facts = EmbeddedFactsCache::shared().facts(path, EmbeddedFactsCache::stampOf(status), type->kind);
        item.artist = std::move(facts.artist);
        item.album = std::move(facts.album);
        item.res_duration = std::move(facts.duration);
        item.res_resolution = std::move(facts.resolution);
    }
    item.parentID = std::move(parentID);
    item.id = std::move(id);
    return item;
}

// Looks at the type only; it does not check that the file exists or lies in a share.
std::optional<std::string> FileItem::protocolInfo(const platform::URL& file) {
    const auto type = mediaTypeOfFile(file.path());
    if (!type) return std::nullopt;
    return type->protocolInfo();
}

// Empty optional values drop their whole element or attribute instead of writing an empty one.
// Artist and album each add a line of their own when present.
std::string FileItem::toXML(const MediaEnvironment&) const {
    return "<item id=\"" + xmlEscaped(id) + "\" parentID=\"" + xmlEscaped(parentID) + "\" restricted=\"1\">\n" +
           "<dc:title>" + xmlEscaped(title) + "</dc:title>\n" +
           (date.empty() ? std::string() : "<dc:date>" + xmlEscaped(date) + "</dc:date>\n") +
           (artist.empty() ? std::string() : "<upnp:artist>" + xmlEscaped(artist) + "</upnp:artist>\n") +
           (album.empty() ? std::string() : "<upnp:album>" + xmlEscaped(album) + "</upnp:album>\n") + "<res size=\"" +
           xmlEscaped(res_size) + "\"" +
           (res_duration.empty() ? std::string() : " duration=\"" + xmlEscaped(res_duration) + "\"") +
           (res_resolution.empty() ? std::string() : " resolution=\"" + xmlEscaped(res_resolution) + "\"") +
           " protocolInfo=\"" + xmlEscaped(res_protocolInfo) + "\">" + xmlEscaped(url) + "</res>\n" +
           "<upnp:class>" + xmlEscaped(upnp_class) + "</upnp:class>\n" + "</item>\n";
}

// The parameters run title, count, parent, id, unlike the order of the fields; the last two are
// both strings, so the compiler will not notice if they are swapped.
FolderItem::FolderItem(std::string titleText, std::int64_t children, std::string parent, std::string identifier)
    : id(std::move(identifier)), parentID(std::move(parent)), childCount(children), title(std::move(titleText)) {}

// Counting makes the same listing that browsing the folder would, so the count matches its
// entries, at the cost of reading the folder and checking its files.
FolderItem FolderItem::forFolder(const platform::URL& folder, const std::vector<platform::URL>& sharedFolders,
                                 std::string parentID, std::string id) {
    const auto count = static_cast<std::int64_t>(childrenOfDirectory(folder, sharedFolders).size());
    FolderItem item(folder.lastPathComponent(), count, std::move(parentID), std::move(id));
    item.date = modificationDateText(folder.path());
    return item;
}

// The date is left out, since it serves only for sorting.
std::string FolderItem::toXML(const MediaEnvironment&) const {
    return "<container id=\"" + xmlEscaped(id) + "\" parentID=\"" + xmlEscaped(parentID) +
           "\" restricted=\"1\" searchable=\"0\" childCount=\"" + std::to_string(childCount) + "\">\n" +
           "<dc:title>" + xmlEscaped(title) + "</dc:title>\n" +
           "<upnp:class>object.container.storageFolder</upnp:class>\n" + "</container>\n";
}

// The explicit reference return type matters: without it the lambda would return a copy and this
// function a dangling reference. The result lives only as long as `item`.
const std::string& title(const MediaItemCanBeXML& item) {
    return std::visit([](const auto& value) -> const std::string& { return value.title; }, item);
}

std::string toXML(const MediaItemCanBeXML& item, const MediaEnvironment& environment) {
    return std::visit([&](const auto& value) { return value.toXML(environment); }, item);
}

namespace {

SortFields sortFieldsOf(const MediaItemCanBeXML& item) {
    return std::visit([](const auto& value) { return SortFields{value.title, value.date}; }, item);
}

// Items are moved out one by one, so no position may occur twice in `order`, and `first` <= `last`
// <= `order.size()` must hold. Items outside the range are dropped.
MediaItemList reordered(MediaItemList items, const std::vector<std::size_t>& order, std::size_t first, std::size_t last) {
    MediaItemList out;
    out.reserve(last - first);
    for (std::size_t i = first; i < last; ++i) out.push_back(std::move(items[order[i]]));
    return out;
}

}  // namespace

// Takes one comma-separated part per round: "+dc:title,-dc:date" gives title ascending, then date
// descending. A single bad part rejects the whole text. A repeated property is accepted, but its
// second key never decides anything.
std::optional<SortCriteria> parseSortCriteria(std::string_view text) {
    SortCriteria keys;
    while (!text.empty()) {
        const auto comma = text.find(',');
        std::string_view part = text.substr(0, comma);
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
        while (!part.empty() && (part.front() == ' ' || part.front() == '\t')) part.remove_prefix(1);
        while (!part.empty() && (part.back() == ' ' || part.back() == '\t')) part.remove_suffix(1);
        // The length check comes first, so an empty part, as in "+dc:title,,-dc:date", is rejected
        // before its front is read.
        if (part.size() < 2 || (part.front() != '+' && part.front() != '-')) return std::nullopt;
        SortKey key;
        key.ascending = part.front() == '+';
        part.remove_prefix(1);
        if (part == "dc:title") {
            key.property = SortKey::Property::title;
        } else if (part == "dc:date") {
            key.property = SortKey::Property::date;
        } else {
            return std::nullopt;
        }
        keys.push_back(key);
        // The loop condition would otherwise end the parse here and accept "+dc:title,".
        if (comma != std::string_view::npos && text.empty()) return std::nullopt;  // a trailing comma
    }
    return keys;
}

// Titles are converted once up front instead of in each comparison. The result lists positions,
// not ranks: the titles "b", "A", "c" give {1, 0, 2}.
std::vector<std::size_t> sortedOrder(const std::vector<SortFields>& entries, const SortCriteria& keys) {
    std::vector<QString> titles;
    titles.reserve(entries.size());
    for (const auto& entry : entries) titles.push_back(QString::fromStdString(entry.title));
    std::vector<std::size_t> order(entries.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    const auto compareTitles = [&titles](std::size_t a, std::size_t b) {
        return QString::compare(titles[a], titles[b], Qt::CaseInsensitive);
    };
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        for (const auto& key : keys) {
            // Dates compare as plain text, which matches local time order because the fixed-width
            // form runs from year to second. An empty date sorts before the others when ascending.
            const int difference = key.property == SortKey::Property::title
                                       ? compareTitles(a, b)
                                       : entries[a].date.compare(entries[b].date);
            // Descending order flips the test instead of reversing the result, so entries that are
            // equal in everything keep their original order.
            if (difference != 0) return key.ascending ? difference < 0 : difference > 0;
        }
        // This tie-break stays ascending even after a descending key, and with no keys it is the
        // whole order.
        return compareTitles(a, b) < 0;
    });
    return order;
}

// The count is limited by what remains, never added to the start first, so the default count of
// the largest size_t cannot overflow. Of 10 entries, start 8 and count 5 give [8, 10), while start
// 12 gives the empty range [10, 10).
std::pair<std::size_t, std::size_t> windowRange(std::size_t total, const ListingWindow& window) {
    const std::size_t first = std::min(window.start, total);
    const std::size_t last = first + std::min(window.count, total - first);
    return {first, last};
}

// The whole list is sorted before the window is cut, so successive pages of an unchanged folder
// fit together without gaps or repeats.
Listing windowOf(MediaItemList items, const ListingWindow& window) {
    std::vector<SortFields> fields;
    fields.reserve(items.size());
    for (const auto& item : items) fields.push_back(sortFieldsOf(item));
    const auto order = sortedOrder(fields, window.sort);
    const auto [first, last] = windowRange(items.size(), window);
    Listing listing;
    // The total must be read before the next line moves the items away.
    listing.totalMatches = items.size();
    listing.items = reordered(std::move(items), order, first, last);
    return listing;
}

void sortByTitle(MediaItemList& items) {
    std::vector<SortFields> fields;
    fields.reserve(items.size());
    for (const auto& item : items) fields.push_back(sortFieldsOf(item));
    const auto order = sortedOrder(fields, {});
    // The count is taken first because `items` is moved from within the call below.
    const std::size_t count = items.size();
    items = reordered(std::move(items), order, 0, count);
}

namespace {

// The served files among a folder's non-directory entries, in their order.
std::vector<platform::URL> servedFiles(std::vector<platform::URL> entries, const std::vector<platform::URL>& sharedFolders) {
    // The name is tested before the disk is asked. Links go through the full check because their
    // targets may lie outside the shares; anything neither regular nor a link falls through and is
    // dropped.
    std::vector<platform::URL> served;
    for (auto& entry : entries) {
        const std::string name = entry.lastPathComponent();
        if (name.empty() || name.front() == '.') continue;
        const std::string path = entry.path();
        if (isRegularFile(path, false)) {
            if (mediaTypeOfFile(path)) served.push_back(std::move(entry));
            continue;
        }
        if (isSymbolicLink(path) && isServableFile(entry, sharedFolders)) served.push_back(std::move(entry));
    }
    return served;
}

// Goes by name alone and keeps the order of the remaining folders.
std::vector<platform::URL> visibleFolders(std::vector<platform::URL> directories) {
    std::erase_if(directories, [](const platform::URL& folder) {
        const std::string name = folder.lastPathComponent();
        return name.empty() || name.front() == '.';
    });
    return directories;
}

}  // namespace

std::vector<platform::URL> useableItemsInDirectory(const platform::URL& folder,
                                                   const std::vector<platform::URL>& sharedFolders) {
    return servedFiles(DirectoryIterator::urlContentsOfDirectory(folder).files, sharedFolders);
}

std::vector<platform::URL> subfoldersOfDirectory(const platform::URL& folder) {
    return visibleFolders(DirectoryIterator::urlContentsOfDirectory(folder).directories);
}

std::vector<platform::URL> childrenOfDirectory(const platform::URL& folder, const std::vector<platform::URL>& sharedFolders) {
    // One reading of the folder for both kinds.
    auto contents = DirectoryIterator::urlContentsOfDirectory(folder);
    // Folders and files are separate members, so moving the first out leaves the second intact for
    // the next line. Folders come first in the result.
    auto children = visibleFolders(std::move(contents.directories));
    for (auto& file : servedFiles(std::move(contents.files), sharedFolders)) children.push_back(std::move(file));
    return children;
}

// Checks run from the name, through the existing target, to the shares; the first failure gives
// none. The shared folders are resolved anew on each call, so a share that appears or moves is
// noticed.
std::optional<ServedFile> servedFile(const platform::URL& file, const std::vector<platform::URL>& sharedFolders) {
    const std::string path = file.path();
    if (!mediaTypeOfFile(path)) return std::nullopt;
    auto target = canonicalPath(path);
    if (!target || !isRegularFile(*target, true)) return std::nullopt;
    // The link's own place counts as well as its target: a file is served from a
    // share, never from wherever a path names.
    const auto parent = canonicalPath(file.deletingLastPathComponent().path());
    const auto roots = canonicalRoots(sharedFolders);
    // The root itself counts here, because a file directly in a share has that root as its parent:
    // for share "/m" and "/m/a.mp4" the parent is "/m".
    if (!parent || !rootHolding(*parent, roots, true)) return std::nullopt;
    // The root reported is the target's, which can differ from the one holding the link: a link in
    // "/a" to "/b/x.mp4" gives "/b" when both are shared.
    const auto* root = rootHolding(*target, roots);
    if (!root) return std::nullopt;
    // `root` points into the local `roots`, so its text is copied into the result before that
    // vector is gone.
    return ServedFile{std::move(*target), *root};
}

// Shares servedFile's rule, so links shown in a listing are judged just as servedFile judges them.
bool isServableFile(const platform::URL& file, const std::vector<platform::URL>& sharedFolders) {
    return servedFile(file, sharedFolders).has_value();
}

}  // namespace corvix::mediaserver
