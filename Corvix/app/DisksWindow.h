#pragma once
// The Disks window: every mounted volume the user may browse, one row each,
// with its name, where it is mounted, its format, its size and the space left
// on it. A folder that is only bound somewhere else (a bind mount of part of
// another volume) is no volume and is not listed. The list follows mounts and
// unmounts; a double click opens the volume in a folder window. One window
// for the program. Main thread.

#include "Corvix/core/DiskInfo.h"

#include <QWidget>

#include <optional>
#include <string>
#include <vector>

class QTreeWidget;

namespace corvix {

class DisksWindow : public QWidget {
public:
    // One row of the list.
    struct Volume {
        std::string name;        // the file-system label, else the mount point's last part ("/" for an unlabelled root)
        std::string mountPoint;  // "/", "/media/ann/USB"
        std::string format;      // "ext4"; empty when not told
        std::optional<std::uint64_t> capacity, available;  // none when the file system does not tell
    };
    enum ColumnIndex { nameColumn, mountPointColumn, formatColumn, sizeColumn, freeColumn };

    // Makes the window on first use, or brings it forward; answers it.
    static DisksWindow* show();
    static DisksWindow* shared();

    // The volumes of the mount table now, in the order the manager lists
    // them (the boot volume first).
    static std::vector<Volume> volumes();
    // True when the mount is a whole file system (or a whole btrfs subvolume),
    // not a folder of one bound elsewhere.
    static bool isWholeVolume(const platform::MountEntry& mount);

    QTreeWidget* list() const { return list_; }
    // Lists the volumes afresh.
    void reload();

private:
    DisksWindow();
    ~DisksWindow() override;

    QTreeWidget* list_;
};

}  // namespace corvix
