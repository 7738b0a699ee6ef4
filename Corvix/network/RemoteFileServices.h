#pragma once
// What a paired device may fetch besides search results: file-kind icons, the
// digests of a found file and the file itself. Every path a device names (by a
// result's UUID) is outside input: it is served only when its real path is
// admitted by the folders offered to the device (SharedFolders) and it is a
// regular file. Reading and digesting run on a worker queue of their own, so a
// large file holds neither the window nor the other devices; the replies go
// out later.

#include "Corvix/network/NetworkRequestChannel.h"
#include "Corvix/network/SharedFolders.h"
#include "platform/foundation/Data.h"
#include "platform/foundation/FileDescriptor.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvix {

// A file opened for a device: the descriptor, its resolved path and size.
struct PeerFile {
    platform::FileDescriptor file;
    std::string path;
    std::int64_t size = 0;
};

// The digests of one file under their reply keys, in reply order: "md4",
// "md5", "sha1", "sha244" (the SHA-224 digest; the key is spelled so), "sha256",
// "sha384", "sha512"; lower-case hexadecimal text.
using PeerFileDigests = std::vector<std::pair<std::string, std::string>>;

// Icons by key: "folder" first, then one per requested type, in request order.
using PeerIcons = std::vector<std::pair<std::string, platform::Data>>;

class RemoteFileServices {
public:
    static constexpr int kIconSide = 64;
    // Types looked up per request; the rest of a longer list is left out.
    static constexpr std::size_t kMaxIconTypes = 64;
    // A requested type longer than this, or holding "/", a NUL or a control
    // character, gets no icon.
    static constexpr std::size_t kMaxIconTypeBytes = 64;
    static constexpr std::size_t kDigestChunkBytes = std::size_t(1) << 20;
    // What the icons of one reply may take, as base64 with their keys: a
    // device reads no message over 1 MiB. Types past it are left out.
    static constexpr std::size_t kMaxIconReplyBytes = 768 * 1024;
    // Icon replies of one device being encoded at once; a request beyond them
    // is answered with an error at once.
    static constexpr int kMaxIconRepliesInFlight = 2;

    // Resolves `path` and checks it against `shared` (links inside the offered
    // folders are followed only to targets inside them), then opens the real
    // path below the shared folder it lies in, never following a link nor
    // leaving that folder on the way (a link or folder swapped in since the
    // check is refused), without blocking, and keeps it only when it is a
    // regular file. None when any of this fails; `why` then says which.
    static std::optional<PeerFile> openForPeer(const std::string& path, const SharedFolders& shared,
                                               std::string* why = nullptr);

    // The seven digests of everything the descriptor reads from where it
    // stands, streamed in chunks (any size of file). None when reading fails
    // or `stop` turns true.
    static std::optional<PeerFileDigests> digests(int file, const std::atomic<bool>* stop = nullptr);

    // The icons for a device: the folder icon under "folder", then each
    // requested type, once, a later duplicate replacing the earlier (the type
    // "folder" included). The type is looked up by name in the MIME database
    // only, never as a path; icons come from the icon theme, else from the
    // stand-ins drawn here. Each is fitted into 64 x 64 and sent as TIFF; one without
    // TIFF data is left out, and so is every type once the icons reach
    // kMaxIconReplyBytes. Each icon is drawn once and kept: a type is looked up by
    // name, which costs little, and many types share an icon. Main thread (the
    // icon theme needs it).
    static PeerIcons icons(const std::vector<std::string>& types);

    // Opens and digests `path` on the worker queue; `done` gets the digests, or
    // none when the file may not be served or cannot be read. `done` runs on
    // the worker thread.
    static void digestsLater(std::string path, SharedFolders shared,
                             std::function<void(std::optional<PeerFileDigests>)> done);

    // Opens `path` on the worker queue, then on the main thread starts sending
    // it on `channel` under its own name, unless `canceled` answers true by
    // then. `done` (main thread) hears whether the transfer started.
    static void downloadLater(std::shared_ptr<NetworkRequestChannel> channel, std::string path,
                              SharedFolders shared, std::function<bool()> canceled,
                              std::function<void(bool started)> done);

    // Blocks until the worker queue is idle. Tests.
    static void waitForWorker();
};

}  // namespace corvix
