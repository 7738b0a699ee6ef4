#pragma once
// The handlers of the file routes of a paired device's session: icons,
// digests, downloads and their cancelling, and remote scripts. Each decodes
// its request first (an undecodable download is answered 9001, as devices
// expect), then finds the channel's session (9001 without one), then works.
// Digests and downloads open and read their file on a worker and reply when
// that is done. Main thread.

#include "Corvix/network/NetworkRequestChannel.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvix {

// What the file routes use of a channel's authorised session.
struct PeerFileSession {
    // The path of the result the device was given under `fileUUID` (its
    // upper-case UUID text, compared as text); none when there is none.
    std::function<std::optional<std::string>(const std::string& fileUUID)> resultPath;
    // The folders offered to the device at authorisation.
    std::vector<std::string> sharedRoots;
    // The session's cancel mark: set by a cancel, cleared when a download starts.
    std::shared_ptr<std::atomic<bool>> downloadCanceled;
};

// Finds the session of a channel; none when the channel is not authorised.
using PeerFileSessionLookup = std::function<std::optional<PeerFileSession>(NetworkRequestChannel& channel)>;

struct RemoteFileRoutes {
    // Replaces the session lookup of the handlers below. Until one is set,
    // every channel counts as having no session.
    static void setSessionLookup(PeerFileSessionLookup lookup);

    static std::optional<platform::Data> icons(NetworkRequestChannel& channel, const platform::Data& request,
                                               const std::string& requestID,
                                               const NetworkRequestChannel::LaterReply& later);
    static std::optional<platform::Data> calculateHashes(NetworkRequestChannel& channel, const platform::Data& request,
                                                         const std::string& requestID,
                                                         const NetworkRequestChannel::LaterReply& later);
    static std::optional<platform::Data> downloadFile(NetworkRequestChannel& channel, const platform::Data& request,
                                                      const std::string& requestID,
                                                      const NetworkRequestChannel::LaterReply& later);
    static std::optional<platform::Data> cancelDownload(NetworkRequestChannel& channel, const platform::Data& request,
                                                        const std::string& requestID,
                                                        const NetworkRequestChannel::LaterReply& later);
    // Runs only a script whose name is one of the ".remote." names listed now
    // (the names the authorisation reply offers); any other name is answered
    // 9004 and runs nothing.
    static std::optional<platform::Data> performRemoteScript(NetworkRequestChannel& channel,
                                                             const platform::Data& request,
                                                             const std::string& requestID,
                                                             const NetworkRequestChannel::LaterReply& later);
};

}  // namespace corvix
