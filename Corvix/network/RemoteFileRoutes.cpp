/*
 * Answers a paired device's requests for icons, digests, downloads, cancelling and scripts.
 * installFileRoutes puts a handler for each in the route map, and sessionRoute hands it the
 * session, the channel, the decoded request and a LaterReply. A handler either returns its reply
 * at once, or returns nullopt and answers through the LaterReply when the queued work is done.
 * downloadFile and cancelDownload work together through the session's downloadCanceled mark.
 */
#include "Corvix/network/RemoteFileRoutes.h"

#include "Corvix/core/Logger.h"
#include "Corvix/network/RemoteFileServices.h"
#include "Corvix/network/RemoteSearchRoutes.h"
#include "Corvix/scripts/Scripter.h"
#include "platform/foundation/OperationQueue.h"

#include <algorithm>

namespace corvix {

namespace {

using LaterReply = NetworkRequestChannel::LaterReply;
using Reply = std::optional<platform::Data>;

platform::OperationQueue& iconReplyQueue() {
    static platform::OperationQueue queue("com.quorvel.network.icons", 1);
    return queue;
}

// The icons are drawn here (once each, the theme needs the main thread); the
// reply, near a megabyte of base64, is encoded on a worker. A device that asks
// faster than that gets errors, not a window that stalls behind its requests.
Reply icons(SearchManagerForNetworks& session, NetworkRequestChannel&, const IconsRequest& request,
            const LaterReply& later) {
    const auto inFlight = session.iconRepliesInFlight;
    // The load and the add are separate steps, which still holds the limit because replies are
    // counted up on the main thread alone, while the worker just lowers the count. With two in
    // flight, a third request is refused before an icon is looked up.
    if (inFlight->load() >= RemoteFileServices::kMaxIconRepliesInFlight) {
        return errorReply(request.ID, NetworkRequestError::internalError);
    }
    inFlight->fetch_add(1);
    // The init-capture runs RemoteFileServices::icons before the job is queued, so the theme work
    // stays on this thread and the worker gets finished TIFF data that it can move from.
    iconReplyQueue().addOperation([icons = RemoteFileServices::icons(request.extensions), id = request.ID, later,
                                   inFlight]() mutable {
        auto response = replyTo<IconsRequest::Response>(id);
        for (auto& [key, tiff] : icons) response.icons[key] = std::move(tiff);
        later.send(response.encoded());
        inFlight->fetch_sub(1);
    });
    return std::nullopt;
}

Reply calculateHashes(SearchManagerForNetworks& session, NetworkRequestChannel&, const CalculateHashesRequest& request,
                      const LaterReply& later) {
    const auto result = session.resultWithUUID(request.fileUUID);
    if (!result) {
        LogFunc("$0.uuid!.uuidString != args.fileUUID");
        return errorReply(request.ID, NetworkRequestError::invalidArgument);
    }
    // A file that cannot be read is an error, not an empty set of digests.
    RemoteFileServices::digestsLater(result->path(), session.sharedFolders(),
                                     [later, id = request.ID](std::optional<PeerFileDigests> digests) {
                                         // Runs on the files worker after the handler has
                                         // returned, hence the copies of `later` and the request
                                         // ID; `request` must not be captured by reference.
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

Reply downloadFile(SearchManagerForNetworks& session, NetworkRequestChannel& channel,
                   const DownloadFileRequest& request, const LaterReply& later) {
    // Cleared before the work is queued: a mark left by an earlier cancel would make this transfer
    // count as canceled.
    session.downloadCanceled = false;
    const auto result = session.resultWithUUID(request.fileUUID);
    if (!result) return errorReply(request.ID, NetworkRequestError::invalidArgument);
    std::weak_ptr<SearchManagerForNetworks> weak = session.weak_from_this();
    // Holds the session weakly, so a queued download does not keep it alive; a session that has
    // gone counts as canceled.
    auto canceled = [weak] {
        auto held = weak.lock();
        return !held || held->downloadCanceled;
    };
    // The reply waits until the transfer has started: a file that cannot be
    // sent is answered 9004 rather than left for the device to wait on.
    RemoteFileServices::downloadLater(channel.shared_from_this(), result->path(), session.sharedFolders(), canceled,
                                      [later, id = request.ID, canceled](bool started) {
                                          // The mark is asked again below because `started` is
                                          // false both after a cancel and for a file that could
                                          // not be opened or sent.
                                          if (started) {
                                              later.send(replyTo<DownloadFileRequest::Response>(id).encoded());
                                          } else if (canceled()) {
                                              later.send(errorReply(id, NetworkRequestError::userCanceled));
                                          } else {
                                              later.send(errorReply(id, NetworkRequestError::invalidArgument));
                                          }
                                      });
    return std::nullopt;
}

// Answers with success even when no download is under way.
Reply cancelDownload(SearchManagerForNetworks& session, NetworkRequestChannel& channel,
                     const CancelDownloadRequest& request, const LaterReply&) {
    session.downloadCanceled = true;
    // Ends what is under way with "User Canceled."; one still being opened sees the mark.
    channel.cancelFileTransfers();
    return replyTo<CancelDownloadRequest::Response>(request.ID).encoded();
}

Reply performRemoteScript(SearchManagerForNetworks&, NetworkRequestChannel& channel, const PerformRemoteScript& request,
                          const LaterReply&) {
    auto& scripter = Scripter::shared();
    // The names are fetched anew for each request and must match exactly, so a script withdrawn
    // since the device was authorised is refused.
    const auto offered = scripter.remoteScriptNames();
    if (std::find(offered.begin(), offered.end(), request.scriptName) == offered.end()) {
        return errorReply(request.ID, NetworkRequestError::invalidArgument);
    }
    // The reply below does not carry the script's outcome; a run that fails to start shows up in
    // the log, not at the device.
    scripter.performRemoteScript(request.scriptName, channel.keyIdentity(),
                                 [name = request.scriptName](const ScriptRunResult& result) {
                                     if (!result.started) LogFunc("remote script " + name + " not run: " + result.error);
                                 });
    return replyTo<PerformRemoteScript::Response>(request.ID).encoded();
}

}  // namespace

void installFileRoutes(NetworkRequestChannel::RouteMap& routes) {
    const long unreadable = NetworkRequestError::argumentPackageUnreadable;
    // The first argument is the error code for a request that cannot be decoded. Assigning by key
    // replaces a handler already set for the route.
    routes[IconsRequest::_ROUTE] = sessionRoute<IconsRequest>(unreadable, icons);
    routes[CalculateHashesRequest::_ROUTE] = sessionRoute<CalculateHashesRequest>(unreadable, calculateHashes);
    // Devices expect 9001 for a download request they cannot have sent right.
    routes[DownloadFileRequest::_ROUTE] =
        sessionRoute<DownloadFileRequest>(NetworkRequestError::sessionTimedOut, downloadFile);
    routes[CancelDownloadRequest::_ROUTE] = sessionRoute<CancelDownloadRequest>(unreadable, cancelDownload);
    routes[PerformRemoteScript::_ROUTE] = sessionRoute<PerformRemoteScript>(unreadable, performRemoteScript);
}

}  // namespace corvix
