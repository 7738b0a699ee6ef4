#include "Corvix/mediaserver/SSDP.h"

#include "Corvix/mediaserver/HTTPMessage.h"
#include "platform/foundation/MainRunLoop.h"
#include "platform/net/NetworkQueue.h"

#include <boost/asio/ip/multicast.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/post.hpp>

#include <netinet/in.h>

#include <array>
#include <cstdio>
#include <cstring>

namespace corvix::mediaserver {

namespace asio = boost::asio;
using udp = asio::ip::udp;

namespace {

constexpr const char* kServerText = "UPnP/1.0 DLNADOC/1.50 tavistrand/1.0.0";
constexpr std::size_t kMaxDatagram = HTTPRequestLimits::kMaxContentSize;

struct Maker {
    std::string nt;
    std::string usn;
};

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

}  // namespace

std::string SSDPMessage::formattedForAnnounce() const {
    return "NOTIFY * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nLOCATION: " + location +
           "\r\nCache-Control: max-age=600\r\nServer: " + kServerText + "\r\nNTS: " + nts() + "\r\nUSN: " + USN +
           "\r\n" + NTFieldName + ": " + NT + "\r\n\r\n";
}

std::string SSDPMessage::formattedForSearchResult() const {
    return "HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=600\r\nEXT:\r\nLOCATION: " + location + "\r\nSERVER: " +
           kServerText + "\r\nST: " + NT + "\r\nUSN: " + USN + "\r\n\r\n";
}

std::vector<SSDPMessage> SSDPMessage::createAnnounceMessages(const std::string& deviceDescriptionLocation,
                                                             const std::string& uuid) {
    return messages(deviceDescriptionLocation, uuid, "NT");
}

std::vector<SSDPMessage> SSDPMessage::createSearchResultMessages(const std::string& deviceDescriptionLocation,
                                                                 const std::string& uuid) {
    return messages(deviceDescriptionLocation, uuid, "ST");
}

// The UDP socket, touched only on the networking thread.
struct SSDP::Endpoint : std::enable_shared_from_this<SSDP::Endpoint> {
    explicit Endpoint(asio::io_context& io) : socket(io) {}
    udp::socket socket;
    std::array<char, kMaxDatagram + 1> buffer{};
    udp::endpoint sender;
    std::weak_ptr<SSDP> owner;

    void open(const std::string& interfaceAddress) {
        boost::system::error_code error;
        const auto group = asio::ip::make_address_v4(SSDP::kGroupAddress);
        const auto local = asio::ip::make_address_v4(interfaceAddress, error);
        socket.open(udp::v4(), error);
        // Port 1900 is often held by another SSDP service already.
        socket.set_option(udp::socket::reuse_address(true), error);
        socket.bind(udp::endpoint(asio::ip::address_v4::any(), SSDP::kPort), error);
        if (!local.is_unspecified()) {
            socket.set_option(asio::ip::multicast::join_group(group, local), error);
            socket.set_option(asio::ip::multicast::outbound_interface(local), error);
        }
        if (error) std::fprintf(stdout, "SSDP endpoint: %s\n", error.message().c_str());
        receive();
    }

    void receive() {
        socket.async_receive_from(asio::buffer(buffer), sender,
                                  [self = shared_from_this()](boost::system::error_code error, std::size_t count) {
                                      if (error == asio::error::operation_aborted || !self->socket.is_open()) return;
                                      // A datagram that filled the buffer was cut: it is not read.
                                      if (!error && count <= kMaxDatagram) {
                                          std::string data(self->buffer.data(), count);
                                          std::string from(reinterpret_cast<const char*>(self->sender.data()),
                                                           self->sender.size());
                                          platform::MainRunLoop::shared().post(
                                              [owner = self->owner, data = std::move(data), from = std::move(from)] {
                                                  if (auto ssdp = owner.lock()) ssdp->incomingMessage(data, from);
                                              });
                                      }
                                      self->receive();
                                  });
    }

