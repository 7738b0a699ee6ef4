#include "Corvix/search/SearchLocation.h"

#include "platform/foundation/MountTable.h"

namespace corvix {

std::string SearchTarget::displayName() const {
    if (const auto* folder = folderURL()) {
        const auto name = folder->lastPathComponent();
        return name.empty() ? folder->path() : name;
    }
    const auto* offline = index();
    return offline && *offline ? (*offline)->displayName() : std::string();
}

bool SearchTarget::operator==(const SearchTarget& other) const {
    if (const auto* folder = folderURL()) {
        const auto* otherFolder = other.folderURL();
        return otherFolder && *folder == *otherFolder;
    }
    const auto* mine = index();
    const auto* theirs = other.index();
    if (!mine || !theirs || !*mine || !*theirs) return false;
    return (*mine)->id() == (*theirs)->id() && isExplicit() == other.isExplicit();
}

SearchLocation::SearchLocation(std::vector<SearchTarget> targets, std::optional<std::string> locationName)
    : targets_(std::move(targets)), locationName_(std::move(locationName)) {
    if (!locationName_ && !targets_.empty()) locationName_ = targets_.front().displayName();
}

bool SearchLocation::pathIsInLocation(std::string_view path) const {
    for (const auto& target : targets_) {
        const auto* folder = target.folderURL();
        if (folder && platform::pathIsInside(path, folder->path())) return true;
    }
    return false;
}

}  // namespace corvix
