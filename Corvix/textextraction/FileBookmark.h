#pragma once
// Plain bookmarks of files, as the application hands them to the service with
// every request: Linux has no sandbox, so a bookmark only has to find the file
// again. It holds the absolute path with the device and inode numbers the file
// had, archived (platform/xpc/Archive.h).

#include "Corvix/core/Error.h"
#include "platform/foundation/Data.h"
#include "platform/foundation/URL.h"

#include <optional>
#include <variant>

namespace corvix {

class FileBookmark {
public:
    struct Resolved {
        platform::URL url;
        bool isStale = false;  // another file than the bookmarked one is at the path now
    };

    // The bookmark of a file URL; none when the item cannot be examined (then
    // `error`, when given, says why). Any thread.
    static std::optional<platform::Data> make(const platform::URL& url, std::optional<Error>* error = nullptr);

    // The file a bookmark names: its path, when something is there. An error
    // when the data is no bookmark or nothing is at the path. Any thread.
    static std::variant<Resolved, Error> resolve(const platform::Data& bookmark);
};

}  // namespace corvix
