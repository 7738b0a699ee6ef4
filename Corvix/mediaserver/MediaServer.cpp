#include "Corvix/mediaserver/MediaServer.h"

#include "Corvix/core/Logger.h"
#include "Corvix/mediaserver/DeviceDescriptions.h"
#include "Corvix/mediaserver/MediaSources.h"
#include "Corvix/mediaserver/PeerLimits.h"
#include "platform/foundation/MainRunLoop.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/UUID.h"
#include "platform/foundation/UserDefaults.h"

#include <arpa/inet.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace corvix::mediaserver {

using Event = HTTPServerStatusStatistics::EventStatusType;

namespace {

HTTPDataResponse emptyOK() { return {HTTPServer::emptyOK()}; }

// The local time of day of a wall time, in seconds.
int localSecondOfDay(platform::WallTime time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    return local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
}

// The IPv4 host of a delivery URL of exactly the form "http://IP[:port]/path":
// a dotted-quad address, an optional decimal port from 1 to 65535, and a path of
// visible ASCII. Anything else (user information, a host name, a bracket, a
// missing path) is no URL to send events to.
std::optional<std::string> ip4HostOfCallbackURL(std::string_view url) {
    constexpr std::string_view scheme = "http://";
    if (url.substr(0, scheme.size()) != scheme) return std::nullopt;
    url.remove_prefix(scheme.size());
    const auto slash = url.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    std::string_view authority = url.substr(0, slash);
    const std::string_view path = url.substr(slash);
    for (char c : path) {
        if (c <= ' ' || c >= 0x7f || c == '<' || c == '>') return std::nullopt;
    }
    if (const auto colon = authority.find(':'); colon != std::string_view::npos) {
        const std::string_view port = authority.substr(colon + 1);
        if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string_view::npos) {
            return std::nullopt;
        }
        const auto number = parseDecimal(port);
        if (!number || *number < 1 || *number > 65535) return std::nullopt;
        authority = authority.substr(0, colon);
    }
    if (authority.empty() || authority.find_first_not_of("0123456789.") != std::string_view::npos) return std::nullopt;
    const std::string host(authority);
    in_addr parsed{};
    if (::inet_pton(AF_INET, host.c_str(), &parsed) != 1) return std::nullopt;
    return host;
}

}  // namespace

std::shared_ptr<MediaServer> MediaServer::make(Options options) {
    std::shared_ptr<MediaServer> server(new MediaServer(std::move(options)));
    server->httpServer_->setDelegate(server->weak_from_this());
    // A new address is a new URL: publish again with it, which announces it.
    server->ssdp_->setNetworkChangeHandler([weak = server->weak_from_this()] {
        if (auto self = weak.lock(); self && self->isRunning_) self->started();
    });
    return server;
}

const std::shared_ptr<MediaServer>& MediaServer::shared() {
    // Never destroyed: its threads and timers must not end after the program's
    // other singletons at exit; shutdown() is what ends the service.
    static const auto* server = new std::shared_ptr<MediaServer>(make());
    return *server;
}

MediaServer::MediaServer(Options options)
    : mediaSourcesManager_(MediaSourcesManager::make()),
      httpServer_(std::make_unique<HTTPServer>(std::move(options.http))),
      ssdp_(SSDP::make(std::move(options.ssdpSink))),
      serverUUID_(makeOrLoadUUID()) {
    auto& defaults = platform::UserDefaults::standard();
    const auto name = defaults.stringForKey(kNameKey);
    if (!name || name->empty()) defaults.set(kNameKey, std::string(kDefaultName));

    // The handlers may use `this`: the HTTP server that runs them is the first
    // thing the destructor ends.
    httpServer_->addHandler(HTTPMethod::get, "/DeviceDescription.xml", [this](const QVHTTPMessage&) -> HTTPResponse {
        const auto bytes = DeviceDescriptions::toHTTPResponse(DeviceDescriptions::toString(serverName(), serverUUID_));
        if (!bytes) return emptyOK();
        return HTTPDataResponse{*bytes};
    });
    for (const int size : {48, 120}) {
        httpServer_->addHandler(HTTPMethod::get, DeviceDescriptions::iconPath(size),
                                [size](const QVHTTPMessage&) -> HTTPResponse {
                                    auto png = DeviceDescriptions::iconPNG(size);
                                    if (!png) return emptyOK();
                                    QVHTTPMessage reply(200, {}, std::move(*png), "", "");
                                    reply.contentType = "image/png";
                                    return HTTPDataResponse{*reply.data()};
                                });
    }
    httpServer_->addHandler(HTTPMethod::soapAction,
                            "\"urn:schemas-upnp-org:service:ConnectionManager:1#GetProtocolInfo\"",
                            [](const QVHTTPMessage&) -> HTTPResponse {
                                const auto bytes = DeviceDescriptions::protocolInfo().data();
                                if (!bytes) return emptyOK();
                                return HTTPDataResponse{*bytes};
                            });
}

