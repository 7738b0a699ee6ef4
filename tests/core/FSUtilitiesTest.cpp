/*
 * Checks how paths are judged hidden, split into parts and traced to their volume, and how disks
 * get keys, names and backup status. The hidden-path and path-text tests are tables of input and
 * expected answer, and their paths mostly need not exist. Lookups that must not depend on the
 * machine take a mount table parsed from made-up lines, or a folder of made-up device links. The
 * rest ask the running system and compare the answer with its own mount table or password entry.
 * Tests that need the build folder skip when it lies in a hidden location or refuses attributes.
 */
#include "Corvix/core/FSUtilities.h"
#include "Corvix/core/VolumeURLs.h"
#include "Corvix/stores/LabelTagManager.h"
#include "platform/foundation/ExtendedAttributes.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace corvix;
using quorvel::testing::TemporaryDirectory;

namespace {
// A path and the answer isHidden must give for it when no searched folder is involved.
struct PathCase {
    std::string path;
    bool hidden;
};

// Turns one mount line into its entry. A gtest ASSERT cannot be used in a function that returns a
// value, so a wrong count is recorded with EXPECT and an empty list yields a blank entry, since
// front() on it would be undefined.
platform::MountEntry firstEntry(const std::string& line) {
    auto table = platform::MountTable::parse(line);
    EXPECT_EQ(table.entries().size(), 1u);
    return table.entries().empty() ? platform::MountEntry{} : table.entries().front();
}
}  // namespace

TEST(FSUtilities, SystemLocationsAreLinuxFoldersJudgedByWholeComponents) {
    // Near-miss pairs such as /var and /variable show that a location matches up to a slash, not
    // as a bare text prefix. Longer locations can reverse a shorter one: /run/user/1000/doc is
    // hidden through /run, yet /run/media/u/Stick/a.txt is not, while /run/media itself stays
    // hidden. The applications folders under /usr and /var work the same way, so desktop files
    // inside them are visible.
    const std::vector<PathCase> cases = {
        {"/", true},
        {"/usr/lib/libc.so", true},
        {"/var/log/syslog", true},
        {"/variable/data", false},  // not "/var"
        {"/etc", true},
        {"/etcetera", false},
        {"/boot/efi", true},
        {"/lib64/ld.so", true},
        {"/library/books", false},
        {"/tmp/x", true},
        {"/proc/1/status", true},
        {"/home", false},  // every user's own folders live here
        {"/home/u/Documents/report.txt", false},
        {"/homework/a", false},
        {"/home/u/Library/Caches", false},  // a plain folder on Linux
        {"/media", true},
        {"/media/u/Stick/photo.jpg", false},
        {"/mnt", true},
        {"/mnt/Backup/x", false},
        {"/run/user/1000/doc", true},
        {"/run/media", true},
        {"/run/media/u/Stick/a.txt", false},
        {"/usr/share/applications", true},
        {"/usr/share/applications/gimp.desktop", false},
        {"/usr/local/share/applications/kde/okular.desktop", false},
        {"/var/lib/flatpak/exports/share/applications/org.gimp.GIMP.desktop", false},
        {"/usr/share/applications-extra/x", true},
        {"/User", true},
        {"/Users", false},
        {"/srv/data/a", false},
    };
    FSUtilities utilities;
    for (const auto& [path, hidden] : cases) EXPECT_EQ(utilities.isHidden(path), hidden) << path;
}

