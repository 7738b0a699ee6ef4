#include "Corvix/network/RemoteSearchRoutes.h"

#include "Corvix/network/NetworkRequestChannel.h"
#include "Corvix/network/RemoteFileRoutes.h"
#include "Corvix/network/RemoteSearchMessages.h"

namespace corvix {

namespace {

// A route whose handler is not part of this program: as if the channel had
// no session.
std::optional<platform::Data> noSession(NetworkRequestChannel&, const platform::Data&, const std::string& requestID,
                                        const NetworkRequestChannel::LaterReply&) {
    return errorReply(requestID, NetworkRequestError::sessionTimedOut);
}

}  // namespace

void installRemoteSearchRoutes() {
    NetworkRequestChannel::RouteMap table;
    for (const char* route : kRemoteSearchRoutes) table[route] = noSession;
    table[routes::IconsRequest] = RemoteFileRoutes::icons;
    table[routes::DownloadFileRequest] = RemoteFileRoutes::downloadFile;
    table[routes::CalculateHashesRequest] = RemoteFileRoutes::calculateHashes;
    table[routes::CancelDownloadRequest] = RemoteFileRoutes::cancelDownload;
    table[routes::PerformRemoteScript] = RemoteFileRoutes::performRemoteScript;
    NetworkRequestChannel::routeMaps() = std::move(table);
}

}  // namespace corvix
