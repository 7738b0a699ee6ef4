#pragma once
// Lists the immediate contents of one directory, fast: getdents64 into a large
// buffer, the type from each entry itself, and a status call only for the
// entries whose size or dates the caller needs. Callers recurse themselves, one
// directory per call, and make one iterator per thread (its buffer belongs to
// the listing in progress).
//
// Only regular files and directories give records; symbolic links (to folders
// too), devices, sockets and fifos give none, so a walk built on this never
// follows a link. "/" is listed like any folder.

#include "Corvix/core/FSItemAndAttrs.h"
#include "platform/catalog/DirectoryReader.h"
#include "platform/foundation/URL.h"

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvix {

class DirectoryIterator {
public:
    // Holds most folders in one read. Making an iterator allocates it, so a thread
    // that lists many folders is best served by one iterator of its own.
    static constexpr std::size_t attrBufferSize = 64 * 1024;

    // The errno of the listing (0 when it was read to the end; the open error of a
    // folder that could not be opened; the read error of one whose listing failed
    // part-way, with the records read before it) and the records, in the order the
    // file system returns them.
    struct Listing {
        int error = 0;
        std::vector<FSItemAndAttrs> items;
        // The file system of the listed folder itself, none when it was not opened.
        std::optional<FileSystemID> fileSystem;
    };

    // What the caller needs of one entry, decided from its raw name and whether it is
    // a folder before any further system call.
    enum class Need {
        skip,        // no record
        name,        // a record with the name, path, kind, file id and file system only
        attributes,  // a full record: size and the three times as well
    };
    using EntryTest = std::function<Need(std::string_view name, bool isDirectory)>;

    // What a record of a folder says it held when it was listed: its directories
    // and regular files, by name, and its modification date then (whole seconds
    // since 1970, rounded down; 0 where the record cannot vouch for the entries).
    struct KnownEntry {
        static constexpr std::uint32_t kNoFolder = UINT32_MAX;
        // Held by the caller as the entries are; its bytes are followed by a
        // NUL, as a C string's (a string literal's, say).
        std::string_view name;
        bool isDirectory = false;
        // For a directory, where the records these entries come from hold its
        // own listing (its position among them); kNoFolder where they do not.
        std::uint32_t folder = kNoFolder;
    };
    // Whether a folder with known contents was already looked at on disk, and
    // what was seen: still the recorded one (current) or not (stale).
    enum class Freshness : std::uint8_t { unchecked, current, stale };
    // The look at one known folder on disk (as lookAtKnownFolder looks), shared
    // by threads that may each come to the folder first: the one that claims it
    // looks and publishes what it saw, and the others go by that once it is
    // published. Safe on any thread.
    class SharedLook {
    public:
        // What was published (unchecked: nothing yet); `fileSystem` is set
        // where the folder was seen current.
        Freshness seen(FileSystemID& fileSystem) const;
        // True for the first caller only, which then publishes.
        bool claim();
        // What the claimer saw: the folder's file system, none where it is stale.
        void publish(const std::optional<FileSystemID>& fileSystem);

    private:
        enum State : std::uint8_t { kUnclaimed, kClaimed, kCurrent, kStale };
        std::atomic<std::uint8_t> state_{kUnclaimed};
        FileSystemID fileSystem_{};  // written before a current state is
    };
    struct KnownContents {
        std::int64_t modificationSeconds = 0;
        // Held by the caller for as long as the contents are used.
        std::span<const KnownEntry> entries;
        // Where the folder is looked at by others too (beforehand, on threads
        // of their own), its listing goes by what they saw and the folder is
        // not looked at again; held by the caller as the entries are.
        SharedLook* look = nullptr;

        // What was seen of the folder so far; `fileSystem` as SharedLook's.
        Freshness seen(FileSystemID& fileSystem) const {
            return look ? look->seen(fileSystem) : Freshness::unchecked;
        }
    };

    // Allocates the buffer (std::bad_alloc when it cannot be had). The folders
    // known from records are judged readable for the user of that moment.
    DirectoryIterator();

    // Every regular file and directory of the folder with all attributes. The cancel
    // test is not asked: a folder is always listed to its end, and callers test for
    // cancellation between folders. One trailing "/" is dropped (not from "/"); the
    // empty path gives no records and error 0. A folder that cannot be opened is
    // logged ("open error: <path> <errno>") and gives its errno.
    Listing contentsOfDirectoryAtPath(std::string_view path, const std::function<bool()>& hasCanceled = {});
    Listing contentsOfDirectoryAtPath_galb(std::string_view path, const std::function<bool()>& hasCanceled = {});

    // The same listing with the caller's test first: an entry the test skips costs
    // nothing beyond its bytes in the buffer, and only entries that need attributes
    // (or whose kind the file system does not tell) are stat-ed. With
    // followSymlinkAtPath false a symbolic link at `path` itself is refused (ENOTDIR),
    // so that a folder replaced by a link after it was listed is not entered.
    // With `known`, a folder that has that modification date and could be read
    // is not: the known entries stand for its listing (a name comes or goes only
    // with a new date of its folder), and are tested and stat-ed as read ones
    // are. Where none needs a status call, the folder is only looked at (by its
    // path, never through a link at its end), not opened.
    Listing filteredContentsOfDirectoryAtPath(std::string_view path, const EntryTest& test, bool followSymlinkAtPath = true,
                                              const KnownContents* known = nullptr);

    // Looks at the folder `relativePath` (from the descriptor `at`, or AT_FDCWD)
    // as a listing from known contents does: its file system where it is a
    // folder, not a link, whose date is `modificationSeconds` and which `user`
    // may read; none otherwise. One status call for most folders. Safe on any
    // thread.
    static std::optional<FileSystemID> lookAtKnownFolder(int at, const char* relativePath,
                                                         std::int64_t modificationSeconds, uid_t user);

    // Looks at the known folder `folder` as a listing from `known` does (or
    // takes what another thread saw of it): its file system where it is still
    // the recorded one and may be read, none otherwise.
    std::optional<FileSystemID> lookAtKnown(const std::string& folder, const KnownContents& known) const;

    // Folders below `folder` that are checked against known contents are then
    // looked at relative to `descriptor`, an open descriptor of that folder the
    // caller keeps open while the iterator lists, rather than by their whole
    // paths: the kernel resolves only the part below it.
    void checkKnownFoldersBelow(int descriptor, std::string_view folder);

    // A folder's entries as URLs: directories (not links to them) in `directories`,
    // everything else (links to folders included) in `files`; hidden entries
    // included; empty lists when the folder cannot be read.
    struct URLContents {
        std::vector<platform::URL> files;
        std::vector<platform::URL> directories;
    };
    static URLContents urlContentsOfDirectory(const platform::URL& folder);

private:
    platform::DirectoryReader reader_;
    // Asked once: the walk checks tens of thousands of known folders.
    uid_t user_;
    int anchor_ = -1;
    std::string anchorPrefix_;  // the anchor's path with a trailing "/"
    // What the test asked of each known entry, kept for the next folder's.
    std::vector<Need> needs_;
};

}  // namespace corvix
