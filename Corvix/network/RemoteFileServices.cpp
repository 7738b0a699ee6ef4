#include "Corvix/network/RemoteFileServices.h"

#include "Corvix/core/Hashes.h"
#include "Corvix/core/Logger.h"
#include "Corvix/network/RemoteSearchMessages.h"
#include "Corvix/network/RemoteIcons.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/OpenBelow.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/metadata/MimeTypes.h"

#include <QImage>
#include <QMimeDatabase>

#include <array>
#include <map>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvix {

namespace {

std::optional<std::string> resolved(const std::string& path) {
    if (path.empty() || path.front() != '/') return std::nullopt;
    char buffer[PATH_MAX];
    if (::realpath(path.c_str(), buffer) == nullptr) return std::nullopt;
    return std::string(buffer);
}

platform::OperationQueue& workerQueue() {
    // A few at once: each holds one file open and reads it through.
    static platform::OperationQueue queue("com.quorvel.network.files", 2);
    return queue;
}

bool isPlainTypeName(const std::string& type) {
    if (type.empty() || type.size() > RemoteFileServices::kMaxIconTypeBytes) return false;
    for (const unsigned char c : type) {
        if (c == '/' || c < 0x20 || c == 0x7f) return false;
    }
    return true;
}

// The theme's icon by name, else by its generic name, else the stand-in.
platform::Data iconTIFF(const QString& name, const QString& generic, StandInIcon standIn) {
    const int side = RemoteFileServices::kIconSide;
    QImage image = themeIconImage(name.toStdString(), side);
    if (image.isNull() && !generic.isEmpty()) image = themeIconImage(generic.toStdString(), side);
    if (image.isNull()) image = standInIconImage(standIn, side);
    return remoteIconTIFF(image, side);
}

// The icons drawn so far, by icon name and generic name. Main thread. The names
// come from the MIME database, never from the peer, so the icons a device can
// ask for are at most one for each known type (about a thousand, a few kilobytes
// each), and each is drawn once whatever it sends.
const platform::Data& drawnIcon(const QString& name, const QString& generic, StandInIcon standIn) {
    static std::map<std::pair<QString, QString>, platform::Data> drawn;
    auto [found, added] = drawn.try_emplace({name, generic});
    if (added) found->second = iconTIFF(name, generic, standIn);
    return found->second;
}

const platform::Data& folderIcon() { return drawnIcon(QStringLiteral("folder"), {}, StandInIcon::folder); }

const platform::Data& typeIcon(const std::string& type) {
    QString iconName;
    QString genericName;
    {
        // A name to match, never a path: nothing on disk is looked at.
        const auto lock = platform::lockMimeDatabase();
        QMimeDatabase database;
        const QMimeType mime =
            database.mimeTypeForFile(QStringLiteral("x.") + QString::fromStdString(type), QMimeDatabase::MatchExtension);
        iconName = mime.iconName();
        genericName = mime.genericIconName();
    }
    return drawnIcon(iconName, genericName, StandInIcon::document);
}

// What an icon adds to a reply: its key and its base64 text, quoted.
std::size_t replyBytesOf(const std::string& key, const platform::Data& icon) {
    return key.size() + 6 + (icon.size() + 2) / 3 * 4;
}

void put(PeerIcons& icons, const std::string& key, platform::Data data) {
    const auto existing = std::find_if(icons.begin(), icons.end(), [&](const auto& entry) { return entry.first == key; });
    if (data.empty()) {
        if (existing != icons.end()) icons.erase(existing);
    } else if (existing != icons.end()) {
        existing->second = std::move(data);
    } else {
        icons.emplace_back(key, std::move(data));
    }
}

}  // namespace

std::optional<PeerFile> RemoteFileServices::openForPeer(const std::string& path, const SharedFolders& shared,
                                                        std::string* why) {
    auto refuse = [why](const char* reason) -> std::optional<PeerFile> {
        if (why) *why = reason;
        return std::nullopt;
    };
    if (!resolved(path)) return refuse("The file cannot be found.");
    const auto real = shared.admittedTarget(path);
    if (!real) return refuse("The file lies outside the shared folders.");
    // The check above read paths; the open below trusts none of it. It resolves
    // the real path again inside the shared folder's own descriptor, one step at
    // a time in the kernel, following no link (the real path has none): a folder
    // or link swapped in since cannot lead out of the share.
    int error = ENOENT;
    for (const auto& root : shared.roots()) {
        const auto relative = platform::pathBelow(root, *real);
        if (!relative || relative->empty()) continue;
        auto opened = platform::openRegularFileBelow(root, *relative, platform::LinksBelow::refused);
        if (opened) return PeerFile{std::move(opened->file), *real, static_cast<std::int64_t>(opened->status.st_size)};
        error = errno;
    }
    if (error == EINVAL) return refuse("Only regular files are served.");
    if (error == ELOOP || error == EXDEV) return refuse("The file lies outside the shared folders.");
    return refuse("The file cannot be opened.");
}

