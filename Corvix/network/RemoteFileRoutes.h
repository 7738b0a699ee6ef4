#pragma once
// The file routes of a paired device's session: icons, digests, downloads and
// their cancelling, and remote scripts. Each decodes its request first (an
// undecodable download is answered 9001, as devices expect), then finds the
// channel's session (9001 without one), then works. Digests and downloads
// open and read their file on a worker and reply when that is done. Main
// thread.

#include "Corvix/network/NetworkRequestChannel.h"

namespace corvix {

// Registers IconsRequest, CalculateHashesRequest, DownloadFileRequest,
// CancelDownloadRequest and PerformRemoteScript. A script runs only when its
// name is one of the ".remote." names listed now (those the authorisation
// reply offers); any other name is answered 9004 and runs nothing.
void installFileRoutes(NetworkRequestChannel::RouteMap& routes);

}  // namespace corvix
