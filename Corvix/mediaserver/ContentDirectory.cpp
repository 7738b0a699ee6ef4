// The control side of the media server's two UPnP services: the SOAP actions
// of ContentDirectory:1 (Browse and the two capability queries), the DIDL-Lite
// listing Browse answers with, and the service descriptions of ContentDirectory
// and ConnectionManager.

#include "Corvix/mediaserver/DeviceDescriptions.h"
#include "Corvix/mediaserver/MediaServer.h"
#include "Corvix/mediaserver/MediaSources.h"
#include "Corvix/mediaserver/XMLUnpacker.h"

#include <sys/stat.h>

#include <cstdio>
#include <string_view>

namespace corvix::mediaserver {
namespace {

constexpr const char* kXMLContentType = "text/xml; charset=\"utf-8\"";
constexpr std::string_view kContentDirectoryAction = "\"urn:schemas-upnp-org:service:ContentDirectory:1#";
constexpr std::string_view kConnectionManagerAction = "\"urn:schemas-upnp-org:service:ConnectionManager:1#";

constexpr const char* kEnvelopeStart =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<s:Envelope s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\" "
    "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\">\n"
    "<s:Body>\n";
constexpr const char* kEnvelopeEnd = "</s:Body>\n</s:Envelope>";

HTTPDataResponse emptyOK() { return {HTTPServer::emptyOK()}; }

QVHTTPMessage xmlReply(std::string body) {
    QVHTTPMessage message(200, {}, std::move(body), "", "");
    message.contentType = kXMLContentType;
    return message;
}

HTTPResponse sent(const QVHTTPMessage& message) {
    const auto bytes = message.data();
    if (!bytes) return emptyOK();
    return HTTPDataResponse{*bytes};
}

// An action reply: the envelope around one response element of a service.
QVHTTPMessage actionReply(std::string_view service, std::string_view action, std::string_view arguments) {
    std::string body = kEnvelopeStart;
    body += "<u:" + std::string(action) + "Response xmlns:u=\"urn:schemas-upnp-org:service:" + std::string(service) +
            "\">\n";
    body += arguments;
    body += "</u:" + std::string(action) + "Response>\n";
    body += kEnvelopeEnd;
    return xmlReply(std::move(body));
}

// A service description: the actions with their arguments and the state
// variables, one element per line, two blanks per level.
struct Argument {
    const char* name;
    const char* direction;
    const char* relatedStateVariable;
};
struct Action {
    const char* name;
    std::vector<Argument> arguments;
};
struct StateVariable {
    const char* name;
    bool sendEvents;
    const char* dataType;
    std::vector<const char*> allowedValues;
};

std::string scpdDocument(const std::vector<Action>& actions, const std::vector<StateVariable>& variables) {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    const auto line = [&out](int level, const std::string& text) {
        out += '\n';
        out.append(static_cast<std::size_t>(level) * 2, ' ');
        out += text;
    };
    const auto leaf = [&line](int level, const std::string& name, const std::string& value) {
        line(level, "<" + name + ">" + value + "</" + name + ">");
    };
    line(0, "<scpd xmlns=\"urn:schemas-upnp-org:service-1-0\">");
    line(1, "<specVersion>");
    leaf(2, "major", "1");
    leaf(2, "minor", "0");
    line(1, "</specVersion>");
    line(1, "<actionList>");
    for (const auto& action : actions) {
        line(2, "<action>");
        leaf(3, "name", action.name);
        line(3, "<argumentList>");
        for (const auto& argument : action.arguments) {
            line(4, "<argument>");
            leaf(5, "name", argument.name);
            leaf(5, "direction", argument.direction);
            leaf(5, "relatedStateVariable", argument.relatedStateVariable);
            line(4, "</argument>");
        }
        line(3, "</argumentList>");
        line(2, "</action>");
    }
    line(1, "</actionList>");
    line(1, "<serviceStateTable>");
    for (const auto& variable : variables) {
        line(2, std::string("<stateVariable sendEvents=\"") + (variable.sendEvents ? "yes" : "no") + "\">");
        leaf(3, "name", variable.name);
        leaf(3, "dataType", variable.dataType);
        if (!variable.allowedValues.empty()) {
            line(3, "<allowedValueList>");
            for (const char* value : variable.allowedValues) leaf(4, "allowedValue", value);
            line(3, "</allowedValueList>");
        }
        line(2, "</stateVariable>");
    }
    line(1, "</serviceStateTable>");
    line(0, "</scpd>");
    return out;
}

bool isDirectory(const platform::URL& url) {
    struct stat status {};
    return ::stat(url.path().c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Whether a folder is a shared folder or lies inside one (canonical paths, whole components).
bool isSharedOrInsideShare(const platform::URL& folder, const std::vector<platform::URL>& shares) {
    const auto canonical = folder.resolvingSymlinksInPath().path();
    for (const auto& share : shares) {
        const auto root = share.resolvingSymlinksInPath().path();
        if (canonical == root || canonical.rfind(root == "/" ? root : root + "/", 0) == 0) return true;
    }
    return false;
}

}  // namespace

HTTPResponse MediaServer::POST(const QVHTTPMessage& message) {
    const std::string action = message["SOAPACTION"];
    const auto is = [&action](std::string_view service, std::string_view name) {
        return action.size() == service.size() + name.size() + 1 && action.compare(0, service.size(), service) == 0 &&
               action.compare(service.size(), name.size(), name) == 0 && action.back() == '"';
    };
    if (is(kContentDirectoryAction, "GetSearchCapabilities")) return sent(getSearchCapabilitiesResponse());
    if (is(kContentDirectoryAction, "GetSortCapabilities")) return sent(getSortCapabilitiesResponse());
    if (is(kContentDirectoryAction, "Browse")) {
        const auto xml = unpackXMLBody(message);
        if (!xml) return emptyOK();
        auto reply = processSOAPBrowseRequest(*xml);
        if (!reply) return emptyOK();
        return sent(xmlReply(std::move(*reply)));
    }
    if (is(kConnectionManagerAction, "GetCurrentConnectionIDs")) {
        return sent(actionReply("ConnectionManager:1", "GetCurrentConnectionIDs", "<ConnectionIDs>0</ConnectionIDs>\n"));
    }
    if (is(kConnectionManagerAction, "GetCurrentConnectionInfo")) {
        return sent(actionReply("ConnectionManager:1", "GetCurrentConnectionInfo",
                                "<RcsID>-1</RcsID>\n<AVTransportID>-1</AVTransportID>\n<ProtocolInfo></ProtocolInfo>\n"
                                "<PeerConnectionManager></PeerConnectionManager>\n"
                                "<PeerConnectionID>-1</PeerConnectionID>\n<Direction>Output</Direction>\n"
                                "<Status>OK</Status>\n"));
    }
    std::puts("Unhandled POST");
    return emptyOK();
}

std::optional<std::string> MediaServer::processSOAPBrowseRequest(const XMLUnpacker& xml) {
    const auto& elements = xml.elements;
    const auto objectID = elements.find("ObjectID");
    if (objectID == elements.end() || !elements.contains("Filter") || !elements.contains("SortCriteria")) {
        return std::nullopt;
    }
    // Paging is not offered, but a count that is no number is a bad request.
    if (const auto count = elements.find("RequestedCount"); count != elements.end() && !parseDecimal(count->second)) {
        return std::nullopt;
    }
    return processRequest(objectID->second);
}

std::string MediaServer::processRequest(const std::string& id) {
    const auto environment = currentEnvironment();
    if (!environment) return {};
    const auto items = browse(id, *environment);
    std::printf("MediaServer.processRequest response number of items: %zu\n", items.size());
    return packageMediaItemsAsXML(items, *environment);
}

MediaItemList MediaServer::browse(const std::string& id, const Environment& environment) {
    auto& sources = *mediaSourcesManager_;
    if (id == "0") {
        MediaItemList items = sources.defaultRootItems();
        for (auto& folder : sources.folderItems()) items.push_back(std::move(folder));
        return items;
    }
    if (auto catalogue = sources.processDefaultItem(id, environment)) return std::move(*catalogue);
    const auto url = sources.idToURL(id);
    if (!url) return {};
    const auto shares = sources.folders();
    if (isDirectory(*url)) {
        if (!isSharedOrInsideShare(*url, shares)) return {};
        return urlsToContainers(useableItemsInDirectory(*url, shares), id, sources, environment);
    }
    if (!isServableFile(*url, shares)) return {};
    return urlsToContainers({*url}, "dummy", sources, environment);
}

std::string MediaServer::packageMediaItemsAsXML(const MediaItemList& items, const Environment& environment) {
    MediaItemList sorted = items;
    sortByTitle(sorted);
    std::string document =
        "<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\"\n"
        "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"\n"
        "xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\"\n"
        "xmlns:dlna=\"urn:schemas-dlna-org:metadata-1-0/\">";
    for (const auto& item : sorted) document += toXML(item, environment);
    document += "</DIDL-Lite>";
    return packageMediaItemsXMLAsSoap(document, sorted.size(), sorted.size());
}

std::string MediaServer::packageMediaItemsXMLAsSoap(const std::string& xml, std::size_t numberReturned,
                                                    std::size_t totalMatches) {
    std::string out = kEnvelopeStart;
    out += "<u:BrowseResponse xmlns:u=\"urn:schemas-upnp-org:service:ContentDirectory:1\">\n";
    // The listing travels as the text of one element: escaped once more, whole.
    out += "<Result>" + DeviceDescriptions::xmlEscaped(xml) + "</Result>\n";
    out += "<NumberReturned>" + std::to_string(numberReturned) + "</NumberReturned>\n";
    out += "<TotalMatches>" + std::to_string(totalMatches) + "</TotalMatches>\n";
    out += "<UpdateID>1</UpdateID>\n";
    out += "</u:BrowseResponse>\n";
    out += kEnvelopeEnd;
    return out;
}

QVHTTPMessage MediaServer::getSearchCapabilitiesResponse() {
    return actionReply("ContentDirectory:1", "GetSearchCapabilities", "<SearchCaps>dc:title</SearchCaps>\n");
}

QVHTTPMessage MediaServer::getSortCapabilitiesResponse() {
    return actionReply("ContentDirectory:1", "GetSortCapabilities", "<SortCaps>dc:title</SortCaps>\n");
}

std::string MediaServer::contentDirectoryDescription() {
    static const std::string document = scpdDocument(
        {
            {"Browse",
             {{"ObjectID", "in", "A_ARG_TYPE_ObjectID"},
              {"BrowseFlag", "in", "A_ARG_TYPE_BrowseFlag"},
              {"Filter", "in", "A_ARG_TYPE_Filter"},
              {"StartingIndex", "in", "A_ARG_TYPE_Index"},
              {"RequestedCount", "in", "A_ARG_TYPE_Count"},
              {"SortCriteria", "in", "A_ARG_TYPE_SortCriteria"},
              {"Result", "out", "A_ARG_TYPE_Result"},
              {"NumberReturned", "out", "A_ARG_TYPE_Count"},
              {"TotalMatches", "out", "A_ARG_TYPE_Count"},
              {"UpdateID", "out", "A_ARG_TYPE_UpdateID"}}},
            {"GetSearchCapabilities", {{"SearchCaps", "out", "SearchCapabilities"}}},
            {"GetSortCapabilities", {{"SortCaps", "out", "SortCapabilities"}}},
            {"GetSystemUpdateID", {{"Id", "out", "SystemUpdateID"}}},
        },
        {
            {"A_ARG_TYPE_BrowseFlag", false, "string", {"BrowseMetadata", "BrowseDirectChildren"}},
            {"ContainerUpdateIDs", true, "string", {}},
            {"SystemUpdateID", true, "ui4", {}},
            {"A_ARG_TYPE_Count", false, "ui4", {}},
            {"A_ARG_TYPE_SortCriteria", false, "string", {}},
            {"A_ARG_TYPE_SearchCriteria", false, "string", {}},
            {"SortCapabilities", false, "string", {}},
            {"A_ARG_TYPE_Index", false, "ui4", {}},
            {"A_ARG_TYPE_ObjectID", false, "string", {}},
            {"A_ARG_TYPE_UpdateID", false, "ui4", {}},
            {"A_ARG_TYPE_Result", false, "string", {}},
            {"SearchCapabilities", false, "string", {}},
            {"A_ARG_TYPE_Filter", false, "string", {}},
            {"A_ARG_TYPE_TagValueList", false, "string", {}},
        });
    return document;
}

std::string MediaServer::connectionManagerDescription() {
    static const std::string document = scpdDocument(
        {
            {"GetProtocolInfo", {{"Source", "out", "SourceProtocolInfo"}, {"Sink", "out", "SinkProtocolInfo"}}},
            {"GetCurrentConnectionIDs", {{"ConnectionIDs", "out", "CurrentConnectionIDs"}}},
            {"GetCurrentConnectionInfo",
             {{"ConnectionID", "in", "A_ARG_TYPE_ConnectionID"},
              {"RcsID", "out", "A_ARG_TYPE_RcsID"},
              {"AVTransportID", "out", "A_ARG_TYPE_AVTransportID"},
              {"ProtocolInfo", "out", "A_ARG_TYPE_ProtocolInfo"},
              {"PeerConnectionManager", "out", "A_ARG_TYPE_ConnectionManager"},
              {"PeerConnectionID", "out", "A_ARG_TYPE_ConnectionID"},
              {"Direction", "out", "A_ARG_TYPE_Direction"},
              {"Status", "out", "A_ARG_TYPE_ConnectionStatus"}}},
        },
        {
            {"SourceProtocolInfo", true, "string", {}},
            {"SinkProtocolInfo", true, "string", {}},
            {"CurrentConnectionIDs", true, "string", {}},
            {"A_ARG_TYPE_ConnectionStatus",
             false,
             "string",
             {"OK", "ContentFormatMismatch", "InsufficientBandwidth", "UnreliableChannel", "Unknown"}},
            {"A_ARG_TYPE_ConnectionManager", false, "string", {}},
            {"A_ARG_TYPE_Direction", false, "string", {"Input", "Output"}},
            {"A_ARG_TYPE_ProtocolInfo", false, "string", {}},
            {"A_ARG_TYPE_ConnectionID", false, "i4", {}},
            {"A_ARG_TYPE_AVTransportID", false, "i4", {}},
            {"A_ARG_TYPE_RcsID", false, "i4", {}},
        });
    return document;
}

}  // namespace corvix::mediaserver
