// The two copies of an index: the local file and the remote copy at a place the
// user chose. The newer file (by modification date) is copied over the older one;
// the copy keeps the source's date, so that both read as equal afterwards.
//
// A copy never touches the destination until it is complete: it is written to a
// temporary file beside the destination, flushed, given the source's date and
// renamed over it. A copy that is to become the local file is checked first (it
// may have been written elsewhere) and replaces the local file only while the
// index has it closed: LMDB maps the file, and replacing it under an open
// environment would leave readers and writers on the old, unlinked file.

#include "Corvix/contentindex/ContentIndex.h"

#include "Corvix/contentindex/ContentIndexErrors.h"
#include "Corvix/contentindex/ContentIndexVerifier.h"
#include "Corvix/core/ActivityController.h"
#include "Corvix/core/Logger.h"
#include "platform/foundation/AtomicFile.h"
#include "Corvix/search/DiskMountUnmountNotification.h"
#include "platform/foundation/FileBookmark.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <vector>

namespace corvix {

namespace {

namespace fs = std::filesystem;

constexpr const char* kMirrorTitle = "Mirroring Cache File. Please Wait...";

class MountGenerationCounter {
public:
    static MountGenerationCounter& shared() {
        static MountGenerationCounter counter;
        return counter;
    }

    int generation() const {
        std::lock_guard hold(lock_);
        return generation_;
    }
    void bump() {
        std::lock_guard hold(lock_);
        ++generation_;
    }

private:
    MountGenerationCounter() : registration_(DiskMountUnmountNotification::onNotification([this] { bump(); })) {}

    mutable std::mutex lock_;
    int generation_ = 0;
    DiskMountUnmountNotification::Registration registration_;  // last: ends the calls before the rest goes
};

// The modification time of a file; none when there is no file there (a missing
// file or folder on the way). Throws Error for any other failure.
std::optional<timespec> modificationTime(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) return info.st_mtim;
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    throw Error::POSIXerrno().withUserInfo("NSFilePath", path.string());
}

platform::Date dateOf(const std::optional<timespec>& time) {
    if (!time) return platform::Date::distantPast();
    return platform::Date::fromUnixTime(static_cast<double>(time->tv_sec) + static_cast<double>(time->tv_nsec) / 1e9);
}

// A file descriptor closed with its owner.
class Descriptor {
public:
    explicit Descriptor(int descriptor) : descriptor_(descriptor) {}
    ~Descriptor() {
        if (descriptor_ >= 0) ::close(descriptor_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return descriptor_; }
    // Closes now, reporting the failure a delayed write may only show here.
    int close() {
        const int result = ::close(descriptor_);
        descriptor_ = -1;
        return result;
    }

private:
    int descriptor_;
};

// A file that is removed unless it is kept.
class TemporaryFile {
public:
    explicit TemporaryFile(fs::path path) : path_(std::move(path)) { ::unlink(path_.c_str()); }
    ~TemporaryFile() {
        if (!kept_) ::unlink(path_.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    const fs::path& path() const { return path_; }
    void keep() { kept_ = true; }

private:
    fs::path path_;
    bool kept_ = false;
};

fs::path temporaryBeside(const fs::path& destination, std::string_view kind) {
    return destination.string() + "." + std::string(kind) + "-" + std::to_string(::getpid());
}

// Copies the whole of `source` to `destination` (which must not exist), flushed
// and dated `modified`. `mode`: exactly these permissions; none: the umask's for a
// new file. Throws Error.
void copyFileContents(const fs::path& source, const fs::path& destination, std::optional<mode_t> mode,
                      const timespec& modified) {
    Descriptor in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) throw Error::POSIXerrno().withUserInfo("NSFilePath", source.string());
    Descriptor out(::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode.value_or(0666)));
    if (out.get() < 0) throw Error::POSIXerrno().withUserInfo("NSFilePath", destination.string());
    auto failed = [&] { return Error::POSIXerrno().withUserInfo("NSFilePath", destination.string()); };
    if (mode && ::fchmod(out.get(), *mode) != 0) throw failed();

    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t got = ::read(in.get(), buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            throw Error::POSIXerrno().withUserInfo("NSFilePath", source.string());
        }
        if (got == 0) break;
        for (ssize_t written = 0; written < got;) {
            const ssize_t put = ::write(out.get(), buffer.data() + written, static_cast<std::size_t>(got - written));
            if (put < 0) {
                if (errno == EINTR) continue;
                throw failed();
            }
            written += put;
        }
    }
    if (::fsync(out.get()) != 0) throw failed();
    const timespec times[2] = {{0, UTIME_OMIT}, modified};
    if (::futimens(out.get(), times) != 0) throw failed();
    if (out.close() != 0) throw failed();
}

void renameOver(const fs::path& from, const fs::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) throw Error::POSIXerrno().withUserInfo("NSFilePath", to.string());
    platform::syncFolder(to.parent_path());
}