TEST(FSUtilities, ASearchedFolderIsJudgedOnlyByWhatLiesBelowIt) {
    // The answer belongs to the pair, not the path: /var/log/syslog is hidden in a search of / but
    // not in one of /var.
    struct Case {
        std::string searched;
        std::string path;
        bool hidden;
    };
    // Choosing a folder lifts what hides the folder itself, not what hides things further down.
    // Searching /srv/Kit.framework shows Headers/x.h, while searching /srv hides the same file.
    // Likewise a search of /run shows /run/user/1000/x but still leaves out /run/media, which is a
    // system location of its own below the chosen one.
    const std::vector<Case> cases = {
        {"/", "/", false},  // the root is listed, its system folders are not
        {"/", "/usr/lib/libc.so", true},
        {"/", "/tmp/x/invoice.txt", true},
        {"/", "/mnt", true},
        {"/", "/mnt/Backup/x", false},
        {"/", "/home/u/report.txt", false},
        {"/", "/home/u/.cache/x", true},
        {"/tmp/x", "/tmp/x", false},  // a folder the user chose, wherever it lies
        {"/tmp/x", "/tmp/x/sub/invoice.txt", false},
        {"/tmp/x/", "/tmp/x/sub/invoice.txt", false},
        {"/tmp/x", "/tmp/x/.git/config", true},  // what lies below it is judged as anywhere
        {"/var", "/var/log/syslog", false},
        {"/usr/share", "/usr/share/doc/x", false},
        {"/home/u/.config", "/home/u/.config/app/settings.ini", false},
        {"/home/u/.config", "/home/u/.config/app/.lock", true},
        {"/home/u", "/home/u/.ssh/config", true},
        {"/srv/Kit.framework", "/srv/Kit.framework/Headers/x.h", false},
        {"/srv", "/srv/Kit.framework/Headers/x.h", true},
        {"/srv", "/srv/Kit.framework", true},
        {"/srv", "/srv/a.b/c.d/notes.txt", false},  // dotted names that are no packages
        {"/srv", "/srv//a//.hidden", true},          // repeated separators
        {"/srv/a", "/srv/a/b.", false},
        {"/srv/.x", "/srv/.x/y/z", false},
        // The system folders inside the searched one, at each depth of it.
        {"/run", "/run/media", true},
        {"/run", "/run/user/1000/x", false},
        {"/run/media", "/run/media", false},
        {"/run/media/u", "/run/media/u/usb/notes.txt", false},
        {"/tmp/x/y", "/tmp/x/y/z/.cache/a", true},
        {"/usr/share/doc", "/usr/share/doc/x", false},
    };
    FSUtilities utilities;
    for (const auto& c : cases) EXPECT_EQ(utilities.isHiddenInSearchOf(c.searched, c.path), c.hidden) << c.searched << " " << c.path;
}

TEST(FSUtilities, InvisibleItemsAndFrameworksAreHiddenButNamesWithDotsAreNot) {
    // Anything under /tmp counts as hidden whatever its name, which would mask the rules tested
    // here, so the folder is made in the build folder.
    TemporaryDirectory dir(quorvel::testing::buildDirectory());
    const auto base = dir.path().string();
    // This is the one folder really created. The framework and dot-name cases are not on disk, so
    // their answers have to come from the names.
    dir.makeFolder("Photos.d/2024");
    const std::vector<PathCase> cases = {
        {base + "/.ssh/config", true},
        {base + "/.hidden", true},
        {base + "/Photos.d/2024/a.jpg", false},  // a dotted folder is no package here
        {base + "/Photos.d", false},
        {base + "/Frameworks/X.framework", true},
        {base + "/Frameworks/X.framework/Headers/x.h", true},
        {base + "/plain/folder/file", false},
    };
    FSUtilities utilities;
    // With a hidden base the cases expecting false would fail because of the location, not the
    // names, so the test is skipped.
    if (utilities.isHidden(base)) GTEST_SKIP() << "the build folder lies in a system location: " << base;
    for (const auto& [path, hidden] : cases) EXPECT_EQ(utilities.isHidden(path), hidden) << path;

    // Asked after the loop on the same object, so isHidden has already walked through Photos.d and
    // must not have taken its extension for a package's.
    EXPECT_FALSE(utilities.hasPackageExtension(base + "/Photos.d"));
    EXPECT_FALSE(utilities.hasPackageExtension(base + "/noextension"));
    // The walk stops at the hidden folder, so the extension is never learnt.
    EXPECT_FALSE(utilities.hasPackageExtension(base + "/.git/objects.pack"));
}

TEST(FSUtilities, PackageCacheIsSharedSafelyBetweenThreads) {
    FSUtilities utilities;
    std::vector<std::thread> threads;
    // Four threads walk the same 17 names and 5 extensions, each shifted by its own number, so
    // they keep meeting on the same extensions at about the same time. At i = 18, thread 0 asks
    // about a1.ext3 and thread 1 about a2.ext3.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&utilities, t] {
            for (int i = 0; i < 200; ++i) {
                utilities.isHidden("/srv/archive/a" + std::to_string((i + t) % 17) + ".ext" + std::to_string(i % 5) + "/x");
            }
        });
    }
    // Joining comes before the next query and before utilities, held by reference in the threads,
    // goes away; destroying a thread that is still joinable would end the process.
    for (auto& thread : threads) thread.join();
    // The name b.ext3 was not asked about before but its extension was, so this reads an answer
    // for ext3 after the threads have used it.
    EXPECT_FALSE(utilities.hasPackageExtension("/srv/archive/b.ext3"));
}

