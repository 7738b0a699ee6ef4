/*
 * Answers questions about a mount by finding its block device and following links in two places.
 * Labels and UUIDs come from the names of udev's links: the link that resolves to the mount's
 * device gives the answer. The internal and loop checks go through the device number to its sysfs
 * folder and read the facts there. No state is kept between calls, and a lookup that fails gives
 * no answer, or false for the loop check.
 */
#include "platform/foundation/BlockDevices.h"

#include "platform/foundation/AtomicFile.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cctype>
#include <filesystem>
#include <system_error>

namespace platform {
namespace {
namespace fs = std::filesystem;

// udev writes bytes outside [A-Za-z0-9#+-.:=@_] of a label as "\xHH".
std::string decodeLinkName(const std::string& name) {
    auto hexValue = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        // The length test makes sure that three characters follow the backslash. In "My\x20Disk"
        // the digits 2 and 0 give 2 * 16 + 0 = 32, a space; an incomplete or malformed escape is
        // copied as it stands.
        if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x' && hexValue(name[i + 2]) >= 0 &&
            hexValue(name[i + 3]) >= 0) {
            out.push_back(static_cast<char>(hexValue(name[i + 2]) * 16 + hexValue(name[i + 3])));
            // Skips "xHH"; the loop's own step passes the backslash.
            i += 3;
            continue;
        }
        out.push_back(name[i]);
    }
    return out;
}

// The device number of the mount's block device. The source names the device for
// file systems such as btrfs whose mountinfo number is an anonymous one.
std::optional<dev_t> blockDeviceNumber(const MountEntry& mount) {
    struct stat info {};
    if (mount.source.starts_with("/") && ::stat(mount.source.c_str(), &info) == 0 && S_ISBLK(info.st_mode)) {
        // st_rdev is the device the node stands for; st_dev would be the file system that holds
        // the node.
        return info.st_rdev;
    }
    if (mount.deviceMajor == 0) return std::nullopt;  // tmpfs, proc, network: no device
    return makedev(mount.deviceMajor, mount.deviceMinor);
}

// The name of the link in `folder` that leads to the mount's device.
std::optional<std::string> linkNameFor(const MountEntry& mount, const fs::path& folder) {
    std::error_code error;
    fs::directory_iterator links(folder, error);
    if (error) return std::nullopt;
    const auto device = blockDeviceNumber(mount);
    fs::path source;
    // When this fails, `source` stays empty and only the device number can match.
    if (mount.source.starts_with("/")) source = fs::canonical(mount.source, error);
    for (const auto& link : links) {
        const auto target = fs::canonical(link.path(), error);
        if (error) continue;
        struct stat info {};
        // Comparing numbers finds the device even when the mount names it by another node, as
        // device-mapper names may; comparing resolved paths covers sources whose number does not
        // match.
        const bool sameDevice = device && ::stat(target.c_str(), &info) == 0 && S_ISBLK(info.st_mode) &&
                                info.st_rdev == *device;
        if (sameDevice || (!source.empty() && target == source)) return decodeLinkName(link.path().filename());
    }
    return std::nullopt;
}

std::optional<fs::path> sysfsDevice(const MountEntry& mount) {
    const auto device = blockDeviceNumber(mount);
    if (!device) return std::nullopt;
    std::error_code error;
    // Device 8:1 is looked up as /sys/dev/block/8:1, a link to the device's real folder. It must
    // be resolved, because the checks on the path look at its parent and at the folders it passes
    // through.
    auto path = fs::canonical("/sys/dev/block/" + std::to_string(major(*device)) + ":" + std::to_string(minor(*device)),
                              error);
    if (error) return std::nullopt;
    return path;
}

std::optional<bool> isInternalSysfsDevice(fs::path device, int depth) {
    std::error_code error;
    // Ends the descent through stacked devices, such as LUKS on LVM on RAID, with no answer.
    if (depth > 8) return std::nullopt;
    // A partition's folder lies inside its disk's folder, and the disk's is the one that holds
    // "removable".
    if (fs::exists(device / "partition", error)) device = device.parent_path();
    // Device-mapper and md devices (LVM, LUKS, RAID) live under "virtual": judge
    // the first disk below them.
    if (fs::exists(device / "slaves", error)) {
        fs::directory_iterator slaves(device / "slaves", error);
        // An ordinary disk has an empty "slaves" folder and goes on to the checks below.
        if (!error && slaves != fs::directory_iterator()) {
            auto slave = fs::canonical(slaves->path(), error);
            if (!error) return isInternalSysfsDevice(slave, depth + 1);
        }
    }
    // Still virtual with no disk found beneath it, as with a loop device: nothing tells where it
    // sits.
    if (device.native().find("/virtual/") != std::string::npos) return std::nullopt;
    std::string removable;
    if (!readWholeFile(device / "removable", removable)) return std::nullopt;
    if (!removable.empty() && removable.front() == '1') return false;
    // USB disks often report 0 in "removable", so the path through the USB bus decides for them.
    if (device.native().find("/usb") != std::string::npos) return false;
    return true;
}
}  // namespace

std::optional<std::string> fileSystemLabel(const MountEntry& mount, const std::string& linksFolder) {
    return linkNameFor(mount, fs::path(linksFolder) / "by-label");
}

std::optional<std::string> fileSystemUUID(const MountEntry& mount, const std::string& linksFolder) {
    return linkNameFor(mount, fs::path(linksFolder) / "by-uuid");
}

std::optional<bool> isInternalDevice(const MountEntry& mount) {
    const auto device = sysfsDevice(mount);
    if (!device) return std::nullopt;
    return isInternalSysfsDevice(*device, 0);
}

bool isLoopDevice(const MountEntry& mount) {
    const auto device = sysfsDevice(mount);
    if (!device) return false;
    std::error_code error;
    return fs::exists(*device / "loop" / "backing_file", error);
}

}  // namespace platform
