#pragma once
// The values every Browse listing of the media server is made of: a file item,
// a folder container, their DIDL-Lite elements and the DLNA protocol info of a
// file; the address item URLs are built from; and the rule that decides which
// files of a shared folder are served at all.
//
// Names of files and folders are outside input (anybody who can put a file in
// a shared folder chooses them): each text is escaped once, where it is put
// into XML, and bytes that are no UTF-8 become replacement characters there. Only regular audio and video files are served; a symbolic link only
// when its target is such a file inside a shared folder. Items are immutable
// values; everything here may run on any thread.

#include "platform/foundation/URL.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace corvix::mediaserver {

// Where the HTTP listener can be reached: the numeric host and the port.
struct MediaEnvironment {
    std::string idAddress;
    int port = 0;
    bool operator==(const MediaEnvironment&) const = default;
};

// What kind of media a file holds, from its name alone (nothing is opened, so a
// listing never blocks on a file). Names are read in a media context: ".ts" is
// an MPEG transport stream, not a translation file.
struct MediaType {
    enum class Kind { video, audio, image };
    Kind kind = Kind::video;
    std::string mimeType;  // "video/mp4", "audio/mpeg", "image/jpeg", ...
    // "object.item.videoItem", "object.item.audioItem" or "object.item.imageItem.photo".
    std::string upnpClass() const;
    // "http-get:*:<mime type>:" and the DLNA fields of the type.
    std::string protocolInfo() const;
};
// None for every file that is no audio, video or image: such files are not served.
std::optional<MediaType> mediaTypeOfFile(std::string_view path);

struct FileItem {
    std::string parentID;
    std::string id;     // "i" + upper-case hexadecimal, from the id collection
    std::string title;  // the file name without its extension, plain text (escaped by toXML)
    std::string date;   // dc:date: the modification time, local, "YYYY-MM-DDThh:mm:ss"; empty when unreadable
    std::string res_size;  // decimal; "0" when the size cannot be read
    std::string res_protocolInfo;
    std::string url;  // "http://" + idAddress + ":" + port + "/file/" + id + "/"
    std::string upnp_class;
    std::string mimeType;
    // What the file says of itself (TagLib, the image header); empty when it says nothing.
    std::string artist;
    std::string album;
    std::string res_duration;    // "H:MM:SS.mmm"
    std::string res_resolution;  // "<width>x<height>"

    // An item for a media file (its tags or image header read); none for a file
    // that is no audio, video or image.
    static std::optional<FileItem> make(const platform::URL& file, std::string parentID, std::string id,
                                        const MediaEnvironment& environment);
    // The DLNA protocol info of a file; none when it is no media file.
    static std::optional<std::string> protocolInfo(const platform::URL& file);

    // Five lines (six with a date), each ending in a line feed. The environment
    // is not used: the URL was fixed when the item was made.
    std::string toXML(const MediaEnvironment& environment) const;
};

struct FolderItem {
    std::string id;
    std::string parentID;
    std::int64_t childCount = 0;
    std::string title;  // plain text; escaped by toXML
    std::string date;   // as a file item's; only sorting reads it

    FolderItem() = default;
    FolderItem(std::string titleText, std::int64_t children, std::string parent, std::string identifier);
    // A container for a shared folder or a folder inside one: its name, and as
    // child count its entries in a listing (childrenOfDirectory).
    static FolderItem forFolder(const platform::URL& folder, const std::vector<platform::URL>& sharedFolders,
                                std::string parentID, std::string id);

    // Four lines, each ending in a line feed.
    std::string toXML(const MediaEnvironment& environment) const;
};

// One object of a listing.
using MediaItemCanBeXML = std::variant<FileItem, FolderItem>;
using MediaItemList = std::vector<MediaItemCanBeXML>;

const std::string& title(const MediaItemCanBeXML& item);
std::string toXML(const MediaItemCanBeXML& item, const MediaEnvironment& environment);

// Stable, by title compared without regard to case.
void sortByTitle(MediaItemList& items);

// The properties listings can be sorted by, as GetSortCapabilities names them.
inline constexpr const char* kSortCapabilities = "dc:title,dc:date";
struct SortKey {
    enum class Property { title, date };
    Property property = Property::title;
    bool ascending = true;
    bool operator==(const SortKey&) const = default;
};
using SortCriteria = std::vector<SortKey>;
// A ContentDirectory SortCriteria text: properties separated by commas, each
// after "+" (ascending) or "-" (descending). None when a property is not one of
// the sort capabilities or the text is malformed; empty text gives no keys.
std::optional<SortCriteria> parseSortCriteria(std::string_view text);

// What one entry of a listing is sorted by.
struct SortFields {
    std::string title;
    std::string date;
};
// The order of `entries` under `keys` (positions into it): stable, by each key
// in turn, then by title without regard to case.
std::vector<std::size_t> sortedOrder(const std::vector<SortFields>& entries, const SortCriteria& keys);

// One page of a listing: the entries from `start`, at most `count` of them, in
// the order of `sort`.
struct ListingWindow {
    std::size_t start = 0;
    std::size_t count = static_cast<std::size_t>(-1);
    SortCriteria sort;
};
struct Listing {
    MediaItemList items;
    std::size_t totalMatches = 0;  // entries before the window was cut out
};
// The window of a listing already made.
Listing windowOf(MediaItemList items, const ListingWindow& window);
// The range [first, last) of `total` entries a window covers.
std::pair<std::size_t, std::size_t> windowRange(std::size_t total, const ListingWindow& window);

// The files of `folder` that are served, in listing order: entries directly
// inside it whose name does not begin with ".", that are regular media files,
// or symbolic links whose canonical target is a regular media file inside one
// of `sharedFolders` (by whole path components). Folders, FIFOs, sockets,
// devices and links out of the shares never count. An unreadable folder gives
// none.
std::vector<platform::URL> useableItemsInDirectory(const platform::URL& folder,
                                                   const std::vector<platform::URL>& sharedFolders);

// The visible folders directly inside `folder` (links to folders are never
// entered, dot folders never shown). An unreadable folder gives none.
std::vector<platform::URL> subfoldersOfDirectory(const platform::URL& folder);
// What a listing of `folder` holds: its subfolders, then the files it serves.
std::vector<platform::URL> childrenOfDirectory(const platform::URL& folder, const std::vector<platform::URL>& sharedFolders);

// Whether `file` may be streamed: it resolves (links followed) to a regular
// media file that lies inside one of `sharedFolders`. Any thread; it asks the
// disk.
bool isServableFile(const platform::URL& file, const std::vector<platform::URL>& sharedFolders);
// Where a servable file lies: its canonical path (links resolved) and the
// canonical path of the shared folder that holds it; none when it is not
// servable.
struct ServedFile {
    std::string target;
    std::string shareRoot;
};
std::optional<ServedFile> servedFile(const platform::URL& file, const std::vector<platform::URL>& sharedFolders);

// The title of a file of this name: the name without its extension (escaped
// where it is put into XML, never stripped); a name that is all extension, or
// begins with its only dot, stays whole.
std::string fileTitle(std::string_view name);
// The local modification time of a file as dc:date text; empty when unreadable.
std::string modificationDateText(const std::string& path);

}  // namespace corvix::mediaserver
