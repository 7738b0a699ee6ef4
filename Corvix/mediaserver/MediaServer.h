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
#include <variant>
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

    // The most objects one Browse answers with, whatever it asks for: a larger
    // container is read page by page, as every control point can.
    static constexpr std::size_t kMaxBrowseCount = 500;

    HTTPResponse GET(const QVHTTPMessage& message);
    // The SOAP actions of both services, each answered with its out-arguments;
    // an action neither service declares gets fault 401, bad arguments 402.
    HTTPResponse POST(const QVHTTPMessage& message);
    // A SUBSCRIBE or UNSUBSCRIBE: 412 for a renewal or an end (there is no
    // subscription), for an NT other than "upnp:event" and for a Callback that
    // is not one or more "<http://IP[:port]/path>" on the requester's subnet;
    // else 501, since no event is ever sent.
    HTTPResponse SUBSCRIBE(const QVHTTPMessage& message);

    // An action's answer: the reply envelope, or a UPnP error code for its fault.
    using ActionResult = std::variant<std::string, int>;
    // Browse: 402 for a missing ObjectID, Filter or SortCriteria, a BrowseFlag
    // that is neither of the two, or a StartingIndex or RequestedCount that is
    // no ui4; 709 for a sort by anything but the sort capabilities; 701 for an
    // object that does not exist (any more); 501 before the listener was ever
    // ready. BrowseMetadata answers the object itself; BrowseDirectChildren the
    // page from StartingIndex of at most RequestedCount (0: all) and at most
    // kMaxBrowseCount children, TotalMatches counting them all.
    ActionResult processSOAPBrowseRequest(const XMLUnpacker& xml);
    // The children of an object id, one window of them; none for an id that
    // names nothing. An item's id lists the item itself.
    std::optional<Listing> browse(const std::string& id, const Environment& environment, const ListingWindow& window);
    // The object an id names, with its parent container's id ("-1" for the root).
    std::optional<MediaItemCanBeXML> metadata(const std::string& id, const Environment& environment);

    // The DIDL-Lite document of items in the order given.
    static std::string didlDocument(const MediaItemList& items, const Environment& environment);
    // The BrowseResponse of all the items, sorted by title.
    static std::string packageMediaItemsAsXML(const MediaItemList& items, const Environment& environment);
    static std::string packageMediaItemsXMLAsSoap(const std::string& xml, std::size_t numberReturned,
                                                  std::size_t totalMatches, std::uint32_t updateID = 1);
    // A SOAP fault (HTTP 500) whose UPnPError carries the code and its description.
    static QVHTTPMessage soapFault(int code);
    static QVHTTPMessage getSearchCapabilitiesResponse();
    static QVHTTPMessage getSortCapabilitiesResponse();
    static std::string contentDirectoryDescription();
    static std::string connectionManagerDescription();

    // The id in a "/file/<id>/..." target; none without the closing slash.
    static std::optional<std::string> downloadURLToID(const std::string& url);
    // The file to stream for a target: the id's entry in the table, when it is
    // a regular media file inside a shared folder, opened below the shared
    // folder it lies in (or, for a link, the one its target lies in); none when
    // it cannot be opened there.
    std::optional<HTTPFileResponse> downloadRequestToFile(const std::string& url);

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
    // The id of the container a file or folder is listed in: "0" for a shared
    // folder, the id of the folder holding it otherwise; none outside the shares.
    std::optional<std::string> containerIDOf(const platform::URL& url);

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