TEST(FSUtilities, PathTextHelpers) {
    struct Case {
        std::string path, extension, last, parent;
    };
    // Only the last dot of the last component starts an extension, so archive.tar.gz gives gz and
    // /dir.d/file gives none, nor does the leading dot of .bashrc. A trailing slash is ignored:
    // /a/b/ has the last part b and the parent /a. The root is its own last part and parent, while
    // a bare name has an empty parent.
    const std::vector<Case> cases = {
        {"/a/b.txt", "txt", "b.txt", "/a"},
        {"/a/archive.tar.gz", "gz", "archive.tar.gz", "/a"},
        {"/a/.bashrc", "", ".bashrc", "/a"},
        {"/a/b/", "", "b", "/a"},
        {"/a", "", "a", "/"},
        {"/", "", "/", "/"},
        {"name.md", "md", "name.md", ""},
        {"/dir.d/file", "", "file", "/dir.d"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pathExtension(c.path), c.extension) << c.path;
        EXPECT_EQ(lastPathComponent(c.path), c.last) << c.path;
        EXPECT_EQ(deletingLastPathComponent(c.path), c.parent) << c.path;
    }
}

TEST(FSUtilities, TheHomeFolderIsHomeWhenItIsAnAbsolutePathElseThePasswordEntrys) {
    const char* saved = std::getenv("HOME");
    // The text is copied because getenv returns a pointer into the environment, which the setenv
    // calls below may invalidate. The optional keeps an unset HOME apart from an empty one.
    const std::optional<std::string> original = saved ? std::optional<std::string>(saved) : std::nullopt;
    const passwd* entry = ::getpwuid(::getuid());
    // The user may have no password entry, or one without an absolute folder; the expected home is
    // then the root.
    const std::string fromEntry = entry && entry->pw_dir && entry->pw_dir[0] == '/' ? entry->pw_dir : "/";
    TemporaryDirectory chosen;
    struct Case {
        std::optional<std::string> home;  // none: unset
        std::string expected;
    };
    // An unset, an empty and a relative HOME must all lead to the password entry; only the
    // absolute one is taken as it stands.
    const std::vector<Case> cases = {
        {chosen.path().string(), chosen.path().string()},
        {std::nullopt, fromEntry},
        {"", fromEntry},
        {"relative/home", fromEntry},
    };
    for (const auto& c : cases) {
        if (c.home) {
            ::setenv("HOME", c.home->c_str(), 1);
        } else {
            ::unsetenv("HOME");
        }
        EXPECT_EQ(FSUtilities::userHomeDirectory(), c.expected) << (c.home ? "HOME=" + *c.home : "HOME unset");
    }
    // HOME belongs to the whole process, so later tests would see the last case's value without
    // this. The loop uses EXPECT, not ASSERT, so that a failed case still reaches this point.
    if (original) {
        ::setenv("HOME", original->c_str(), 1);
    } else {
        ::unsetenv("HOME");
    }
    EXPECT_TRUE(FSUtilities::listExtendedAttributes("/no/such/file").empty());
}

TEST(FSUtilities, ColoursComeFromTagsThatNameLabels) {
    TemporaryDirectory dir(quorvel::testing::buildDirectory());
    const auto file = dir.write("labelled.txt", "x").string();
    // Four tags must give two colours, in tag order: Work names no label, and red adds nothing
    // beside Red. The call returns zero or an error number, and a file system without user
    // attributes skips the test.
    if (const int error = platform::writeTagNames(file, {"Work", "Red", "red", "Blue"}); error != 0) {
        GTEST_SKIP() << "the build folder's file system refuses user attributes: " << std::strerror(error);
    }
    const auto colors = FSUtilities::colorsForFile(platform::URL::fileURL(file));
    ASSERT_EQ(colors.size(), 2u);
    EXPECT_EQ(colors[0].name, "Red");
    EXPECT_EQ(colors[1].name, "Blue");
    EXPECT_EQ(FSUtilities::fileLabelColors().size(), 7u);
}

