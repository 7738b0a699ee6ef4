/*
 * Announces the media server over SSDP multicast and answers the searches of control points.
 * publish() picks the serving interface, opens an Endpoint and starts the timers that repeat the
 * announcements and watch for address changes. The Endpoint receives and judges datagrams on the
 * networking thread and posts accepted searches to the main queue, where answer() builds the
 * replies; send() hands these back to the networking thread. Socket work is posted there in
 * sequence, so a goodbye queued before a close still goes out. With a sink no socket is opened:
 * messages go to the sink, and datagrams can be fed in through incomingMessage().
 */
#include "Corvix/mediaserver/SSDP.h"

#include "Corvix/core/Logger.h"
#include "Corvix/mediaserver/HTTPMessage.h"
#include "platform/foundation/MainRunLoop.h"
#include "platform/net/NetworkQueue.h"

#include <boost/asio/ip/multicast.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/post.hpp>

#include <netinet/in.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>

namespace corvix::mediaserver {

namespace asio = boost::asio;
using udp = asio::ip::udp;

namespace {

constexpr const char* kServerText = "UPnP/1.0 DLNADOC/1.50 tavistrand/1.0.0";
// Searches are a few hundred bytes; anything near this is no search.
constexpr std::size_t kMaxDatagram = 4096;

// What searches write to the log: a flood writes a few lines, not one each.
LogThrottle& searchLog() {
    static LogThrottle throttle(5, platform::Seconds(10));
    return throttle;
}

struct Maker {
    std::string nt;
    std::string usn;
};

// The pairs of type and unique name under which the server is known. The name is the uuid joined
// to the type by "::", except in the entry for the bare uuid, where both are the same text.
std::vector<Maker> makers(const std::string& uuid) {
    const std::string u = "uuid:" + uuid;
    const std::string device = "urn:schemas-upnp-org:device:MediaServer:1";
    const std::string directory = "urn:schemas-upnp-org:service:ContentDirectory:1";
    const std::string manager = "urn:schemas-upnp-org:service:ConnectionManager:1";
    return {{"upnp:rootdevice", u + "::upnp:rootdevice"},
            {u, u},
            {device, u + "::" + device},
            {directory, u + "::" + directory},
            {manager, u + "::" + manager}};
}

std::vector<SSDPMessage> messages(const std::string& location, const std::string& uuid, const char* fieldName) {
    std::vector<SSDPMessage> result;
    for (auto& maker : makers(uuid)) {
        result.push_back({SSDPMessage::NTSField::alive, std::move(maker.usn), std::move(maker.nt), fieldName, location});
    }
    return result;
}

// The host of "http://host:port".
std::string hostOf(const std::string& url) {
    auto rest = url.substr(url.find("://") == std::string::npos ? 0 : url.find("://") + 3);
    return rest.substr(0, rest.find_first_of(":/"));
}

// The up IPv4 addresses of the computer with their interfaces, in one text.
std::string addressFingerprint() {
    std::vector<std::string> entries;
    for (const auto& interface : NetworkingSupport::allInterfaces()) {
        if (interface.isIP4() && interface.isUpAndRunning()) entries.push_back(interface.ifa_name + "=" + interface.numericHostName);
    }
    // Sorting makes the text independent of the order in which the system lists its interfaces, so
    // a mere reordering does not look like a network change to checkNetwork().
    std::sort(entries.begin(), entries.end());
    std::string out;
    for (const auto& entry : entries) out += entry + ";";
    return out;
}

}  // namespace

std::string SSDPMessage::formattedForAnnounce() const {
    return "NOTIFY * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nLOCATION: " + location +
           "\r\nCache-Control: max-age=" + std::to_string(SSDP::kMaxAge) + "\r\nServer: " + kServerText +
           "\r\nNTS: " + nts() + "\r\nUSN: " + USN + "\r\n" + NTFieldName + ": " + NT + "\r\n\r\n";
}

std::string SSDPMessage::formattedForSearchResult() const {
    return "HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=" + std::to_string(SSDP::kMaxAge) +
           "\r\nEXT:\r\nLOCATION: " + location + "\r\nSERVER: " + kServerText + "\r\nST: " + NT + "\r\nUSN: " + USN +
           "\r\n\r\n";
}

std::vector<SSDPMessage> SSDPMessage::createAnnounceMessages(const std::string& deviceDescriptionLocation,
                                                             const std::string& uuid) {
    return messages(deviceDescriptionLocation, uuid, "NT");
}

std::vector<SSDPMessage> SSDPMessage::createSearchResultMessages(const std::string& deviceDescriptionLocation,
                                                                 const std::string& uuid) {
    return messages(deviceDescriptionLocation, uuid, "ST");
}

// The target is compared exactly, case included. "ssdp:all" yields all five messages, a known type
// or this server's uuid one, and anything else none.
std::vector<SSDPMessage> SSDPMessage::searchReplies(const std::string& target,
                                                    const std::string& deviceDescriptionLocation,
                                                    const std::string& uuid) {
    auto all = createSearchResultMessages(deviceDescriptionLocation, uuid);
    if (target == "ssdp:all") return all;
    std::erase_if(all, [&target](const SSDPMessage& message) { return message.NT != target; });
    return all;
}

std::optional<SSDPSearch> SSDP::readSearch(const std::string& data, const std::string& fromAddress,
                                           const std::optional<NetworkInterface>& serving, const std::string& uuid) {
    // fromAddress holds the raw bytes of a socket address, not text. They are copied into a
    // sockaddr_in so that the port can be read with proper alignment.
    if (data.size() > kMaxDatagram || fromAddress.size() < sizeof(sockaddr_in)) return std::nullopt;
    sockaddr_in sender{};
    std::memcpy(&sender, fromAddress.data(), sizeof sender);
    // A reply cannot be sent to port 0, and only IPv4 senders can pass the subnet check below.
    if (sender.sin_family != AF_INET || sender.sin_port == 0) return std::nullopt;
    const auto host = numericHostNameOfBytes(fromAddress);
    // Only searchers on the serving interface's own subnet are answered.
    if (!host || host->empty() || !serving || !serving->sameSubnet(*host)) return std::nullopt;
    const auto parsed = QVHTTPMessage::parse(data);
    if (parsed.result != QVHTTPMessage::ParseResult::valid && parsed.result != QVHTTPMessage::ParseResult::complete) {
        return std::nullopt;
    }
    const auto& message = *parsed.message;
    // The double quotes belong to the header's value, so a MAN header without them is refused.
    if (message.method() != "M-SEARCH" || message["MAN"] != "\"ssdp:discover\"") return std::nullopt;
    // A search without MX is accepted; when the header is there, it must hold a number of zero or
    // more.
    if (message.hasHeader("MX")) {
        const auto wait = parseDecimal(message["MX"]);
        if (!wait || *wait < 0) return std::nullopt;
    }
    SSDPSearch search{*host, ntohs(sender.sin_port), message["ST"], 0};
    // Only the number of replies matters here, so the location is left empty; answer() builds the
    // real ones later. The count is also the cost charged to the ReplyBudget: 5 for "ssdp:all", 1
    // for "upnp:rootdevice".
    search.replies = SSDPMessage::searchReplies(search.target, "", uuid).size();
    if (search.replies == 0) return std::nullopt;
    return search;
}

// The UDP socket, touched only on the networking thread, where every datagram
// is judged before anything of it reaches the main queue.
struct SSDP::Endpoint : std::enable_shared_from_this<SSDP::Endpoint> {
    Endpoint(asio::io_context& io, std::optional<NetworkInterface> servingInterface, std::string deviceUUID,
             std::shared_ptr<ReplyBudget> replyBudget)
        : socket(io), serving(std::move(servingInterface)), uuid(std::move(deviceUUID)), budget(std::move(replyBudget)) {}
    udp::socket socket;
    // One byte more than the largest datagram accepted, so that an oversized one can be told
    // apart: 4096 received bytes are read, 4097 mean that it was too long.
    std::array<char, kMaxDatagram + 1> buffer{};
    udp::endpoint sender;
    // Weak, because the endpoint lives on in pending networking work after its SSDP is gone. It is
    // only locked on the main queue.
    std::weak_ptr<SSDP> owner;
    // The endpoint's own constant copies, so the networking thread never reads the SSDP members
    // that publish() changes on another thread.
    const std::optional<NetworkInterface> serving;
    const std::string uuid;
    // Shared with the SSDP object, so an endpoint that replaces another does not start with a
    // fresh allowance.
    const std::shared_ptr<ReplyBudget> budget;
    // Searches posted to the main queue and not yet answered there.
    std::shared_ptr<std::atomic<int>> queued = std::make_shared<std::atomic<int>>(0);