// The permissions a new remote copy gets: those of the copy it replaces (without
// execute bits), else the folder's defaults through the umask.
std::optional<mode_t> remoteFileMode(const fs::path& remote) {
    struct stat info {};
    if (::stat(remote.c_str(), &info) != 0) return std::nullopt;
    return static_cast<mode_t>(info.st_mode & 0666);
}

}  // namespace

int ContentIndex::mountGeneration() { return MountGenerationCounter::shared().generation(); }

void ContentIndex::mountGenerationDidChange() { MountGenerationCounter::shared().bump(); }

bool ContentIndex::mirrorIfNeeded(const platform::URL& local, const platform::URL& remote, bool alwaysSync) {
    return mirror(local, remote, alwaysSync, nullptr);
}

bool ContentIndex::mirror(const platform::URL& local, const platform::URL& remote, bool alwaysSync,
                          ContentIndex* owner, bool restoreLocal) {
    const fs::path localPath = local.path();
    const fs::path remotePath = remote.path();
    std::shared_ptr<ActivityItem> activity;
    try {
        auto localTime = modificationTime(localPath);
        // A local file that was never built (opening creates an empty one, as after
        // a quarantine or a lost file) holds nothing worth keeping: it must not be
        // copied over the remote copy because it is newer.
        if (owner && owner->documentInfo().lastUpdated == platform::Date::distantPast()) localTime.reset();
        const auto remoteTime = modificationTime(remotePath);
        const platform::Date localDate = dateOf(localTime);
        const platform::Date remoteDate = dateOf(remoteTime);

        if (restoreLocal && !remoteTime) return false;
        if (!alwaysSync && localTime &&
            std::fabs(remoteDate.timeIntervalSince(platform::Date::now())) < kBusyWindowSeconds) {
            LogFunc("DB file appears busy: " + remotePath.string());
            return false;
        }
        const bool toLocal = restoreLocal || remoteDate > localDate;
        if (!toLocal && !(localDate > remoteDate)) {
            LogFunc("Mirror: no sync required.");
            return false;
        }
        if (toLocal && owner && owner->openCount() > 0) {
            LogFunc("Mirror: the local copy is in use and stays as it is: " + localPath.string());
            return false;
        }

        activity = ActivityItem::make(std::nullopt, kMirrorTitle, "Mirrored", "", ActivityItem::Image::cache, true);
        if (toLocal) {
            LogFunc("Mirror: Remote " + remotePath.string() + " to Local " + localPath.string());
            TemporaryFile copy(temporaryBeside(localPath, "tmp"));
            copyFileContents(remotePath, copy.path(), 0600, *remoteTime);
            if (auto problem = problemInIndexFile(copy.path())) {
                throw Error(kErrorDomain, -1, *problem).withUserInfo("NSFilePath", remotePath.string());
            }
            auto replace = [&] {
                renameOver(copy.path(), localPath);
                copy.keep();
            };
            bool replaced = true;
            if (owner) replaced = owner->replaceLocalFileWhileClosed(replace);
            else replace();
            if (!replaced) {
                LogFunc("Mirror: the local copy is in use and stays as it is: " + localPath.string());
                activity->remove();
                return false;
            }
        } else {
            LogFunc("Mirror: Local " + localPath.string() + " to remote " + remotePath.string());
            // An open index may be written meanwhile: copy a consistent snapshot of it.
            std::optional<TemporaryFile> snapshot;
            fs::path source = localPath;
            if (owner) {
                snapshot.emplace(temporaryBeside(localPath, "snapshot"));
                owner->snapshotLocalFile(snapshot->path());
                source = snapshot->path();
            }
            TemporaryFile copy(temporaryBeside(remotePath, "tmp"));
            copyFileContents(source, copy.path(), remoteFileMode(remotePath), *localTime);
            renameOver(copy.path(), remotePath);
            copy.keep();
        }
        activity->remove();
        return true;
    } catch (const std::exception& failure) {
        if (activity) activity->remove();
        const Error error = errorFromException(failure);
        LogFunc("Mirror Error: " + error.fullDescription());
        showErrorAlertUnlessCancelled(error);
        return false;
    }
}