    void sendTo(const std::string& bytes, const std::string& host, std::uint16_t port) {
        boost::system::error_code error;
        const auto address = asio::ip::make_address(host, error);
        if (!error && socket.is_open()) socket.send_to(asio::buffer(bytes), udp::endpoint(address, port), 0, error);
        if (error) std::fprintf(stdout, "UDP send error: %s\n", error.message().c_str());
    }
};

std::shared_ptr<SSDP> SSDP::make(Sink sink) { return std::shared_ptr<SSDP>(new SSDP(std::move(sink))); }

SSDP::~SSDP() {
    if (announceTimer_) platform::Timers::shared().cancel(*announceTimer_);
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
    interface_.reset();
    const std::string host = hostOf(localURL);
    for (const auto& candidate : NetworkingSupport::allInterfaces()) {
        if (candidate.isIP4() && candidate.numericHostName == host) {
            interface_ = candidate;
            break;
        }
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
        network_ = std::make_shared<Endpoint>(queue.context());
        network_->owner = weak_from_this();
        queue.post([network = network_, address = interface_ ? interface_->numericHostName : std::string()] {
            network->open(address);
        });
    }
    localUUID_ = uuid;
    localURL_ = localURL;
    listening_ = true;
    if (!announceTimer_) armAnnounceTimer();
    announce();
}

void SSDP::armAnnounceTimer() {
    announceTimer_ = platform::Timers::shared().scheduleAfter(
        platform::Seconds(kAnnounceInterval), [weak = weak_from_this()] {
            platform::MainRunLoop::shared().post([weak] {
                auto self = weak.lock();
                if (!self || !self->announceTimer_) return;
                self->armAnnounceTimer();
                self->announce();
            });
        });
}

void SSDP::announce() {
    std::fprintf(stdout, "announce.\n");
    const auto location = deviceDescriptionLocation();
    if (!location || !localUUID_) return;
    for (const auto& message : SSDPMessage::createAnnounceMessages(*location, *localUUID_)) {
        send(message.formattedForAnnounce(), kGroupAddress, kPort);
    }
}

void SSDP::byebye() {
    const auto location = deviceDescriptionLocation();
    if (!location || !localUUID_) return;
    for (auto message : SSDPMessage::createAnnounceMessages(*location, *localUUID_)) {
        message.NTS = SSDPMessage::NTSField::byebye;
        send(message.formattedForAnnounce(), kGroupAddress, kPort);
    }
}

void SSDP::stop() {
    listening_ = false;
    if (announceTimer_) platform::Timers::shared().cancel(*announceTimer_);
    announceTimer_.reset();
    if (network_) {
        // After what was sent before it, the goodbye included.
        platform::net::NetworkQueue::shared().post([network = network_] {
            boost::system::error_code ignored;
            network->socket.close(ignored);
        });
        network_.reset();
    }
}

void SSDP::send(const std::string& bytes, const std::string& host, std::uint16_t port) {
    if (sink_) {
        sink_(host, port, bytes);
        return;
    }
    if (!network_) return;
    platform::net::NetworkQueue::shared().post(
        [network = network_, bytes, host, port] { network->sendTo(bytes, host, port); });
}

void SSDP::incomingMessage(const std::string& data, const std::string& fromAddress) {
    if (!listening_) return;
    const auto parsed = QVHTTPMessage::parse(data);
    if (parsed.result != QVHTTPMessage::ParseResult::valid) return;
    const auto& message = *parsed.message;
    if (message.method() != "M-SEARCH") return;
    const auto target = message["ST"];
    if (target != "upnp:rootdevice" && target != "ssdp:all") return;
    const auto location = deviceDescriptionLocation();
    if (!location || !localUUID_) return;
    if (fromAddress.size() < 16) return;
    sockaddr_in sender{};
    std::memcpy(&sender, fromAddress.data(), sizeof sender);
    if (sender.sin_family != AF_INET) return;
    const std::uint16_t port = ntohs(sender.sin_port);
    const auto host = numericHostNameOfBytes(fromAddress);
    if (!host || host->empty() || port == 0) return;
    // Only searchers on the serving interface's own subnet are answered.
    if (!interface_ || !interface_->sameSubnet(*host)) return;
    std::fprintf(stdout, "UDP Search request From: %s %u\n", host->c_str(), static_cast<unsigned>(port));
    for (const auto& reply : SSDPMessage::createSearchResultMessages(*location, *localUUID_)) {
        send(reply.formattedForSearchResult(), *host, port);
    }
    const auto now = platform::Clock::now();
    if (lastSearchAnnounce_ && platform::Seconds(now - *lastSearchAnnounce_).count() < kSearchAnnounceInterval) return;
    lastSearchAnnounce_ = now;
    announce();
}

}  // namespace corvix::mediaserver