TEST(DiskKeys, NameFallsBackFromLabelToUUIDToDeviceToMountPoint) {
    TemporaryDirectory dir;
    const auto devices = dir.makeFolder("dev");
    // Laid out like /dev/disk, where symlinks named after a label or UUID point to the device.
    // Here sdz1 has both and sdz2 only a UUID, so the first two checks show that the label wins
    // and the UUID comes next.
    const auto links = dir.makeFolder("disk");
    std::filesystem::create_directories(links / "by-label");
    std::filesystem::create_directories(links / "by-uuid");
    dir.write("dev/sdz1");
    dir.write("dev/sdz2");
    // A space in a label is written as \x20 in the link's name, and the key name must have it
    // decoded, as My Disk.
    std::filesystem::create_symlink(devices / "sdz1", links / "by-label" / "My\\x20Disk");
    std::filesystem::create_symlink(devices / "sdz1", links / "by-uuid" / "1111-AAAA");
    std::filesystem::create_symlink(devices / "sdz2", links / "by-uuid" / "2222-BBBB");
    // Builds a line in the layout of /proc/self/mountinfo, where " - " separates the mount's own
    // fields from type and source. The point goes in unescaped, so it must contain no space.
    const auto line = [&](const std::string& point, const std::string& type, const std::string& source) {
        return "30 1 0:0 / " + point + " rw - " + type + " " + source + " rw\n";
    };
    const auto linksFolder = links.string();
    EXPECT_EQ(FSUtilities::diskKeyName(firstEntry(line("/data", "ext4", (devices / "sdz1").string())), linksFolder), "My Disk");
    EXPECT_EQ(FSUtilities::diskKeyName(firstEntry(line("/data", "ext4", (devices / "sdz2").string())), linksFolder), "2222-BBBB");
    // Without a matching link the source itself is the name, be it a device path or a network
    // share. The tmpfs source names no device, so there the mount point is used.
    EXPECT_EQ(FSUtilities::diskKeyName(firstEntry(line("/data", "ext4", "/dev/nonesuch")), linksFolder), "/dev/nonesuch");
    EXPECT_EQ(FSUtilities::diskKeyName(firstEntry(line("/srv/share", "nfs4", "server:/export")), linksFolder), "server:/export");
    EXPECT_EQ(FSUtilities::diskKeyName(firstEntry(line("/scratch", "tmpfs", "tmpfs")), linksFolder), "/scratch");
}

TEST(DiskKeys, EveryReadableVolumeHasAKeyAndEmptyKeysNameNothing) {
    const auto here = platform::URL::fileURL(quorvel::testing::buildDirectory().string(), true);
    const auto key = FSUtilities::keyForDisk(here);
    ASSERT_FALSE(key.empty());
    // Symlinks are resolved first, since a link in the build folder's path could lead to a
    // different mount than its text suggests.
    const auto* mount = platform::MountTable::shared()->mountFor(std::filesystem::canonical(here.path()).string());
    ASSERT_NE(mount, nullptr);
    EXPECT_TRUE(key.ends_with(" " + mount->fileSystemType)) << key;
    EXPECT_TRUE(FSUtilities::diskKeysAreEqual(key, FSUtilities::keyForDisk(here)));

    EXPECT_EQ(FSUtilities::keyForDisk(platform::URL::fileURL("/no/such/place", true)), "");
    // An unreadable place has the empty key, so if two empty keys were equal, two unrelated
    // unreadable places would pass for the same disk.
    EXPECT_FALSE(FSUtilities::diskKeysAreEqual("", ""));
    EXPECT_FALSE(FSUtilities::diskKeysAreEqual("a 1 ext4", "b 1 ext4"));

    FSUtilitiesDiskKeyCache cache;
    const auto cached = cache.keyForDisk(platform::URL::fileURL(mount->mountPoint, true));
    EXPECT_EQ(cached, FSUtilities::keyForDisk(platform::URL::fileURL(mount->mountPoint, true)));
    // The lookup leaves its key stored in the cache, one entry for the one volume asked about.
    EXPECT_EQ(cache.diskKeyCache.size(), 1u);
}

