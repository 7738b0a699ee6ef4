#pragma once
// Makes the media server discoverable: one root device of type MediaServer:1
// with ContentDirectory:1 and ConnectionManager:1, announced by NOTIFY on the
// SSDP group now and every 300 seconds, answering M-SEARCH for all devices or
// root devices, and saying goodbye when the server stops.
//
// The socket lives on the networking thread; datagrams are handed to the main
// queue, where they are read and answered. Only searchers on the serving
// interface's subnet are answered, and the announcement a search triggers is
// rate-limited, so the device cannot be used to flood others.

#include "Corvix/mediaserver/NetworkInterfaces.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Timers.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvix::mediaserver {

struct SSDPMessage {
    enum class NTSField { alive, byebye };
    NTSField NTS = NTSField::alive;
    std::string USN;
    std::string NT;
    std::string NTFieldName = "NT";
    std::string location;

    std::string nts() const { return NTS == NTSField::alive ? "ssdp:alive" : "ssdp:byebye"; }
    std::string formattedForAnnounce() const;
    std::string formattedForSearchResult() const;

    // The five messages of the device, in order: root device, UUID, device
    // type, the two services.
    static std::vector<SSDPMessage> createAnnounceMessages(const std::string& deviceDescriptionLocation,
                                                           const std::string& uuid);
    static std::vector<SSDPMessage> createSearchResultMessages(const std::string& deviceDescriptionLocation,
                                                               const std::string& uuid);
};

class SSDP : public std::enable_shared_from_this<SSDP> {
public:
    static constexpr const char* kGroupAddress = "239.255.255.250";
    static constexpr std::uint16_t kPort = 1900;
    static constexpr double kAnnounceInterval = 300.0;
    // At most one announcement triggered by searches in this many seconds.
    static constexpr double kSearchAnnounceInterval = 10.0;

    // Where datagrams go instead of a socket (host text, port, bytes): for
    // tests of the answers, which must not reach the host's network.
    using Sink = std::function<void(const std::string& host, std::uint16_t port, const std::string& bytes)>;

    static std::shared_ptr<SSDP> make(Sink sink = nullptr);
    ~SSDP();

    // Main thread. Opens a fresh endpoint on the interface whose address is the
    // URL's host (bound to port 1900, joined to the group there), stores the
    // UUID and the base URL ("http://host:port"), arms the 300-second
    // announcement once, and announces at once.
    void publish(const std::string& uuid, const std::string& localURL);
    // Main thread. Multicasts the five messages with "ssdp:byebye".
    void byebye();
    // Main thread. Stops announcing and closes the endpoint: a server that has
    // said goodbye answers no more searches.
    void stop();

    // Main thread: one received datagram and its sender's socket address bytes.
    void incomingMessage(const std::string& data, const std::string& fromAddress);

    // The serving interface found by the last publish; none when the URL's host
    // is no address of this computer.
    std::optional<NetworkInterface> servingInterface() const { return interface_; }

    struct Endpoint;

private:
    explicit SSDP(Sink sink) : sink_(std::move(sink)) {}
    void announce();
    void send(const std::string& bytes, const std::string& host, std::uint16_t port);
    std::optional<std::string> deviceDescriptionLocation() const;
    void armAnnounceTimer();

    Sink sink_;
    std::shared_ptr<Endpoint> network_;
    std::optional<std::string> localUUID_;
    std::optional<std::string> localURL_;
    std::optional<NetworkInterface> interface_;
    std::optional<platform::Timers::TimerId> announceTimer_;
    std::optional<platform::MonotonicTime> lastSearchAnnounce_;
    bool listening_ = false;  // between publish() and stop()
};

}  // namespace corvix::mediaserver
