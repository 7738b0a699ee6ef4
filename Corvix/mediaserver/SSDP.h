#pragma once
// Makes the media server discoverable: one root device of type MediaServer:1
// with ContentDirectory:1 and ConnectionManager:1, announced by NOTIFY on the
// SSDP group at start, every 300 seconds (a sixth of the advertised lifetime)
// and whenever the computer's addresses change, answering M-SEARCH for every
// target the device has as UPnP 1.0 pairs ST and USN, and saying goodbye when
// the server stops.
//
// The socket lives on the networking thread, where each datagram is read and
// judged: only well-formed searches for one of the device's targets, from a
// searcher on the serving interface's subnet, within the reply budget (per
// source and in all), go on to the main queue, and only a few may wait there.
// So the device answers a flood with a few replies a second and cannot be used
// to flood others; what a search writes to the log is bounded as well.

#include "Corvix/mediaserver/NetworkInterfaces.h"
#include "Corvix/mediaserver/PeerLimits.h"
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
    // The replies a search target draws: all five for "ssdp:all", the one
    // whose ST is the target otherwise, none for a target not the device's.
    static std::vector<SSDPMessage> searchReplies(const std::string& target, const std::string& deviceDescriptionLocation,
                                                  const std::string& uuid);
};

// A search worth answering: who asked, where the replies go, and for what.
struct SSDPSearch {
    std::string host;
    std::uint16_t port = 0;
    std::string target;
    std::size_t replies = 0;  // how many the target draws
};

class SSDP : public std::enable_shared_from_this<SSDP> {
public:
    static constexpr const char* kGroupAddress = "239.255.255.250";
    static constexpr std::uint16_t kPort = 1900;
    static constexpr double kAnnounceInterval = 300.0;
    // The lifetime every announcement and reply advertises (CACHE-CONTROL max-age).
    static constexpr int kMaxAge = 1800;
    // At most one announcement triggered by searches in this many seconds.
    static constexpr double kSearchAnnounceInterval = 10.0;
    // How often the computer's addresses are compared with the last ones seen.
    static constexpr double kNetworkCheckInterval = 5.0;
    // Searches judged on the networking thread that may wait for the main queue.
    static constexpr int kMaxQueuedSearches = 8;

    // Where datagrams go instead of a socket (host text, port, bytes): for
    // tests of the answers, which must not reach the host's network.
    using Sink = std::function<void(const std::string& host, std::uint16_t port, const std::string& bytes)>;

    static std::shared_ptr<SSDP> make(Sink sink = nullptr);
    ~SSDP();

    // Main thread. Opens a fresh endpoint on the interface whose address is the
    // URL's host (bound to port 1900, joined to the group there), stores the
    // UUID and the base URL ("http://host:port"), arms the 300-second
    // announcement once, and announces at once. Published before under another
    // URL, it says goodbye for that one first.
    void publish(const std::string& uuid, const std::string& localURL);
    // Main thread. Multicasts the five messages with "ssdp:byebye".
    void byebye();
    // Main thread. Stops announcing and closes the endpoint: a server that has
    // said goodbye answers no more searches.
    void stop();

    // Main thread: one received datagram and its sender's socket address bytes,
    // judged and answered at once (the networking thread judges its own).
    void incomingMessage(const std::string& data, const std::string& fromAddress);

    // Any thread. The search a datagram holds, when it is one to answer: an
    // M-SEARCH with MAN "ssdp:discover", an MX that is a number when present,
    // one of the device's targets, from an IPv4 sender (port not 0) on the
    // serving interface's subnet.
    static std::optional<SSDPSearch> readSearch(const std::string& data, const std::string& fromAddress,
                                                const std::optional<NetworkInterface>& serving, const std::string& uuid);

    // Main thread. Called, instead of a plain announcement, when the
    // computer's addresses changed (the owner publishes again with its new URL).
    void setNetworkChangeHandler(std::function<void()> handler) { networkChanged_ = std::move(handler); }

    // The serving interface found by the last publish; none when the URL's host
    // is no address of this computer.
    std::optional<NetworkInterface> servingInterface() const { return interface_; }

    struct Endpoint;

private:
    explicit SSDP(Sink sink) : sink_(std::move(sink)) {}
    void announce();
    void answer(const SSDPSearch& search);
    void send(const std::string& bytes, const std::string& host, std::uint16_t port);
    std::optional<std::string> deviceDescriptionLocation() const;
    // Arms the one-shot timer kept in `slot` to run `action` on the main queue
    // after `interval` seconds and to arm itself again, until the slot is emptied.
    void armTimer(std::optional<platform::Timers::TimerId> SSDP::*slot, double interval, void (SSDP::*action)());
    void checkNetwork();

    Sink sink_;
    std::shared_ptr<Endpoint> network_;
    std::optional<std::string> localUUID_;
    std::optional<std::string> localURL_;
    std::optional<NetworkInterface> interface_;
    std::optional<platform::Timers::TimerId> announceTimer_;
    std::optional<platform::Timers::TimerId> networkCheckTimer_;
    std::string addressesSeen_;  // what checkNetwork() compares
    std::function<void()> networkChanged_;
    std::optional<platform::MonotonicTime> lastSearchAnnounce_;
    // Shared with the networking thread, which takes from it before queueing.
    std::shared_ptr<ReplyBudget> budget_ = std::make_shared<ReplyBudget>();
    bool listening_ = false;  // between publish() and stop()
};

}  // namespace corvix::mediaserver