TEST(Volumes, PathsNameTheirInnermostMount) {
    // The literals join into one three-line table. The doubled backslash leaves \040 in the text,
    // the octal escape for a space in mount tables, which parsing must turn back into My Stick.
    const auto table = platform::MountTable::parse(
        "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
        "2 1 8:2 / /home rw - ext4 /dev/sda2 rw\n"
        "3 1 8:3 / /media/u/My\\040Stick rw - vfat /dev/sdb1 rw\n");
    EXPECT_EQ(FSUtilities::diskPathFromFullPath("/usr/bin/ls", table), "/");
    EXPECT_EQ(FSUtilities::diskPathFromFullPath("/home/u/a", table), "/home");
    // /homework shares its first letters with /home but not a whole component, so it belongs to
    // the root; a relative path falls back to the root too.
    EXPECT_EQ(FSUtilities::diskPathFromFullPath("/homework", table), "/");
    EXPECT_EQ(FSUtilities::diskPathFromFullPath("/media/u/My Stick/a/b", table), "/media/u/My Stick");
    EXPECT_EQ(FSUtilities::diskPathFromFullPath("relative/path", table), "/");
}

TEST(Volumes, FactsOfTheRootAndIdentityRewrites) {
    const auto root = platform::URL::fileURL("/", true);
    EXPECT_TRUE(isDiskURL(root));
    EXPECT_FALSE(isDiskURL(platform::URL::fileURL("/no/such/volume", true)));
    EXPECT_FALSE(isDiskURL(platform::URL::fileURL("/proc", true)));  // a pseudo file system
    const auto* rootMount = platform::MountTable::shared()->entryAt("/");
    ASSERT_NE(rootMount, nullptr);
    EXPECT_EQ(diskFormatRaw(root), rootMount->fileSystemType);
    // A format is given just for mount points. /etc is usually a plain folder but can be a mount,
    // in a container for instance, so the expectation is read from the table.
    EXPECT_EQ(diskFormatRaw(platform::URL::fileURL("/etc", true)).has_value(),
              platform::MountTable::shared()->entryAt("/etc") != nullptr);
    EXPECT_EQ(isMacFormatted(root), rootMount->fileSystemType == "apfs" || rootMount->fileSystemType == "hfsplus");
    // The expected volume is that of the resolved file, as /etc/hostname may be a symlink or a
    // mount of its own.
    EXPECT_EQ(disk(platform::URL::fileURL("/etc/hostname", false)).path(),
              FSUtilities::diskPathFromFullPath(std::filesystem::canonical("/etc/hostname").string()));
    EXPECT_EQ(bootVolumeURL(), root);
    EXPECT_EQ(FSUtilities::isDiskAPFS("/"), rootMount->fileSystemType == "apfs");
    // A path that does not exist gives no answer at all, which is different from false for a
    // volume of another format.
    EXPECT_EQ(FSUtilities::isDiskAPFS("/no/such/path"), std::nullopt);

    const auto counts = FSUtilities::volumeObjectCounts(root);
    // Counts are optional even for the root, so they are checked only when present.
    if (counts) {
        EXPECT_GT(counts->objects, 0);
    }
    EXPECT_FALSE(FSUtilities::volumeObjectCounts(platform::URL::fileURL("/no/such/volume", true)));

    // A path already based on the root comes back unchanged, and so do URL lists, with their order
    // kept.
    EXPECT_EQ(correctRootBasedPath("/home/u/x"), "/home/u/x");
    const std::vector<platform::URL> urls = {platform::URL::fileURL("/srv", true), root};
    EXPECT_EQ(fixBootVolumeURLs(urls), urls);
    EXPECT_EQ(namedBootVolumeURLsToSlashRoot(urls), urls);
    EXPECT_TRUE(fixBootVolumeURLs({}).empty());
}

TEST(Volumes, BackupMarkersAreFoundDirectlyInTheVolumeRoot) {
    TemporaryDirectory dir;
    const auto volume = platform::URL::fileURL(dir.path().string(), true);
    EXPECT_FALSE(FSUtilities::isBackupDisk(volume));
    // The nested marker is written first: once one lies in the root the answer is true, and this
    // check could no longer show that deeper ones do not count.
    dir.write("deep/backup_manifest.plist");
    EXPECT_FALSE(FSUtilities::isBackupDisk(volume));
    dir.write("backup_manifest.plist");
    EXPECT_TRUE(FSUtilities::isBackupDisk(volume));
}
