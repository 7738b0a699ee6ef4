#pragma once
// A bookmark: bytes that remember a file or folder across runs and find it again
// after it was renamed inside its folder, or after its volume was mounted at
// another place. Callers keep the bytes opaque (they are stored as Base64).
//
// The bytes are a small JSON object: the item's path as the bookmark was made
// of it (symbolic links kept), its device and inode, the UUID of its file
// system (when udev names one) and its real path inside that mount. The two
// programs hand them to each other with every text request, and the settings
// keep them.
// Resolving tries, in order: the path, when it still names the same inode (not
// stale); the same file system at its current mount point plus the path inside
// it; the path itself on the same device; an entry with the same inode in the
// item's folder (renamed). Every answer but the first is stale: the caller should
// make a fresh bookmark. There is no sandbox here, so nothing grants access.
// Any thread.

#include "platform/foundation/Data.h"
#include "platform/foundation/MountTable.h"
#include "platform/foundation/URL.h"

#include <sys/stat.h>

#include <memory>
#include <optional>
#include <string>

namespace platform {

struct BookmarkError {
    int code = 0;  // an errno value: ENOENT when the item is gone, EINVAL for damaged bytes
    std::string description;
};

struct BookmarkResolution {
    URL url;
    bool isStale = false;
    // The item's status as resolving read it at the remembered path, so that a
    // caller about to look at the same item needs no second look; none for a
    // stale answer, found elsewhere.
    std::optional<struct stat> status;
};

// Where bookmarks look up mounts and file-system UUIDs; tests supply their own.
struct BookmarkEnvironment {
    std::shared_ptr<const MountTable> mountTable;  // none: MountTable::shared() at each call
    std::string deviceLinksFolder = "/dev/disk";   // holds udev's "by-uuid"
};

class FileBookmark {
public:
    // The bookmark of an existing item at the URL's path. None, with `error` set,
    // when the URL is no file URL (EINVAL) or the item cannot be examined (it
    // does not exist, or stat fails: the errno).
    static std::optional<Data> create(const URL& url, BookmarkError* error = nullptr,
                                      const BookmarkEnvironment& environment = {});
    // The same, for a caller that knows that no folder of the URL's path is a
    // symbolic link (a walk that follows none, from a real root): unless the item
    // itself is a link, one look at it gives its identity and its real path.
    // With `itemStatus`, the item's own status (lstat) just read by the caller,
    // which stands for the look of its own.
    static std::optional<Data> createInRealFolder(const URL& url, BookmarkError* error = nullptr,
                                                  const BookmarkEnvironment& environment = {},
                                                  const struct stat* itemStatus = nullptr);

    // The item the bookmark remembers (see above). None, with `error` set, when the
    // bytes are no bookmark or the item cannot be found.
    static std::optional<BookmarkResolution> resolve(const Data& bookmark, BookmarkError* error = nullptr,
                                                     const BookmarkEnvironment& environment = {});
};

}  // namespace platform
