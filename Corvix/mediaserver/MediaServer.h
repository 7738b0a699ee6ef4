#pragma once
// The media server: owns the HTTP server, the SSDP announcer and the media
// sources, decides when the server runs (the on/off setting and the optional
// daily active hours, on the program's clock), keeps the device's UUID and
// name, and answers every request the HTTP server's own handlers do not: the
// service descriptions, the ContentDirectory SOAP actions and the media files
// by object id.
//
// Every request comes from the local network and is treated as outside input:
// files are found by id in the server's own table, never by a path from the
// request; header values are cleaned before they are logged and their lines
// are rate-limited; no event is ever sent to anybody: a subscription is
// answered 501, or 412 when it is malformed or its callback lies off the
// requester's subnet.

#include "Corvix/mediaserver/HTTPServer.h"
#include "Corvix/mediaserver/MediaServerContainers.h"
#include "Corvix/mediaserver/SSDP.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace corvix::mediaserver {

class MediaSourcesManager;
class XMLUnpacker;

class MediaServerDelegate {
public:
    virtual ~MediaServerDelegate() = default;
    // Main thread: "on", "off", "waitingForTime" and the HTTP server's reports.
    virtual void showStatistics(const HTTPServerStatusStatistics& stats) = 0;
};

class MediaServer final : public HTTPServerDelegate, public std::enable_shared_from_this<MediaServer> {
public:
    using Environment = MediaEnvironment;

    static constexpr const char* kEnabledKey = "MediaServer:enabled";
    static constexpr const char* kActiveBetweenCheckOnKey = "MediaServer:activeBetweenCheckOn";
    static constexpr const char* kActiveBetweenStartKey = "MediaServer:activeBetweenStart";
    static constexpr const char* kActiveBetweenEndKey = "MediaServer:activeBetweenEnd";
    static constexpr const char* kNameKey = "MediaServer:name";
    static constexpr const char* kUUIDKey = "MediaServer:uuid";
    static constexpr const char* kDefaultName = "Quorvel Media Server";
    static constexpr double kActiveCheckInterval = 30.0;

    struct Options {
        HTTPServerOptions http;
        // Where SSDP datagrams go instead of the network (tests outside a
        // private network namespace); none: the network.
        SSDP::Sink ssdpSink;
    };

    // Main thread. Reads or makes the UUID and stores the default name when
    // none is set; nothing runs until startup().
    static std::shared_ptr<MediaServer> make(Options options = {});
    // The program's one server, made on first use. Main thread.
    static const std::shared_ptr<MediaServer>& shared();
    ~MediaServer() override;

    // Main thread. Runs the server when it is enabled and, with active hours
    // on, the time lies in today's window (a window whose end precedes its
    // start runs past midnight); checks again every 30 seconds while active
    // hours are on.
    void startup();
    // Main thread. Stops the media sources' watcher, then the HTTP listener,
    // then says goodbye over SSDP and stops announcing. Nothing when stopped.
    void shutdown();

    bool isRunning() const { return isRunning_; }
    std::string serverName() const;
    const std::string& serverUUID() const { return serverUUID_; }
    void setDelegate(std::weak_ptr<MediaServerDelegate> delegate) { delegate_ = std::move(delegate); }
    MediaSourcesManager& mediaSourcesManager() { return *mediaSourcesManager_; }
    // Where the HTTP listener was last reached; none before it was ever ready. Any thread.
    std::optional<Environment> currentEnvironment() const;
    // The HTTP listener's port; 0 while stopped.
    std::uint16_t port() const { return httpServer_->port(); }

    // The active-hours machinery; `callback` is told true to run, false to stop.
    void checkActiveTimer(const std::function<void(bool)>& callback);
    void checkShouldBeActive(const std::function<void(bool)>& callback);
    // The local minute of the day (0..1439) of the date stored under `key`; none
    // when the key holds no date.
    static std::optional<int> minuteOfDayFromActiveBetweenKey(const std::string& key);
    // Whether the local time `secondOfDay` lies in [start, end) minutes; when
    // end < start the window wraps past midnight; equal bounds give no window.
    static bool isWithinActiveHours(int startMinute, int endMinute, int secondOfDay);

    // HTTPServerDelegate.
    void started() override;
    HTTPResponse request(const QVHTTPMessage& message) override;
    void failure(const std::string& error) override;
    void showStatistics(const HTTPServerStatusStatistics& stats) override;

    HTTPResponse GET(const QVHTTPMessage& message);
    // The SOAP actions: Browse, GetSearchCapabilities, GetSortCapabilities; any
    // other action, and every failure on the way, gets the empty 200.
    HTTPResponse POST(const QVHTTPMessage& message);
    // A SUBSCRIBE or UNSUBSCRIBE: 412 for a renewal or an end (there is no
    // subscription), for an NT other than "upnp:event" and for a Callback that
    // is not one or more "<http://IP[:port]/path>" on the requester's subnet;
    // else 501, since no event is ever sent.
    HTTPResponse SUBSCRIBE(const QVHTTPMessage& message);

    // The BrowseResponse envelope for an object id (empty text before the
    // listener was ever ready).
    std::string processRequest(const std::string& id);
    std::optional<std::string> processSOAPBrowseRequest(const XMLUnpacker& xml);
    // The children of an object id, sorted by title.
    MediaItemList browse(const std::string& id, const Environment& environment);

    static std::string packageMediaItemsAsXML(const MediaItemList& items, const Environment& environment);
    static std::string packageMediaItemsXMLAsSoap(const std::string& xml, std::size_t numberReturned,
                                                  std::size_t totalMatches);
    static QVHTTPMessage getSearchCapabilitiesResponse();
    static QVHTTPMessage getSortCapabilitiesResponse();
    static std::string contentDirectoryDescription();
    static std::string connectionManagerDescription();

    // The id in a "/file/<id>/..." target; none without the closing slash.
    static std::optional<std::string> downloadURLToID(const std::string& url);
    // The file to stream for a target: the id's entry in the table, when it is
    // a regular media file inside a shared folder.
    std::optional<std::string> downloadRequestToPath(const std::string& url);

    // Whether a SUBSCRIBE's Callback header is one or more "<http://IP[:port]/path>"
    // (blanks between them only) whose addresses all lie on the subnet (of one
    // of `interfaces`) that `requester` lies on.
    static bool callbackLiesOnRequesterSubnet(const std::string& callback, const std::string& requester,
                                              const std::vector<NetworkInterface>& interfaces);
    // The text with control characters (and DEL) removed, for the log.
    static std::string loggable(const std::string& text);

private:
    explicit MediaServer(Options options);
    void start();
    void armActiveCheckTimer();
    void tell(HTTPServerStatusStatistics::EventStatusType event);
    static std::string makeOrLoadUUID();

    std::shared_ptr<MediaSourcesManager> mediaSourcesManager_;
    std::unique_ptr<HTTPServer> httpServer_;
    std::shared_ptr<SSDP> ssdp_;
    std::optional<platform::Timers::TimerId> activeCheckTimer_;  // main thread
    std::string serverUUID_;
    mutable std::mutex environmentMutex_;
    std::optional<Environment> currentEnvironment_;
    std::weak_ptr<MediaServerDelegate> delegate_;
    bool isRunning_ = false;  // main thread
};

}  // namespace corvix::mediaserver