MediaServer::~MediaServer() {
    if (activeCheckTimer_) platform::Timers::shared().cancel(*activeCheckTimer_);
    if (isRunning_) {
        mediaSourcesManager_->stop();
        httpServer_->stop();
        ssdp_->byebye();
        ssdp_->stop();
    }
    httpServer_.reset();
}

std::string MediaServer::makeOrLoadUUID() {
    auto& defaults = platform::UserDefaults::standard();
    if (const auto stored = defaults.stringForKey(kUUIDKey); stored && !stored->empty()) return *stored;
    const std::string made = platform::UUID().uuidString();
    defaults.set(kUUIDKey, made);
    return made;
}

std::string MediaServer::serverName() const {
    const auto name = platform::UserDefaults::standard().stringForKey(kNameKey);
    return name && !name->empty() ? *name : std::string(kDefaultName);
}

std::optional<MediaServer::Environment> MediaServer::currentEnvironment() const {
    std::lock_guard lock(environmentMutex_);
    return currentEnvironment_;
}

void MediaServer::tell(Event event) {
    if (auto target = delegate_.lock()) {
        HTTPServerStatusStatistics stats;
        stats.lastEvent = event;
        stats.lastTransactionAt = platform::Clock::current()->wallNow();
        target->showStatistics(stats);
    }
}

void MediaServer::startup() {
    auto& defaults = platform::UserDefaults::standard();
    if (!defaults.boolForKey(kEnabledKey)) {
        shutdown();
        return;
    }
    if (!defaults.boolForKey(kActiveBetweenCheckOnKey)) {
        start();
        return;
    }
    checkShouldBeActive([this](bool run) { run ? start() : shutdown(); });
    armActiveCheckTimer();
}

void MediaServer::armActiveCheckTimer() {
    // One chain of checks at a time: a second startup() replaces the pending one.
    if (activeCheckTimer_) platform::Timers::shared().cancel(*activeCheckTimer_);
    activeCheckTimer_ = platform::Timers::shared().scheduleAfter(
        platform::Seconds(kActiveCheckInterval), [weak = weak_from_this()] {
            platform::MainRunLoop::shared().post([weak] {
                auto self = weak.lock();
                if (!self) return;
                self->activeCheckTimer_.reset();
                const auto decide = [raw = self.get()](bool run) { run ? raw->start() : raw->shutdown(); };
                self->checkShouldBeActive(decide);
                self->checkActiveTimer(decide);
            });
        });
}

void MediaServer::checkActiveTimer(const std::function<void(bool)>& callback) {
    auto& defaults = platform::UserDefaults::standard();
    if (!defaults.boolForKey(kEnabledKey)) {
        callback(false);
        return;
    }
    if (!defaults.boolForKey(kActiveBetweenCheckOnKey)) {
        callback(true);
        return;
    }
    checkShouldBeActive(callback);
    armActiveCheckTimer();
}

void MediaServer::checkShouldBeActive(const std::function<void(bool)>& callback) {
    auto& defaults = platform::UserDefaults::standard();
    if (!defaults.boolForKey(kEnabledKey) || !defaults.boolForKey(kActiveBetweenCheckOnKey)) return;
    const auto startMinute = minuteOfDayFromActiveBetweenKey(kActiveBetweenStartKey);
    const auto endMinute = minuteOfDayFromActiveBetweenKey(kActiveBetweenEndKey);
    if (!startMinute || !endMinute) return;
    const int now = localSecondOfDay(platform::Clock::current()->wallNow());
    if (isWithinActiveHours(*startMinute, *endMinute, now)) {
        callback(true);
        return;
    }
    callback(false);
    tell(Event::waitingForTime);
}

