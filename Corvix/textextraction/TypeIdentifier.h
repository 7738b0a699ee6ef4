#pragma once
// The type of a file, in the role the platform's uniform type identifiers play:
// a MIME type from shared-mime-info (file name first, content where the name
// does not decide), with its aliases and whether it is a kind of plain text.

#include "platform/foundation/URL.h"

#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvix {

struct TypeIdentifier {
    std::string name;                  // the canonical MIME type, "application/pdf"
    std::vector<std::string> aliases;  // other names of the same type, "application/x-pdf"
    bool conformsToPlainText = false;  // the type is, or derives from, "text/plain"

    // The canonical name followed by the aliases.
    std::vector<std::string> allNames() const;

    // The type of a file; none when it cannot be read (missing, unreadable, not a
    // regular file). A file of unknown type reads as "application/octet-stream".
    // With `status`, the file's status as read for the answer goes there (when
    // there is a type), so that a caller needs no second look. Any thread.
    // With `readError`, the error number goes there when the answer is none
    // because the file could not be looked at or opened (EACCES, EIO, ...), and
    // 0 otherwise: a file that is gone or is no regular file was not refused.
    // With `itemIsNoLink`, whether the path's last item is the file itself and
    // no symbolic link to it goes there (when there is a type): `status` is then
    // the item's own status as lstat gives it too.
    static std::optional<TypeIdentifier> forFile(const platform::URL& url, struct stat* status = nullptr,
                                                 int* readError = nullptr, bool* itemIsNoLink = nullptr);
    // The type a file name alone gives, whatever the file holds; none when the
    // name fits no type or several (then only the content could tell).
    static std::optional<TypeIdentifier> forName(std::string_view fileName);
    // The type of that name ("application/pdf"); none when no type has it.
    // Asked of the database once a process, then answered from memory. Any thread.
    static std::optional<TypeIdentifier> named(const std::string& typeName);
    // The type `type`, whole as another look (of this program or of the one
    // that started it) has just found it for the file, without reading its
    // content again or asking the database; none when the file cannot be read
    // as for forFile(), and for a type without a name (the caller then types
    // the file itself). With `status`, the file's status as the caller has just
    // read it stands for a look of its own; whether the file may be read is
    // still asked. Any thread.
    static std::optional<TypeIdentifier> forFileTypedAs(const platform::URL& url, const TypeIdentifier& type,
                                                        const struct stat* status = nullptr);
};

}  // namespace corvix
