#pragma once
// The route handlers of the remote-search server, and the frame they share: a
// handler first decodes its request (an undecodable one gets its route's code,
// whether or not the channel has a session), then, for a session route, looks
// the channel's session up (none: "Search session has timed out.", 9001), then
// serves it. Replies go back on the channel the request came on. Main thread.

#include "Corvix/network/NetworkRequestChannel.h"
#include "Corvix/network/RemoteSearchMessages.h"
#include "Corvix/network/SearchManagerForNetworks.h"
#include "Corvix/core/Logger.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace corvix {

// A handler that decodes `Request` and hands it to `serve`, which returns the
// reply bytes or none to reply later through the LaterReply. A request that
// does not decode is answered with `undecodableCode`.
template <class Request>
NetworkRequestChannel::RouteHandler decodingRoute(
    long undecodableCode,
    std::function<std::optional<platform::Data>(NetworkRequestChannel&, const Request&,
                                                const NetworkRequestChannel::LaterReply&)>
        serve) {
    return [undecodableCode, serve = std::move(serve)](
               NetworkRequestChannel& channel, const platform::Data& message, const std::string& requestID,
               const NetworkRequestChannel::LaterReply& later) -> std::optional<platform::Data> {
        LogFunc("");
        const auto request = Request::decode(message);
        if (!request) return errorReply(requestID, undecodableCode);
        return serve(channel, *request, later);
    };
}

// As decodingRoute, for a request that needs the channel's search session.
template <class Request>
NetworkRequestChannel::RouteHandler sessionRoute(
    long undecodableCode,
    std::function<std::optional<platform::Data>(SearchManagerForNetworks&, NetworkRequestChannel&, const Request&,
                                                const NetworkRequestChannel::LaterReply&)>
        serve) {
    return decodingRoute<Request>(
        undecodableCode, [serve = std::move(serve)](NetworkRequestChannel& channel, const Request& request,
                                                    const NetworkRequestChannel::LaterReply& later)
                             -> std::optional<platform::Data> {
            const auto session = SearchManagerForNetworks::session(channel);
            if (!session) return errorReply(request.ID, NetworkRequestError::sessionTimedOut);
            return serve(*session, channel, request, later);
        });
}

// Registers the routes of pairing, authorisation and search sessions
// (PleasePresentKeyForUser, RedeemPairingKeyRequest, ChallengeRequest,
// AuthorizeRequest, the three search starts, PollForResultsRequest,
// StopRequest), served by PairingAuthority::shared() and the sessions.
void installPairingAndSessionRoutes(NetworkRequestChannel::RouteMap& routes);

// The delegate of an accepted channel: when the channel closes, on a later
// turn of the main queue, its nonce and pairing state are forgotten, its
// session ends, and then `closed` hears of it (the networking drops the
// channel there). The queued work holds the channel until it has run.
class ServerConnectionObserver : public NetworkRequestChannelDelegate {
public:
    ServerConnectionObserver(const std::shared_ptr<NetworkRequestChannel>& channel,
                             std::function<void(const std::shared_ptr<NetworkRequestChannel>&)> closed = nullptr);

    void stateChanged(QVSessionState state) override;
    void fileDownloadProgress(const std::shared_ptr<platform::net::TransferProgress>&) override {}
    void fileDownloadComplete(const std::optional<Error>&, const std::optional<std::string>&) override {}

private:
    std::weak_ptr<NetworkRequestChannel> channel_;
    std::function<void(const std::shared_ptr<NetworkRequestChannel>&)> closed_;
};

}  // namespace corvix
