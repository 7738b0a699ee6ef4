/*
 * Carries requests and replies both ways over one connection. Incoming bytes reach
 * connectionDidReceive(), which tries them as a reply first, for handleReply() to match with a
 * waiting handler, and then as a request for its route's handler. That handler answers at once or
 * later through a LaterReply, whose shared State lets one reply at most go out. Files being sent
 * stay in transfers_ until their completion has run on the main queue. A channel must be owned by
 * a shared_ptr, as its callbacks take shared or weak pointers to it.
 */
#include "Corvix/network/NetworkRequestChannel.h"

#include "Corvix/core/GuruMeditation.h"
#include "Corvix/core/Logger.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/UUID.h"

#include <filesystem>
#include <mutex>

namespace corvix {

namespace {

std::mutex& alertMutex() {
    static std::mutex mutex;
    return mutex;
}

NetworkRequestChannel::ErrorAlert& errorAlert() {
    static NetworkRequestChannel::ErrorAlert alert;
    return alert;
}

void showErrorAlert(const std::string& title, const Error& error) {
    // The alert is copied under the lock and called outside it, so that it may itself call
    // setErrorAlert() without a deadlock.
    NetworkRequestChannel::ErrorAlert alert;
    {
        std::lock_guard lock(alertMutex());
        alert = errorAlert();
    }
    if (alert) {
        alert(title, error);
    } else {
        GuruMeditation::showErrorAlert(error);
    }
}

Error errorFrom(const platform::net::TransportError& error) {
    return Error(error.domain, error.code, error.description);
}

}  // namespace

// Shared by all copies of one LaterReply; its destruction means that nobody is left who could
// answer.
struct NetworkRequestChannel::LaterReply::State {
    State(std::shared_ptr<NetworkRequestChannel> owner, std::string id)
        : channel(std::move(owner)), requestID(std::move(id)) {}
    // Sends the internal error only if the handler returned without a reply and none was sent
    // since. The channel is still held here, because members are destroyed after this body.
    ~State() {
        if (armed.load() && !replied.exchange(true)) {
            channel->sendReply(NetworkRequestError{requestID, NetworkRequestError::internalError}.encoded());
        }
    }
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    std::shared_ptr<NetworkRequestChannel> channel;
    std::string requestID;
    std::atomic<bool> replied{false};
    std::atomic<bool> armed{false};  // the handler promised a later reply
};

bool NetworkRequestChannel::LaterReply::send(const platform::Data& reply) const {
    // exchange() sets the flag and tells its former value in one step, so of two threads that
    // answer together one sends and the other gets false. A handle without a state, such as a
    // default-made one, also gives false.
    if (!state_ || state_->replied.exchange(true)) return false;
    state_->channel->sendReply(reply);
    return true;
}

const std::string& NetworkRequestChannel::LaterReply::requestID() const {
    // The result is a reference, so a handle without a state needs a string that outlives the
    // call.
    static const std::string none;
    return state_ ? state_->requestID : none;
}

NetworkRequestChannel::RouteMap& NetworkRequestChannel::routeMaps() {
    static RouteMap routes;
    return routes;
}

std::unordered_set<std::string>& NetworkRequestChannel::pairingRoutes() {
    // These strings are compared exactly with the "ROUTE" of a request, case included.
    static std::unordered_set<std::string> routes = {"PleasePresentKeyForUser", "RedeemPairingKeyRequest"};
    return routes;
}

void NetworkRequestChannel::setErrorAlert(ErrorAlert alert) {
    std::lock_guard lock(alertMutex());
    errorAlert() = std::move(alert);
}

NetworkRequestChannel::NetworkRequestChannel(QVPeerID peer, std::shared_ptr<platform::net::QVConnection> connection)
    : remotePeer_(std::move(peer)), session_(std::move(connection)) {}

NetworkRequestChannel::~NetworkRequestChannel() = default;

std::shared_ptr<NetworkRequestChannel> NetworkRequestChannel::accepted(
    std::shared_ptr<platform::net::QVConnection> connection) {
    // Each accepted connection gets a fresh identifier, so a device that connects twice appears as
    // two peers. The description is read before the connection is moved from on the next line.
    QVPeerID peer(platform::UUID().uuidString(), connection->endpointDescription());
    std::shared_ptr<NetworkRequestChannel> channel(new NetworkRequestChannel(std::move(peer), std::move(connection)));
    // The delegate is set before the start so that no early state change or message is missed. The
    // constructor could not do it, as no shared_ptr owns the channel yet.
    channel->session_->setDelegate(channel);
    channel->session_->start();
    return channel;
}

std::shared_ptr<NetworkRequestChannel> NetworkRequestChannel::discovered(
    QVPeerID peer, std::shared_ptr<platform::net::QVConnection> connection) {
    std::shared_ptr<NetworkRequestChannel> channel(new NetworkRequestChannel(std::move(peer), std::move(connection)));
    channel->session_->setDelegate(channel);
    return channel;
}

void NetworkRequestChannel::connect() { session_->start(); }

void NetworkRequestChannel::disconnect() { session_->disconnect(); }

// May run on any thread through LaterReply, so it must not touch the members that belong to the
// main thread; session_ is a const pointer.
void NetworkRequestChannel::sendReply(const platform::Data& reply) { session_->send(reply); }

std::string NetworkRequestChannel::send(const std::string& route, const std::string& bodyJSON, ReplyHandler handler) {
    platform::Json body = platform::Json::object();
    try {
        auto parsed = platform::parseJson(bodyJSON);
        // JSON that parses but is no object, such as an array, is dropped like an unreadable body.
        if (parsed.is_object()) body = std::move(parsed);
    } catch (const platform::Json::exception&) {
        // An unreadable body sends the envelope alone.
    }
    // The counter sets apart the requests of one channel: the first ID ends in -1, the next in -2.
    // "ROUTE" and "ID" are written after the caller's keys and replace any of the same name.
    std::string id = platform::UUID().uuidString() + "-" + std::to_string(nextRequestNumber_++);
    body["ROUTE"] = route;
    body["ID"] = id;
    // In the list before the request leaves, so that no reply can come first.
    currentRequests_.push_back({id, std::move(handler)});
    // With the replace handler, bytes that are not valid UTF-8 become replacement characters; the
    // default would throw.
    session_->send(platform::dataFromString(body.dump(-1, ' ', false, platform::Json::error_handler_t::replace)));
    return id;
}

void NetworkRequestChannel::sendFile(const std::string& path) {
    // The result can be dropped here, since the delegate also hears of a file that could not be
    // opened.
    sendFile(path, std::filesystem::path(path).filename().string());
}

bool NetworkRequestChannel::sendFile(const std::string& path, const std::string& name) {
    std::weak_ptr<NetworkRequestChannel> weak = weak_from_this();
    // The completion must know which progress to remove, but sendResource() returns it only after
    // taking the completion. This slot is filled afterwards and read by the queued block; it stays
    // null when the file could not be opened, and then nothing is erased.
    auto progressSlot = std::make_shared<std::shared_ptr<platform::net::TransferProgress>>();
    auto progress = session_->sendResource(
        path, name, [weak, path, progressSlot](const std::optional<platform::net::TransportError>& error) {
            // Runs on the main thread, or at once from inside sendResource when the
            // file cannot be opened.
            auto finish = [weak, path, progressSlot, error] {
                // A transfer does not keep its channel alive; when the channel has gone, nobody is
                // told.
                auto self = weak.lock();
                if (!self) return;
                std::erase(self->transfers_, *progressSlot);
                if (self->delegate) {
                    std::optional<Error> failure;
                    if (error) failure = errorFrom(*error);
                    self->delegate->fileDownloadComplete(failure, path);
                }
            };
            platform::DispatchQueue::main().async(finish);
        });
    if (!progress) return false;
    *progressSlot = progress;
    transfers_.push_back(progress);
    return true;
}

void NetworkRequestChannel::cancelFileTransfers() {
    // Completions erase from transfers_ in a block queued on the main queue, not from inside
    // cancel(), so the vector does not change under this loop.
    for (const auto& progress : transfers_) progress->cancel();
    session_->cancelOutgoingResources();
}

void NetworkRequestChannel::connectionDidChange(platform::net::QVConnection&, QVSessionState state) {
    sessionState_ = state;
    LogFunc("");
    switch (state) {
        case QVSessionState::notConnected:
            LogFunc("NetworkRequestChannel notConnected.");
            break;
        case QVSessionState::connecting:
            LogFunc("NetworkRequestChannel connecting.");
            break;
        case QVSessionState::connected:
            LogFunc("NetworkRequestChannel connected.");
            break;
    }
    // The block keeps the channel until it has run, so that an observer that
    // drops its last other reference does not leave it dangling.
    platform::OperationQueue::main().addOperation([self = shared_from_this()] {
        // The state is read when the block runs, not when it was queued: if connecting and
        // connected both arrive before the first block, the delegate hears connected twice.
        if (self->delegate) self->delegate->stateChanged(self->sessionState_);
    });
}

void NetworkRequestChannel::connectionDidReceive(platform::net::QVConnection&, const platform::Data& message) {
    // Replies are tried first, and whatever decodes as one never reaches the routes, even when no
    // request waits for it.
    if (const auto reply = NetworkRequestResponseHeader::decode(message)) {
        handleReply(*reply, message);
        return;
    }
    const auto header = NetworkRequestHeader::decode(message);
    if (!header) return;
    const auto& routes = routeMaps();
    const auto route = routes.find(header->ROUTE);
    // An unknown route ends here, before the key is looked at, so a pairing connection gets no
    // answer to it either.
    if (route == routes.end()) return;
    // The pairing key is shared by every device that has not paired yet: it
    // opens pairing and nothing else.
    if (session_->keyRole() == platform::net::KeyRole::pairing && pairingRoutes().count(header->ROUTE) == 0) {
        sendReply(NetworkRequestError{header->ID, NetworkRequestError::invalidAuthorisationKey}.encoded());
        return;
    }
    LaterReply later;
    later.state_ = std::make_shared<LaterReply::State>(shared_from_this(), header->ID);
    // The handler may pass copies of `later` to other threads. The local one keeps the state alive
    // until this method returns, so the state cannot be destroyed before it is armed below.
    auto reply = route->second(*this, message, header->ID, later);
    if (reply) {
        // Goes through the same flag as a later reply: if the handler both sent one and returned
        // one, the returned one is dropped.
        later.send(*reply);
    } else {
        later.state_->armed = true;
    }
}

void NetworkRequestChannel::handleReply(const NetworkRequestResponseHeader& header, const platform::Data& message) {
    const auto first = std::find_if(currentRequests_.begin(), currentRequests_.end(),
                                    [&](const InFlightRequests& request) { return request.ID == header.REPLYING_TO_ID; });
    if (first == currentRequests_.end()) return;
    // The handler is taken out and its entry erased before the call, because a handler may call
    // send(), which can reallocate the vector. A second reply with the same ID then finds nothing
    // and is ignored.
    ReplyHandler handler = std::move(first->handler);
    std::erase_if(currentRequests_, [&](const InFlightRequests& request) { return request.ID == header.REPLYING_TO_ID; });
    if (header.errorCode == 0) {
        if (handler) handler(message, std::nullopt);
        return;
    }
    const NetworkRequestError error{header.REPLYING_TO_ID, header.errorCode};
    // These two codes are ordinary outcomes of pairing and authorising, so they raise no alert;
    // the handler gets them like any other error.
    if (header.errorCode != NetworkRequestError::invalidAuthorisationKey &&
        header.errorCode != NetworkRequestError::tooManyIncorrectCodes) {
        const Error shown = error.nsError();
        platform::OperationQueue::main().addOperation([shown] { showErrorAlert("Network Error", shown); });
    }
    if (handler) handler(std::nullopt, error.nsError());
}

void NetworkRequestChannel::connectionDidStartReceivingResource(
    platform::net::QVConnection&, const std::string&, const std::shared_ptr<platform::net::TransferProgress>& progress) {
    // Incoming transfers are only passed on to the delegate; transfers_ holds the files sent.
    if (delegate) delegate->fileDownloadProgress(progress);
}

void NetworkRequestChannel::connectionDidFinishReceivingResource(
    platform::net::QVConnection&, const std::string&, const std::optional<std::string>& path,
    const std::optional<platform::net::TransportError>& error) {
    if (!delegate) return;
    std::optional<Error> failure;
    if (error) failure = errorFrom(*error);
    delegate->fileDownloadComplete(failure, path);
}

}  // namespace corvix