std::optional<int> MediaServer::minuteOfDayFromActiveBetweenKey(const std::string& key) {
    const auto date = platform::UserDefaults::standard().dateForKey(key);
    if (!date) return std::nullopt;
    const double unix = std::floor(date->timeIntervalSince1970());
    if (!std::isfinite(unix)) return std::nullopt;
    const auto wall = std::chrono::system_clock::from_time_t(static_cast<std::time_t>(unix));
    return localSecondOfDay(wall) / 60;
}

bool MediaServer::isWithinActiveHours(int startMinute, int endMinute, int secondOfDay) {
    const int start = startMinute * 60;
    const int end = endMinute * 60;
    if (start < end) return start <= secondOfDay && secondOfDay < end;
    if (end < start) return secondOfDay >= start || secondOfDay < end;  // past midnight
    return false;
}

void MediaServer::start() {
    if (isRunning_) return;
    isRunning_ = true;
    std::puts("MediaServer On");
    tell(Event::on);
    mediaSourcesManager_->start();
    // The HTTP server's delegate was set when the server was made: connections
    // of an earlier run may still read it.
    httpServer_->start();
}

void MediaServer::shutdown() {
    if (!isRunning_) return;
    isRunning_ = false;
    std::puts("MediaServer Off");
    tell(Event::off);
    mediaSourcesManager_->stop();
    httpServer_->stop();
    // The goodbye goes out once nothing answers any more, before the announcer stops.
    ssdp_->byebye();
    ssdp_->stop();
}

void MediaServer::started() {
    const auto url = httpServer_->urlNumericHost();
    if (!url) return;
    const auto parsed = platform::URL::fromString(*url);
    if (parsed && !parsed->host().empty() && parsed->port()) {
        std::lock_guard lock(environmentMutex_);
        currentEnvironment_ = Environment{parsed->host(), *parsed->port()};
    }
    ssdp_->publish(serverUUID_, *url);
}

void MediaServer::failure(const std::string&) {}

void MediaServer::showStatistics(const HTTPServerStatusStatistics& stats) {
    if (auto target = delegate_.lock()) target->showStatistics(stats);
}

std::string MediaServer::loggable(const std::string& text) { return loggableText(text); }

HTTPResponse MediaServer::request(const QVHTTPMessage& message) {
    // Every part of the line but the fixed words comes from the peer: a line
    // break in it would forge log lines of its own.
    LogThrottledFunc(peerRequestLog(), "SOAPACTION: " + loggable(message["SOAPACTION"]) + " " + loggable(message.method()) +
                                           " URL:" + loggable(message.url()) + " " + loggable(message["User-Agent"]));
    const std::string& method = message.method();
    // A HEAD is answered as its GET; the HTTP server sends the header block alone.
    if (method == "GET" || method == "HEAD") return GET(message);
    if (method == "POST") return POST(message);
    if (method == "SUBSCRIBE" || method == "UNSUBSCRIBE") return SUBSCRIBE(message);
    LogThrottledFunc(peerRequestLog(), "Unhandled METHOD");
    // Answered and closed, so that no connection is left waiting.
    return HTTPDataResponse{*QVHTTPMessage(405, {{"Allow", "GET, HEAD, POST, SUBSCRIBE"}}, std::string(), "", "").data()};
}

HTTPResponse MediaServer::GET(const QVHTTPMessage& message) {
    const std::string& target = message.url();
    if (target.rfind("/file/", 0) == 0) {
        if (auto file = downloadRequestToFile(target)) return std::move(*file);
        // A player holding the URL of a file that is gone, or of no file, must
        // hear so: the id does not name anything else instead.
        return HTTPDataResponse{*QVHTTPMessage(404, {}, std::string(), "", "").data()};
    }
    std::optional<std::string> bytes;
    if (target == "/ContentDirectory/" + serverUUID_ + "/scpd.xml") {
        bytes = DeviceDescriptions::toHTTPResponse(contentDirectoryDescription());
    } else if (target == "/ConnectionManager/" + serverUUID_ + "/scpd.xml") {
        bytes = DeviceDescriptions::toHTTPResponse(connectionManagerDescription());
    }
    if (!bytes) return emptyOK();
    return HTTPDataResponse{*bytes};
}

