#include "Corvix/network/RemoteFileRoutes.h"

#include "Corvix/core/Logger.h"
#include "Corvix/network/RemoteFileServices.h"
#include "Corvix/network/RemoteSearchMessages.h"
#include "Corvix/scripts/Scripter.h"

#include <algorithm>
#include <mutex>

namespace corvix {

namespace {

std::mutex& lookupMutex() {
    static std::mutex mutex;
    return mutex;
}

PeerFileSessionLookup& lookupSlot() {
    static PeerFileSessionLookup lookup;
    return lookup;
}

std::optional<PeerFileSession> sessionOf(NetworkRequestChannel& channel) {
    PeerFileSessionLookup lookup;
    {
        std::lock_guard lock(lookupMutex());
        lookup = lookupSlot();
    }
    if (!lookup) return std::nullopt;
    return lookup(channel);
}

}  // namespace

void RemoteFileRoutes::setSessionLookup(PeerFileSessionLookup lookup) {
    std::lock_guard lock(lookupMutex());
    lookupSlot() = std::move(lookup);
}

std::optional<platform::Data> RemoteFileRoutes::icons(NetworkRequestChannel& channel, const platform::Data& request,
                                                      const std::string& requestID,
                                                      const NetworkRequestChannel::LaterReply&) {
    LogFunc("");
    const auto args = IconsRequest::decode(request);
    if (!args) return errorReply(requestID, NetworkRequestError::argumentPackageUnreadable);
    if (!sessionOf(channel)) return errorReply(requestID, NetworkRequestError::sessionTimedOut);
    auto response = replyTo<IconsRequest::Response>(args->ID);
    for (auto& [key, tiff] : RemoteFileServices::icons(args->extensions)) response.icons[key] = std::move(tiff);
    return response.encoded();
}

std::optional<platform::Data> RemoteFileRoutes::calculateHashes(NetworkRequestChannel& channel,
                                                                const platform::Data& request,
                                                                const std::string& requestID,
                                                                const NetworkRequestChannel::LaterReply& later) {
    LogFunc("");
    const auto args = CalculateHashesRequest::decode(request);
    if (!args) return errorReply(requestID, NetworkRequestError::argumentPackageUnreadable);
    const auto session = sessionOf(channel);
    if (!session) return errorReply(requestID, NetworkRequestError::sessionTimedOut);
    const auto path = session->resultPath ? session->resultPath(args->fileUUID) : std::nullopt;
    if (!path) {
        LogFunc("$0.uuid!.uuidString != args.fileUUID");
        return errorReply(args->ID, NetworkRequestError::invalidArgument);
    }
    // A file that cannot be read is an error, not an empty set of digests.
    RemoteFileServices::digestsLater(*path, session->sharedRoots,
                                     [later, id = args->ID](std::optional<PeerFileDigests> digests) {
                                         if (!digests) {
                                             later.send(errorReply(id, NetworkRequestError::invalidArgument));
                                             return;
                                         }
                                         auto response = replyTo<CalculateHashesRequest::Response>(id);
                                         for (auto& [key, hex] : *digests) response.results[key] = std::move(hex);
                                         later.send(response.encoded());
                                     });
    return std::nullopt;
}

std::optional<platform::Data> RemoteFileRoutes::downloadFile(NetworkRequestChannel& channel,
                                                             const platform::Data& request,
                                                             const std::string& requestID,
                                                             const NetworkRequestChannel::LaterReply& later) {
    LogFunc("");
    const auto args = DownloadFileRequest::decode(request);
    const auto session = args ? sessionOf(channel) : std::nullopt;
    if (!args || !session) return errorReply(requestID, NetworkRequestError::sessionTimedOut);
    if (session->downloadCanceled) session->downloadCanceled->store(false);
    const auto path = session->resultPath ? session->resultPath(args->fileUUID) : std::nullopt;
    if (!path) return errorReply(args->ID, NetworkRequestError::invalidArgument);
    auto canceled = session->downloadCanceled;
    // The reply waits until the transfer has started: a file that cannot be
    // sent is answered 9004 rather than left for the device to wait on.
    RemoteFileServices::downloadLater(
        channel.shared_from_this(), *path, session->sharedRoots,
        [canceled] { return canceled && canceled->load(); },
        [later, id = args->ID, canceled](bool started) {
            if (started) {
                later.send(replyTo<DownloadFileRequest::Response>(id).encoded());
            } else if (canceled && canceled->load()) {
                later.send(errorReply(id, NetworkRequestError::userCanceled));
            } else {
                later.send(errorReply(id, NetworkRequestError::invalidArgument));
            }
        });
    return std::nullopt;
}

std::optional<platform::Data> RemoteFileRoutes::cancelDownload(NetworkRequestChannel& channel,
                                                               const platform::Data& request,
                                                               const std::string& requestID,
                                                               const NetworkRequestChannel::LaterReply&) {
    LogFunc("");
    const auto args = CancelDownloadRequest::decode(request);
    if (!args) return errorReply(requestID, NetworkRequestError::argumentPackageUnreadable);
    const auto session = sessionOf(channel);
    if (!session) return errorReply(requestID, NetworkRequestError::sessionTimedOut);
    if (session->downloadCanceled) session->downloadCanceled->store(true);
    // Ends what is under way with "User Canceled."; one still being opened sees the mark.
    channel.cancelFileTransfers();
    return replyTo<CancelDownloadRequest::Response>(args->ID).encoded();
}

std::optional<platform::Data> RemoteFileRoutes::performRemoteScript(NetworkRequestChannel& channel,
                                                                    const platform::Data& request,
                                                                    const std::string& requestID,
                                                                    const NetworkRequestChannel::LaterReply&) {
    const auto args = PerformRemoteScript::decode(request);
    if (!args) return errorReply(requestID, NetworkRequestError::argumentPackageUnreadable);
    if (!sessionOf(channel)) return errorReply(requestID, NetworkRequestError::sessionTimedOut);
    auto& scripter = Scripter::shared();
    const auto offered = scripter.remoteScriptNames();
    if (std::find(offered.begin(), offered.end(), args->scriptName) == offered.end()) {
        return errorReply(args->ID, NetworkRequestError::invalidArgument);
    }
    scripter.performRemoteScript(args->scriptName, channel.keyIdentity(), [name = args->scriptName](const ScriptRunResult& result) {
        if (!result.started) LogFunc("remote script " + name + " not run: " + result.error);
    });
    return replyTo<PerformRemoteScript::Response>(args->ID).encoded();
}

}  // namespace corvix
