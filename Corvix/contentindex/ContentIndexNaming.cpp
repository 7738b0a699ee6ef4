// The names of indexes: the display name a target gives an index, and the name
// and place of a new local index file.

#include "Corvix/contentindex/ContentIndexManager.h"

#include "Corvix/core/AppFolders.h"
#include "Corvix/core/VolumeURLs.h"
#include "platform/foundation/MountTable.h"

#include <filesystem>

namespace corvix {

// For example, a target "Photos" on the volume "Data" becomes "Photos on Data".
std::string ContentIndexManager::suggestNiceName(const platform::URL& target) {
    const std::string name = target.deletingPathExtension().lastPathComponent();
    // An index file already carries its name, so no volume is added.
    if (target.pathExtension() == ContentIndex::kLocalFileExtension) return name;
    const auto volume = volumeName(target);
    if (name == "/") return volume.value_or("Boot Drive");
    // A target named like its volume would otherwise read "Data on Data".
    if (!volume || *volume == name) return name;
    return name + " on " + *volume;
}

std::string ContentIndexManager::safeFileBaseName(std::string_view name) {
    std::string base = withInvalidUTF8Replaced(name);
    for (char& c : base) {
        // A slash would split the name into folders, and a NUL would end the path early.
        if (c == '/' || c == '\0') c = '-';
    }
    // For a name of dots only the search gives npos, which erases everything and leads to "Index"
    // below.
    base.erase(0, base.find_first_not_of('.'));  // a leading dot would hide the file
    if (base.size() > kMaxFileBaseBytes) {
        // base[end] is the first byte cut off; while it continues a character, the cut moves back
        // to that character's start.
        std::size_t end = kMaxFileBaseBytes;
        while (end > 0 && (static_cast<unsigned char>(base[end]) & 0xC0) == 0x80) --end;  // not inside a character
        base.resize(end);
    }
    return base.empty() ? "Index" : base;
}

// Tries "Photos", then "Photos-1" and so on. Nothing is created or reserved, so repeated calls
// return the same URL until a file exists there.
platform::URL ContentIndexManager::newLocalIndex(const platform::URL& target, bool testingDoNoIncrement) {
    const platform::URL support = FileManager::applicationSupportDirectory();
    const std::string base = safeFileBaseName(suggestNiceName(target));
    const std::string extension = std::string(".") + ContentIndex::kLocalFileExtension;
    auto candidate = [&](int number) {
        const std::string name = number == 0 ? base + extension : base + "-" + std::to_string(number) + extension;
        return support.appendingPathComponent(name, false);
    };
    if (testingDoNoIncrement) return candidate(0);
    for (int number = 0; number < kLocalNameAttempts; ++number) {
        const auto url = candidate(number);
        if (url.deletingLastPathComponent().path() != support.path()) {
            throw Error(kNoFreeLocalNameDomain, kNoFreeLocalNameCode, "“" + base + "” is no file name.");  // never: the base has no "/"
        }
        // The link itself is examined, so a dangling symlink also counts as taken.
        std::error_code error;
        if (!std::filesystem::exists(std::filesystem::symlink_status(url.path(), error))) return url;
    }
    throw Error(kNoFreeLocalNameDomain, kNoFreeLocalNameCode);
}

}  // namespace corvix