    void open() {
        boost::system::error_code error;
        const auto group = asio::ip::make_address_v4(SSDP::kGroupAddress);
        socket.open(udp::v4(), error);
        // Port 1900 is often held by another SSDP service already.
        socket.set_option(udp::socket::reuse_address(true), error);
        // Address reuse has to be set before this bind to have an effect on it.
        socket.bind(udp::endpoint(asio::ip::address_v4::any(), SSDP::kPort), error);
        if (serving) {
            // Naming the local address ties both the group membership and the outgoing multicasts
            // to the serving interface; otherwise the system would choose one by its routes.
            const auto local = asio::ip::make_address_v4(serving->numericHostName, error);
            if (!error) {
                socket.set_option(asio::ip::multicast::join_group(group, local), error);
                socket.set_option(asio::ip::multicast::outbound_interface(local), error);
            }
        }
        if (error) LogFunc("SSDP endpoint: " + error.message());
        receive();
    }

    void receive() {
        socket.async_receive_from(asio::buffer(buffer), sender,
                                  [self = shared_from_this()](boost::system::error_code error, std::size_t count) {
                                      // Closing the socket ends the loop here and releases the
                                      // handler's reference to the endpoint. After other errors it
                                      // goes on receiving, so one failed receive does not silence
                                      // the server.
                                      if (error == asio::error::operation_aborted || !self->socket.is_open()) return;
                                      // A datagram that filled the buffer was cut: it is not read.
                                      if (!error && count <= kMaxDatagram) self->judge(count);
                                      // Called only after judge() is done, because the next
                                      // receive overwrites the same buffer and sender.
                                      self->receive();
                                  });
    }