bool ContentIndex::replaceLocalFileWhileClosed(const std::function<void()>& replace) {
    return openState_.access([&](OpenState& state) {
        if (state.count > 0) return false;
        replace();
        return true;
    });
}

void ContentIndex::snapshotLocalFile(const fs::path& destination) {
    Opened opened(*this);
    auto db = store();
    if (!db) throw lmdb::LMDBError::storeNotOpen();
    db->copyTo(destination);
}

void ContentIndex::mirrorIfNeeded(bool alwaysSync) {
    std::unique_lock hold(fileLock_, std::try_to_lock);
    if (!hold.owns_lock()) {
        LogFunc("Mirror: the index file is being worked on; not mirrored now: " + localDBFile_.string());
        return;
    }
    mirrorHoldingFileLock(alwaysSync);
}

void ContentIndex::mirrorHoldingFileLock(bool alwaysSync, bool restoreLocal) {
    const bool hadBookmark = remoteDBBookmark().has_value();
    if (hadBookmark) resolveRemoteDBBookmark();
    const auto remote = remoteDBFile();
    if (!remote) return;

    if (mirror(platform::URL::fileURL(localDBFile_.string(), false), *remote, alwaysSync, this, restoreLocal)) {
        try {
            loadDocumentInfo();
            platform::OperationQueue::main().addOperation([] { Preferences::PostDidChangeNotification(); });
        } catch (const std::exception& failure) {
            showErrorAlertUnlessCancelled(errorFromException(failure));
        }
    }
    if (!hadBookmark && remoteDBFile()) buildRemoteDBBookmark();
}

void ContentIndex::resolveRemoteDBBookmark() {
    const auto bookmark = remoteDBBookmark();
    if (!bookmark || remoteDBFile()) return;
    const int generation = mountGeneration();
    if (lastRemoteDBResolveGeneration_.exchange(generation) == generation) return;

    platform::BookmarkError failure;
    auto resolved = platform::FileBookmark::resolve(*bookmark, &failure);
    std::optional<Error> error;
    if (!resolved) {
        error = Error(Error::kPOSIXDomain, failure.code, failure.description);
    } else {
        setRemoteDBFile(resolved->url);
        // Nothing to start without a sandbox; a copy that cannot be read is as good as gone.
        if (::access(resolved->url.path().c_str(), R_OK) != 0) {
            error = Error(kErrorDomain, kRemoteAccessErrorCode,
                          "The synced copy “" + resolved->url.path() + "” cannot be read.");
        }
    }
    if (error) {
        LogFunc("Failed to resolve remote DB bookmark (" + std::to_string(error->code()) +
                "): " + error->localizedDescription());
        setRemoteDBFile(std::nullopt);
        showRemoteUnavailableSignal();
        return;
    }
    if (resolved->isStale) buildRemoteDBBookmark();
    auto shown = remoteUnavailableActivity_.access([](std::shared_ptr<ActivityItem>& activity) {
        return std::exchange(activity, nullptr);
    });
    if (shown) shown->remove();
}

void ContentIndex::showRemoteUnavailableSignal() {
    std::shared_ptr<ActivityItem> activity;
    const bool made = remoteUnavailableActivity_.access([&](std::shared_ptr<ActivityItem>& shown) {
        if (shown) return false;  // one such activity per index at a time
        shown = ActivityItem::make(std::nullopt, "Cache “" + displayName() + "”: synced copy unavailable", "", "",
                                   ActivityItem::Image::cache, true);
        activity = shown;
        return true;
    });
    if (!made) return;
    platform::OperationQueue::main().addOperation([activity, weakIndex = weak_from_this()] {
        activity->setStatusNote("Searching the local copy.");
        activity->setCancelFunc([weakIndex](ActivityItem& item) {
            item.remove();
            if (auto index = weakIndex.lock()) {
                index->remoteUnavailableActivity_.access([&](std::shared_ptr<ActivityItem>& shown) {
                    if (shown.get() == &item) shown.reset();
                });
            }
        });
        activity->save();
    });
}

}  // namespace corvix
