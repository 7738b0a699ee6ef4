/*
 * Stores tags in a file's extended attribute, replacing an existing value, and reports success as
 * a bool.
 */
#include "tests/inspector/InspectorTestSupport.h"

#include <sys/xattr.h>

namespace quorvel::testing {

bool writeTags(const std::filesystem::path& path, const std::string& commaSeparated) {
    return ::setxattr(path.c_str(), "user.xdg.tags", commaSeparated.data(), commaSeparated.size(), 0) == 0;
}

}  // namespace quorvel::testing