std::optional<PeerFileDigests> RemoteFileServices::digests(int file, const std::atomic<bool>* stop) {
    // In the order of the reply's keys.
    static constexpr std::array<HashType, kRemoteDigestKeys.size()> kTypes = {
        HashType::md4, HashType::md5, HashType::sha1, HashType::sha224, HashType::sha256, HashType::sha384, HashType::sha512};
    std::vector<std::unique_ptr<Digest>> contexts;
    for (const auto type : kTypes) contexts.push_back(std::make_unique<Digest>(type));
    std::vector<std::uint8_t> buffer(kDigestChunkBytes);
    for (;;) {
        if (stop && stop->load()) return std::nullopt;
        const ssize_t got = ::read(file, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (got == 0) break;
        for (auto& context : contexts) context->update(buffer.data(), static_cast<std::size_t>(got));
    }
    PeerFileDigests result;
    for (std::size_t i = 0; i < kTypes.size(); ++i) result.emplace_back(kRemoteDigestKeys[i], hexString(contexts[i]->finish()));
    return result;
}

PeerIcons RemoteFileServices::icons(const std::vector<std::string>& types) {
    PeerIcons icons;
    put(icons, "folder", folderIcon());
    std::size_t replyBytes = icons.empty() ? 0 : replyBytesOf("folder", icons.front().second);
    const std::size_t count = std::min(types.size(), kMaxIconTypes);
    for (std::size_t i = 0; i < count; ++i) {
        const auto& type = types[i];
        if (!isPlainTypeName(type)) continue;
        const platform::Data& icon = type == "folder" ? folderIcon() : typeIcon(type);
        // A later duplicate replaces the earlier and adds nothing; counted as new all the same.
        replyBytes += replyBytesOf(type, icon);
        if (replyBytes > kMaxIconReplyBytes) break;
        put(icons, type, icon);
    }
    return icons;
}

void RemoteFileServices::digestsLater(std::string path, SharedFolders shared,
                                      std::function<void(std::optional<PeerFileDigests>)> done) {
    workerQueue().addOperation([path = std::move(path), shared = std::move(shared), done = std::move(done)] {
        std::string why;
        auto file = openForPeer(path, shared, &why);
        if (!file) {
            LogFunc("Refused to hash a file: " + why);
            done(std::nullopt);
            return;
        }
        auto result = digests(file->file.get());
        if (result) LogFunc("Returning valid hash info.");
        done(std::move(result));
    });
}

void RemoteFileServices::downloadLater(std::shared_ptr<NetworkRequestChannel> channel, std::string path,
                                       SharedFolders shared, std::function<bool()> canceled,
                                       std::function<void(bool started)> done) {
    workerQueue().addOperation([channel = std::move(channel), path = std::move(path), shared = std::move(shared),
                                canceled = std::move(canceled), done = std::move(done)]() mutable {
        std::string why;
        auto opened = openForPeer(path, shared, &why);
        if (!opened) LogFunc("Refused to send a file: " + why);
        auto file = std::make_shared<std::optional<PeerFile>>(std::move(opened));
        platform::DispatchQueue::main().async([channel, file, canceled, done] {
            bool started = false;
            if (*file && !(canceled && canceled())) {
                // The transport opens what this descriptor holds, not the path
                // again, so nothing swapped in since the check is sent.
                const std::string name = std::filesystem::path((*file)->path).filename().string();
                started = channel->sendFile("/proc/self/fd/" + std::to_string((*file)->file.get()), name);
            }
            file->reset();
            if (done) done(started);
        });
    });
}

void RemoteFileServices::waitForWorker() { workerQueue().waitUntilAllOperationsAreFinished(); }

platform::OperationQueue& RemoteFileServices::iconReplyQueue() {
    static platform::OperationQueue queue("com.quorvel.network.icons", 1);
    return queue;
}

}  // namespace corvix
