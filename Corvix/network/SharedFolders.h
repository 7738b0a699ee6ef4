#pragma once
// The folders this computer offers a paired device: the volumes of its
// authorisation reply. A device may search, list and fetch only inside them,
// judged by whole components of real paths (symbolic links resolved), and not
// in what a search of them leaves out by default: invisible items (a component
// starting with "."), system folders and packages below the offered folder,
// unless the offered folder is that item itself. Reads the disk; any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvix {

class SharedFolders {
public:
    SharedFolders() = default;
    // The offered folders as sent to the device ("path" of each disk); they are
    // resolved now. Folders that do not resolve to an absolute path are dropped.
    explicit SharedFolders(std::vector<std::string> offeredPaths);

    // The folders as offered, and resolved (in the same order).
    const std::vector<std::string>& offered() const { return offered_; }
    const std::vector<std::string>& roots() const { return roots_; }

    // The real path of the folder `path` when a device may search or list it;
    // none otherwise (also for a relative path or one that does not resolve).
    std::optional<std::string> admittedFolder(std::string_view path) const;
    // Whether a found or named item at `path` may be sent to the device. Its
    // folder is resolved, the item itself is not: a link stays a link (whoever
    // opens it checks its target with admittedTarget()).
    bool admitsItem(std::string_view path) const;
    // The item's real path, link targets included, when that lies in the
    // offered folders as above; none otherwise.
    std::optional<std::string> admittedTarget(std::string_view path) const;

    // Whether `path` equals `folder` or lies below it by whole components.
    // Plain text, no disk access; both absolute and without a trailing "/".
    static bool isInside(std::string_view folder, std::string_view path);

private:
    bool admitsRealPath(std::string_view realPath) const;

    std::vector<std::string> offered_;
    std::vector<std::string> roots_;
};

}  // namespace corvix