HTTPResponse MediaServer::SUBSCRIBE(const QVHTTPMessage& message) {
    const auto status = [](std::int64_t code) {
        return HTTPResponse{HTTPDataResponse{*QVHTTPMessage(code, {}, std::string(), "", "").data()}};
    };
    // No subscription is ever made, so there is none to renew or end.
    if (message.hasHeader("SID") || message.method() == "UNSUBSCRIBE") return status(412);
    if (message["NT"] != "upnp:event" ||
        !callbackLiesOnRequesterSubnet(message["Callback"], message.remoteAddress(),
                                       NetworkingSupport::allInterfaces())) {
        return status(412);
    }
    // A well-formed subscription: events are not sent (the server would open
    // connections to addresses its peers name), and a 200 would promise them.
    return status(501);
}

bool MediaServer::callbackLiesOnRequesterSubnet(const std::string& callback, const std::string& requester,
                                                const std::vector<NetworkInterface>& interfaces) {
    // One or more "<URL>", blanks between them and nothing else.
    constexpr std::size_t kMaxCallbacks = 8;
    std::vector<std::string> hosts;
    std::string_view rest = callback;
    while (true) {
        const auto start = rest.find_first_not_of(" \t");
        if (start == std::string_view::npos) break;
        if (rest[start] != '<') return false;
        const auto close = rest.find('>', start);
        if (close == std::string_view::npos || hosts.size() == kMaxCallbacks) return false;
        const auto host = ip4HostOfCallbackURL(rest.substr(start + 1, close - start - 1));
        if (!host) return false;
        hosts.push_back(*host);
        rest.remove_prefix(close + 1);
    }
    if (hosts.empty()) return false;
    for (const auto& interface : interfaces) {
        if (!interface.isIP4() || !interface.sameSubnet(requester)) continue;
        bool all = true;
        for (const auto& host : hosts) all = all && interface.sameSubnet(host);
        if (all) return true;
    }
    return false;
}

std::optional<std::string> MediaServer::downloadURLToID(const std::string& url) {
    const auto marker = url.find("/file/");
    if (marker == std::string::npos) return std::nullopt;
    const std::string rest = url.substr(marker + 6);
    const auto slash = rest.find('/');
    if (slash == std::string::npos) return std::nullopt;
    return rest.substr(0, slash);
}

std::optional<HTTPFileResponse> MediaServer::downloadRequestToFile(const std::string& url) {
    const auto id = downloadURLToID(url);
    if (!id) return std::nullopt;
    const auto file = mediaSourcesManager_->idToURL(*id);
    if (!file) return std::nullopt;
    const auto folders = mediaSourcesManager_->folders();
    // Folder ids are in the same table; only a media file inside a share is sent.
    const auto served = servedFile(*file, folders);
    if (!served) return std::nullopt;
    const std::string path = file->path();
    // The checks above looked at a path, which may change before it is opened:
    // what is sent is opened below a shared folder, and cannot be outside one.
    for (const auto& folder : folders) {
        const auto relative = platform::pathBelow(folder.path(), path);
        if (!relative) continue;
        if (auto opened = HTTPFileResponse::openBelow(folder.path(), *relative)) return HTTPFileResponse{path, opened->file};
        if (errno != EXDEV && errno != ELOOP) return std::nullopt;
        break;
    }
    // A link written as an absolute path, or one to another shared folder,
    // leads out of the folder it lies in: its target is opened below the
    // shared folder that holds it.
    const auto relative = platform::pathBelow(served->shareRoot, served->target);
    if (!relative) return std::nullopt;
    if (auto opened = HTTPFileResponse::openBelow(served->shareRoot, *relative)) return HTTPFileResponse{path, opened->file};
    return std::nullopt;
}

}  // namespace corvix::mediaserver
