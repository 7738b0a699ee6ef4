#include "Corvix/network/RemoteSearchRoutes.h"

#include "Corvix/network/NetworkRequestChannel.h"

namespace corvix {

const std::vector<std::string>& remoteSearchRouteNames() {
    static const std::vector<std::string> names = {
        "RedeemPairingKeyRequest", "PleasePresentKeyForUser",       "ChallengeRequest",
        "AuthorizeRequest",        "StartTextSearchRequest",        "StartSidebarItemSearchRequest",
        "StartFolderContentSearchRequest", "PollForResultsRequest", "StopRequest",
        "IconsRequest",            "DownloadFileRequest",           "CalculateHashesRequest",
        "CancelDownloadRequest",   "PerformRemoteScript"};
    return names;
}

void installRemoteSearchRoutes() { NetworkRequestChannel::routeMaps() = NetworkRequestChannel::RouteMap{}; }

}  // namespace corvix
