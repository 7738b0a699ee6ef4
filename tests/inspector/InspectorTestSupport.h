#pragma once
// Fixtures of the inspector tests: rows for real files, and tags written the
// way the file manager writes them.

#include "Corvix/results/UINode.h"

#include <filesystem>
#include <string>

namespace quorvel::testing {

inline corvix::UINodePtr rowFor(const std::filesystem::path& path) {
    return corvix::UINode::make(platform::URL::fileURL(path.string()), nullptr, nullptr, false, {});
}

// Sets "user.xdg.tags"; false where the file system refuses user attributes.
bool writeTags(const std::filesystem::path& path, const std::string& commaSeparated);

}  // namespace quorvel::testing
