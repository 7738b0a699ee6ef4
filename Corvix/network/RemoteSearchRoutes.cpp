/*
 * Fills the route table for pairing, authorisation and search sessions, and cleans up when a
 * device's connection ends. Three adapter templates turn a member function into a RouteHandler:
 * one calls the shared PairingAuthority, the other two the session of the channel, and of these
 * one may hand its answer over later. ServerConnectionObserver waits for the not-connected state
 * and then, on the main queue, tells the authority, ends the session and calls the `closed`
 * callback, in that order.
 */
#include "Corvix/network/RemoteSearchRoutes.h"

#include "Corvix/network/PairingAuthority.h"
#include "platform/foundation/OperationQueue.h"

namespace corvix {

namespace {

using LaterReply = NetworkRequestChannel::LaterReply;

// A route served by PairingAuthority::shared() at once.
template <class Request>
NetworkRequestChannel::RouteHandler pairingRoute(long undecodableCode,
                                                 platform::Data (PairingAuthority::*serve)(NetworkRequestChannel&,
                                                                                           const Request&)) {
    return decodingRoute<Request>(undecodableCode,
                                  [serve](NetworkRequestChannel& channel, const Request& request,
                                          const LaterReply&) -> std::optional<platform::Data> {
                                      // shared() is called per request and not when the route is
                                      // installed. The returned bytes always fill the optional, so
                                      // these routes never need LaterReply.
                                      return (PairingAuthority::shared().*serve)(channel, request);
                                  });
}

// A route served by the channel's session at once.
template <class Request>
NetworkRequestChannel::RouteHandler searchRoute(platform::Data (SearchManagerForNetworks::*serve)(const Request&)) {
    return sessionRoute<Request>(NetworkRequestError::argumentPackageUnreadable,
                                 [serve](SearchManagerForNetworks& session, NetworkRequestChannel&,
                                         const Request& request, const LaterReply&) -> std::optional<platform::Data> {
                                     return (session.*serve)(request);
                                 });
}

// For the starts that may list a folder and answer once it is listed.
template <class Request>
NetworkRequestChannel::RouteHandler listingRoute(std::optional<platform::Data> (SearchManagerForNetworks::*serve)(
    const Request&, SearchManagerForNetworks::LaterReplySender)) {
    return sessionRoute<Request>(NetworkRequestError::argumentPackageUnreadable,
                                 [serve](SearchManagerForNetworks& session, NetworkRequestChannel&,
                                         const Request& request, const LaterReply& later) {
                                     // `later` is copied into the callback, since a captured
                                     // reference could dangle once this call has returned and the
                                     // listing may end after that. Bytes returned by `serve`
                                     // answer now; none leaves the answer to the callback.
                                     return (session.*serve)(request, [later](platform::Data reply) { later.send(reply); });
                                 });
}

// A PIN request that does not decode has a code of its own, with no text.
constexpr long kUndecodablePINRequest = 9010;

}  // namespace

void installPairingAndSessionRoutes(NetworkRequestChannel::RouteMap& routes) {
    // The request type is deduced from the method's parameter and not from the route name, so a
    // method set under another type's _ROUTE would still compile; keep both in step.
    routes[RedeemPairingKeyRequest::_ROUTE] =
        pairingRoute(NetworkRequestError::argumentPackageUnreadable, &PairingAuthority::redeem);
    routes[PleasePresentKeyForUser::_ROUTE] = pairingRoute(kUndecodablePINRequest, &PairingAuthority::presentKey);
    routes[ChallengeRequest::_ROUTE] =
        pairingRoute(NetworkRequestError::argumentPackageUnreadable, &PairingAuthority::challenge);
    routes[AuthorizeRequest::_ROUTE] =
        pairingRoute(NetworkRequestError::argumentPackageUnreadable, &PairingAuthority::authorize);
    routes[StartTextSearchRequest::_ROUTE] = searchRoute(&SearchManagerForNetworks::startSearch);
    routes[StartSidebarItemSearchRequest::_ROUTE] =
        listingRoute(&SearchManagerForNetworks::startItemSearchNetworkRequest);
    routes[StartFolderContentSearchRequest::_ROUTE] =
        listingRoute(&SearchManagerForNetworks::startFolderContentSearchNetworkRequest);
    routes[PollForResultsRequest::_ROUTE] = searchRoute(&SearchManagerForNetworks::pollWebRequest);
    routes[StopRequest::_ROUTE] = searchRoute(&SearchManagerForNetworks::stopRequest);
}

// Holds the channel without keeping it alive, which is why stateChanged must lock it first.
// `closed` may be empty.
ServerConnectionObserver::ServerConnectionObserver(
    const std::shared_ptr<NetworkRequestChannel>& channel,
    std::function<void(const std::shared_ptr<NetworkRequestChannel>&)> closed)
    : channel_(channel), closed_(std::move(closed)) {}

void ServerConnectionObserver::stateChanged(QVSessionState state) {
    if (state != QVSessionState::notConnected) return;
    // Once the channel is gone there is nothing left to pass on, so `closed` is not called either.
    auto channel = channel_.lock();
    if (!channel) return;
    // The block owns the channel: dropping the session or the networking's
    // entry may drop every other reference to it (and with it this observer).
    platform::OperationQueue::main().addOperation([channel, closed = closed_] {
        // The block holds a copy of `closed_` and not `this`, because the observer may be
        // destroyed before the block runs or while it does.
        PairingAuthority::shared().channelClosed(*channel);
        SearchManagerForNetworks::endSession(*channel);
        if (closed) closed(channel);
    });
}

}  // namespace corvix