    void judge(std::size_t count) {
        const std::string from(reinterpret_cast<const char*>(sender.data()), sender.size());
        auto search = SSDP::readSearch(std::string(buffer.data(), count), from, serving, uuid);
        // The budget is charged before anything is posted, so refused searches cost the main queue
        // nothing. With ReplyBudget's default limits, one source gets two "ssdp:all" searches
        // through at once (2 x 5 of 10 tokens) and then has to wait.
        if (!search || !budget->admit(search->host, static_cast<double>(search->replies), platform::Clock::now())) {
            return;
        }
        // fetch_add returns the count before this search, so exactly kMaxQueuedSearches can wait
        // at a time; one refused takes its own increment back.
        if (queued->fetch_add(1) >= SSDP::kMaxQueuedSearches) {
            --*queued;
            return;
        }
        platform::MainRunLoop::shared().post([owner = owner, queued = queued, search = std::move(*search)] {
            // Counted down before the owner is looked up, so the slot is freed even when the SSDP
            // object is gone. The counter is shared for the same reason: it may outlive the
            // endpoint.
            --*queued;
            if (auto ssdp = owner.lock()) ssdp->answer(search);
        });
    }

    // Runs on the networking thread through SSDP::send(). The host must be a numeric address, as
    // no name is looked up, and a message that arrives after the socket was closed is dropped
    // without a log line.
    void sendTo(const std::string& bytes, const std::string& host, std::uint16_t port) {
        boost::system::error_code error;
        const auto address = asio::ip::make_address(host, error);
        if (!error && socket.is_open()) socket.send_to(asio::buffer(bytes), udp::endpoint(address, port), 0, error);
        if (error) LogThrottledFunc(searchLog(), "UDP send error: " + error.message());
    }
};

// The object has to be owned by a shared_ptr from the start, since publish() and armTimer() take
// weak references to it.
std::shared_ptr<SSDP> SSDP::make(Sink sink) { return std::shared_ptr<SSDP>(new SSDP(std::move(sink))); }

SSDP::~SSDP() {
    if (announceTimer_) platform::Timers::shared().cancel(*announceTimer_);
    if (networkCheckTimer_) platform::Timers::shared().cancel(*networkCheckTimer_);
    // The socket may only be touched on the networking thread, so closing it is posted there; the
    // task's own reference keeps the endpoint alive until then.
    if (network_) {
        platform::net::NetworkQueue::shared().post([network = network_] {
            boost::system::error_code ignored;
            network->socket.close(ignored);
        });
    }
}

std::optional<std::string> SSDP::deviceDescriptionLocation() const {
    if (!localURL_) return std::nullopt;
    return *localURL_ + "/DeviceDescription.xml";
}

void SSDP::publish(const std::string& uuid, const std::string& localURL) {
    // Control points keep what the announcements of the old address told them
    // for the whole max-age: a move says goodbye there first, through the old
    // endpoint (queued before it closes).
    const bool moved = listening_ && localURL_ && localUUID_ && *localURL_ != localURL;
    if (moved) byebye();
    // One pass finds the interface that carries the new address and whether the old address still
    // exists. If none carries the new one, interface_ stays empty and readSearch() refuses each
    // search, though announcements are still sent.
    interface_.reset();
    const std::string host = hostOf(localURL);
    const std::string oldHost = moved ? hostOf(*localURL_) : std::string();
    bool oldStillHere = false;
    for (const auto& candidate : NetworkingSupport::allInterfaces()) {
        if (!candidate.isIP4()) continue;
        if (candidate.numericHostName == oldHost) oldStillHere = true;
        if (!interface_ && candidate.numericHostName == host) interface_ = candidate;
    }
    if (!sink_) {
        // The earlier endpoint closes before the new one binds.
        auto& queue = platform::net::NetworkQueue::shared();
        if (network_) {
            queue.post([old = network_] {
                boost::system::error_code ignored;
                old->socket.close(ignored);
            });
        }
        network_ = std::make_shared<Endpoint>(queue.context(), interface_, uuid, budget_);
        // Set before open() is posted, because judge() copies it on the networking thread as soon
        // as datagrams arrive.
        network_->owner = weak_from_this();
        queue.post([network = network_] { network->open(); });
        // An address that is gone can send nothing: the goodbye goes out from
        // the new one as well, before its own announcement.
        if (moved && !oldStillHere) byebye();
    }
    // The goodbyes above still describe the old address, so these members may change only after
    // them; announce() below then uses the new one.
    localUUID_ = uuid;
    localURL_ = localURL;
    listening_ = true;
    // Taken afresh here so that the next checkNetwork() does not report the change this call has
    // just dealt with.
    addressesSeen_ = addressFingerprint();
    // The timers re-arm themselves, so publishing again leaves running ones alone instead of
    // starting a second chain.
    if (!announceTimer_) armTimer(&SSDP::announceTimer_, kAnnounceInterval, &SSDP::announce);
    if (!networkCheckTimer_) armTimer(&SSDP::networkCheckTimer_, kNetworkCheckInterval, &SSDP::checkNetwork);
    announce();
}

// Makes a repeating timer out of single shots: each firing moves to the main queue, arms the next
// and runs the action. The slot is a pointer to a member, so both timers share this code. The weak
// reference keeps a pending timer from prolonging the object's life.
void SSDP::armTimer(std::optional<platform::Timers::TimerId> SSDP::*slot, double interval, void (SSDP::*action)()) {
    this->*slot = platform::Timers::shared().scheduleAfter(
        platform::Seconds(interval), [weak = weak_from_this(), slot, interval, action] {
            platform::MainRunLoop::shared().post([weak, slot, interval, action] {
                auto self = weak.lock();
                // A timer stop() cancelled may still have fired: its slot is empty then.
                if (!self || !((*self).*slot)) return;
                // Re-arming comes before the action: if the action leads to stop(), that cancels
                // the new timer and empties the slot. The other way round, the timer would be
                // armed again after the stop.
                self->armTimer(slot, interval, action);
                ((*self).*action)();
            });
        });
}

void SSDP::checkNetwork() {
    if (!listening_) return;
    auto seen = addressFingerprint();
    if (seen == addressesSeen_) return;
    // Stored before anyone is told, so each change is acted on once, even if the callback does not
    // publish again.
    addressesSeen_ = std::move(seen);
    LogFunc("SSDP: the network changed, announcing again");
    if (networkChanged_) {
        networkChanged_();
    } else {
        announce();
    }
}

void SSDP::announce() {
    const auto location = deviceDescriptionLocation();
    if (!location || !localUUID_) return;
    for (const auto& message : SSDPMessage::createAnnounceMessages(*location, *localUUID_)) {
        send(message.formattedForAnnounce(), kGroupAddress, kPort);
    }
}

void SSDP::byebye() {
    const auto location = deviceDescriptionLocation();
    if (!location || !localUUID_) return;
    // A copy of each message, since its NTS is changed; the rest must equal the announcement so
    // that control points can match the two.
    for (auto message : SSDPMessage::createAnnounceMessages(*location, *localUUID_)) {
        message.NTS = SSDPMessage::NTSField::byebye;
        send(message.formattedForAnnounce(), kGroupAddress, kPort);
    }
}

// Sends no goodbye itself: a caller that wants one calls byebye() first, while the endpoint still
// exists. The URL and uuid are kept, but with listening_ false a later publish() does not count as
// a move.
void SSDP::stop() {
    listening_ = false;
    for (auto* timer : {&announceTimer_, &networkCheckTimer_}) {
        if (*timer) platform::Timers::shared().cancel(**timer);
        // The empty slot tells a firing already posted to the main queue that it was cancelled.
        timer->reset();
    }
    if (network_) {
        // After what was sent before it, the goodbye included.
        platform::net::NetworkQueue::shared().post([network = network_] {
            boost::system::error_code ignored;
            network->socket.close(ignored);
        });
        network_.reset();
    }
}

// The bytes and host are copied into the task, which also holds the endpoint, so neither stop()
// nor a new publish() can pull them away before it runs. Without a sink or an endpoint the message
// is dropped.
void SSDP::send(const std::string& bytes, const std::string& host, std::uint16_t port) {
    if (sink_) {
        sink_(host, port, bytes);
        return;
    }
    if (!network_) return;
    platform::net::NetworkQueue::shared().post(
        [network = network_, bytes, host, port] { network->sendTo(bytes, host, port); });
}

// Applies the same checks and budget as Endpoint::judge(), but answers directly on the calling
// thread without the queue.
void SSDP::incomingMessage(const std::string& data, const std::string& fromAddress) {
    if (!listening_ || !localUUID_) return;
    const auto search = readSearch(data, fromAddress, interface_, *localUUID_);
    if (!search || !budget_->admit(search->host, static_cast<double>(search->replies), platform::Clock::now())) return;
    answer(*search);
}

void SSDP::answer(const SSDPSearch& search) {
    // The search waited on the main queue, and stop() may have run since it was judged.
    if (!listening_) return;
    const auto location = deviceDescriptionLocation();
    if (!location || !localUUID_) return;
    // The target is the peer's text: it reaches the log without control characters.
    LogThrottledFunc(searchLog(), "SSDP search from " + search.host + ":" + std::to_string(search.port) + " for " +
                     loggableText(search.target));
    for (const auto& reply : SSDPMessage::searchReplies(search.target, *location, *localUUID_)) {
        send(reply.formattedForSearchResult(), search.host, search.port);
    }
    // Besides the direct replies, a search also triggers a multicast announcement, at most one per
    // kSearchAnnounceInterval however many searches arrive. The first search always triggers one,
    // as no earlier time is stored.
    const auto now = platform::Clock::now();
    if (lastSearchAnnounce_ && platform::Seconds(now - *lastSearchAnnounce_).count() < kSearchAnnounceInterval) return;
    lastSearchAnnounce_ = now;
    announce();
}

}  // namespace corvix::mediaserver
