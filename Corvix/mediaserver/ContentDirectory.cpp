// The control side of the media server's two UPnP services: the SOAP actions
// of ContentDirectory:1 (Browse, GetSystemUpdateID and the two capability
// queries) and ConnectionManager:1, each answered with its out-arguments or a
// SOAP fault carrying the UPnP error; the DIDL-Lite listing Browse answers with,
// one bounded page at a time; and the service descriptions.

#include "Corvix/mediaserver/DeviceDescriptions.h"
#include "Corvix/mediaserver/MediaServer.h"
#include "Corvix/mediaserver/MediaSources.h"
#include "Corvix/mediaserver/PeerLimits.h"
#include "Corvix/mediaserver/XMLUnpacker.h"

#include <sys/stat.h>

#include <string_view>

namespace corvix::mediaserver {
namespace {

// Answers a UPnP peer's SOAP calls: POST splits the SOAPACTION header into service and action,
// unpacks the XML body once, and hands over to the code for that action. Browse is the long path:
// its arguments are checked, the object id is resolved by browse or metadata, the items become one
// DIDL-Lite document, and that document goes as escaped text into the reply envelope. Along the
// way a failure is a plain UPnP error number, which POST turns into a fault message at the end. An
// id that resolves to a path is checked against the current shares on each request, so knowing an
// id is not enough to get an answer. What can be listed, and the update id, come from the media
// sources manager.
constexpr const char* kXMLContentType = "text/xml; charset=\"utf-8\"";
// Both service prefixes begin with the quote and end with the '#', because POST rebuilds its
// lookup key in just that form; a change here has to be made there too.
constexpr std::string_view kContentDirectoryAction = "\"urn:schemas-upnp-org:service:ContentDirectory:1#";
constexpr std::string_view kConnectionManagerAction = "\"urn:schemas-upnp-org:service:ConnectionManager:1#";

// Leaves the Envelope and Body elements open, so each text begun with it must be finished with
// kEnvelopeEnd to be well-formed.
constexpr const char* kEnvelopeStart =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<s:Envelope s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\" "
    "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\">\n"
    "<s:Body>\n";
constexpr const char* kEnvelopeEnd = "</s:Body>\n</s:Envelope>";

HTTPDataResponse emptyOK() { return {HTTPServer::emptyOK()}; }

// Wraps a finished envelope as a 200 reply; faults need status 500 and so build their message
// themselves.
QVHTTPMessage xmlReply(std::string body) {
    QVHTTPMessage message(200, {}, std::move(body), "", "");
    message.contentType = kXMLContentType;
    return message;
}

// Serializes a message into the response type the handlers return. A message that yields no bytes
// is answered with the empty OK reply instead.
HTTPResponse sent(const QVHTTPMessage& message) {
    const auto bytes = message.data();
    if (!bytes) return emptyOK();
    return HTTPDataResponse{*bytes};
}

// An action reply: the envelope around one response element of a service.
QVHTTPMessage actionReply(std::string_view service, std::string_view action, std::string_view arguments) {
    // For service "ContentDirectory:1" and action "GetSystemUpdateID" the element opened is
    // u:GetSystemUpdateIDResponse in the namespace
    // urn:schemas-upnp-org:service:ContentDirectory:1. The arguments are inserted as they stand,
    // so the caller passes ready XML with values already escaped.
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
    // Has to name an entry of the state variable table in the same document, since that is where a
    // peer finds the argument's data type.
    const char* relatedStateVariable;
};
struct Action {
    const char* name;
    std::vector<Argument> arguments;
};
struct StateVariable {
    const char* name;
    // Written as the sendEvents attribute, "yes" or "no".
    bool sendEvents;
    const char* dataType;
    // Empty means any value of the data type; the allowedValueList element is then left out
    // altogether.
    std::vector<const char*> allowedValues;
};

// Builds the text in one pass, in the order of the two lists; argument order is therefore the
// order peers see. Names and values are not escaped, so they must be plain text without markup
// characters.
std::string scpdDocument(const std::vector<Action>& actions, const std::vector<StateVariable>& variables) {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    // The newline goes before the text, so the XML declaration stays on the first line and the
    // document ends without a trailing newline. Level 2 gives four blanks.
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

// Follows symbolic links, as stat does, so a link to a folder counts as a folder. A path that is
// missing or cannot be read counts as no folder.
bool isDirectory(const platform::URL& url) {
    struct stat status {};
    return ::stat(url.path().c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Whether a folder is a shared folder or lies inside one (canonical paths, whole components).
bool isSharedOrInsideShare(const platform::URL& folder, const std::vector<platform::URL>& shares) {
    // Links are resolved on both sides before comparing, so a link inside a share that points
    // elsewhere is judged by its target, and a share that is itself a link still matches its
    // contents.
    const auto canonical = folder.resolvingSymlinksInPath().path();
    for (const auto& share : shares) {
        const auto root = share.resolvingSymlinksInPath().path();
        // The slash added to the root keeps the match to whole components: with the share
        // /media/films, /media/films/old passes and /media/films2 does not. The root "/" already
        // ends in a slash; adding another would give "//", which no canonical path starts with.
        if (canonical == root || canonical.rfind(root == "/" ? root : root + "/", 0) == 0) return true;
    }
    return false;
}

}  // namespace

HTTPResponse MediaServer::POST(const QVHTTPMessage& message) {
    // "urn:...:service:<type>:1#<action>", quoted as UPnP asks; a peer that
    // leaves the quotes out means the same.
    std::string action = message["SOAPACTION"];
    // The size test comes first because a lone quote is both front and back, and size minus 2
    // would wrap around.
    if (action.size() >= 2 && action.front() == '"' && action.back() == '"') action = action.substr(1, action.size() - 2);
    // Without a '#' the service becomes just a quote and a '#', and the name is empty; that
    // matches neither service, so the request ends in the 401 at the bottom.
    const auto hash = action.find('#');
    const std::string service = "\"" + action.substr(0, hash == std::string::npos ? 0 : hash) + "#";
    const std::string name = hash == std::string::npos ? std::string() : action.substr(hash + 1);
    // May be empty when the body cannot be unpacked. That is no error yet, since several actions
    // take no arguments; those that do need them answer 402 themselves.
    const auto xml = unpackXMLBody(message);
    // An ActionResult holds either an int, the UPnP error code, or a string, the complete envelope
    // of a successful reply.
    const auto answer = [](const ActionResult& result) {
        if (const auto* fault = std::get_if<int>(&result)) return sent(soapFault(*fault));
        return sent(xmlReply(std::get<std::string>(result)));
    };
    if (service == kContentDirectoryAction) {
        if (name == "Browse") {
            if (!xml) return sent(soapFault(402));
            return answer(processSOAPBrowseRequest(*xml));
        }
        if (name == "GetSearchCapabilities") return sent(getSearchCapabilitiesResponse());
        if (name == "GetSortCapabilities") return sent(getSortCapabilitiesResponse());
        if (name == "GetSystemUpdateID") {
            return sent(actionReply("ContentDirectory:1", "GetSystemUpdateID",
                                    "<Id>" + std::to_string(mediaSourcesManager_->systemUpdateID()) + "</Id>\n"));
        }
    }
    if (service == kConnectionManagerAction) {
        if (name == "GetProtocolInfo") return sent(DeviceDescriptions::protocolInfo());
        if (name == "GetCurrentConnectionIDs") {
            return sent(actionReply("ConnectionManager:1", "GetCurrentConnectionIDs", "<ConnectionIDs>0</ConnectionIDs>\n"));
        }
        if (name == "GetCurrentConnectionInfo") {
            // The one connection there is: 0.
            const auto id = xml ? xml->elements.find("ConnectionID") : decltype(xml->elements.end()){};
            // The test for a missing body must stay first: in that case the iterator is only
            // value-initialized and must not be compared with end(). The connection id is compared
            // as text, so "00" is refused with 706 just like "1".
            if (!xml || id == xml->elements.end()) return sent(soapFault(402));
            if (id->second != "0") return sent(soapFault(706));
            return sent(actionReply("ConnectionManager:1", "GetCurrentConnectionInfo",
                                    "<RcsID>-1</RcsID>\n<AVTransportID>-1</AVTransportID>\n<ProtocolInfo></ProtocolInfo>\n"
                                    "<PeerConnectionManager></PeerConnectionManager>\n"
                                    "<PeerConnectionID>-1</PeerConnectionID>\n<Direction>Output</Direction>\n"
                                    "<Status>OK</Status>\n"));
        }
    }
    // Reached for an unknown service and also for an unknown action of a known one, because the
    // inner tests fall through when no name matches.
    LogThrottledFunc(peerRequestLog(), "Unhandled POST");
    return sent(soapFault(401));
}

// Goes out with HTTP status 500, which SOAP 1.1 asks for when the body is a fault. A code without
// a case of its own, such as the 501 Browse can return, keeps the text "Action Failed" while its
// number is still sent.
QVHTTPMessage MediaServer::soapFault(int code) {
    const char* description = "Action Failed";
    switch (code) {
        case 401: description = "Invalid Action"; break;
        case 402: description = "Invalid Args"; break;
        case 701: description = "No such object"; break;
        case 706: description = "Invalid connection reference"; break;
        case 709: description = "Unsupported or invalid sort criteria"; break;
        default: break;
    }
    std::string body = kEnvelopeStart;
    body += "<s:Fault>\n<faultcode>s:Client</faultcode>\n<faultstring>UPnPError</faultstring>\n<detail>\n"
            "<UPnPError xmlns=\"urn:schemas-upnp-org:control-1-0\">\n<errorCode>" +
            std::to_string(code) + "</errorCode>\n<errorDescription>" + description +
            "</errorDescription>\n</UPnPError>\n</detail>\n</s:Fault>\n";
    body += kEnvelopeEnd;
    QVHTTPMessage message(500, {}, std::move(body), "", "");
    message.contentType = kXMLContentType;
    return message;
}

// Returns an error code or the full envelope. Arguments are checked before anything is looked up,
// so a malformed request gets 402 or 709 even if its object does not exist.
MediaServer::ActionResult MediaServer::processSOAPBrowseRequest(const XMLUnpacker& xml) {
    const auto& elements = xml.elements;
    // Tells a missing element (no value) from one that is present but empty (an empty string); the
    // checks below depend on the difference.
    const auto argument = [&elements](const char* name) -> std::optional<std::string> {
        const auto found = elements.find(name);
        if (found == elements.end()) return std::nullopt;
        return found->second;
    };
    const auto objectID = argument("ObjectID");
    const auto flag = argument("BrowseFlag");
    const auto sortText = argument("SortCriteria");
    // These three must be present, but an empty element passes this check.
    if (!objectID || !argument("Filter") || !sortText) return 402;
    // A missing BrowseFlag compares unequal here and skips the next check, so the request is
    // treated as BrowseDirectChildren. A flag with any other text is refused.
    const bool metadataOnly = flag == "BrowseMetadata";
    if (flag && !metadataOnly && *flag != "BrowseDirectChildren") return 402;
    // ui4 numbers: digits only; an absent one counts as 0.
    const auto number = [&argument](const char* name) -> std::optional<std::uint64_t> {
        const auto text = argument(name);
        // Absent gives 0, but an element that is present and empty gives no value and so a 402.
        if (!text || text->empty()) return text ? std::nullopt : std::optional<std::uint64_t>(0);
        // Ten digits is the length of the largest ui4, 4294967295. The limit also keeps stoull
        // from throwing, since 9999999999 still fits 64 bits; the range test below then refuses
        // it. Signs and blanks fail the digit test, which stoull alone would let through.
        if (text->size() > 10 || text->find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
        const auto value = std::stoull(*text);
        if (value > 0xffffffffULL) return std::nullopt;
        return value;
    };
    const auto start = number("StartingIndex");
    const auto count = number("RequestedCount");
    if (!start || !count) return 402;
    // The criteria are parsed even for BrowseMetadata, which does not sort, so a bad sort text is
    // refused for both flags.
    auto sort = parseSortCriteria(*sortText);
    if (!sort) return 709;
    const auto environment = currentEnvironment();
    if (!environment) return 501;

    ListingWindow window;
    window.start = static_cast<std::size_t>(*start);
    // A count of 0 asks for everything in UPnP; here it gets the largest page, as does any count
    // above the limit. The peer sees from TotalMatches that more remains and asks again with a
    // higher StartingIndex.
    window.count = *count == 0 || *count > kMaxBrowseCount ? kMaxBrowseCount : static_cast<std::size_t>(*count);
    window.sort = std::move(*sort);
    Listing listing;
    if (metadataOnly) {
        // Describes the object itself, so the window's start and count play no part and the reply
        // holds exactly one item.
        auto object = metadata(*objectID, *environment);
        if (!object) return 701;
        listing.items.push_back(std::move(*object));
        listing.totalMatches = 1;
    } else {
        auto children = browse(*objectID, *environment, window);
        if (!children) return 701;
        listing = std::move(*children);
    }
    LogThrottledFunc(peerRequestLog(), "MediaServer.processRequest response number of items: " +
                                           std::to_string(listing.items.size()) + " of " +
                                           std::to_string(listing.totalMatches));
    // NumberReturned is the size of this page, TotalMatches the size of the whole listing. With
    // 500 children and a page of 100 they are 100 and 500.
    return packageMediaItemsXMLAsSoap(didlDocument(listing.items, *environment), listing.items.size(),
                                      listing.totalMatches, mediaSourcesManager_->systemUpdateID());
}

// Finds the id of the container an object is listed in, or none when its parent is outside the
// shares. Paths are compared with links resolved, but the id returned for a share is made from the
// share as configured.
std::optional<std::string> MediaServer::containerIDOf(const platform::URL& url) {
    const auto parent = url.deletingLastPathComponent().resolvingSymlinksInPath().path();
    for (const auto& share : mediaSourcesManager_->folders()) {
        // A share is listed under the root, by the id its own spelling has.
        if (share.resolvingSymlinksInPath().path() == url.resolvingSymlinksInPath().path()) return "0";
        // If the share /srv/films is a link to /data/films, the file /data/films/a.mkv has the
        // parent /data/films. That equals the resolved share, and the id given is that of
        // /srv/films, the same one the share has under the root.
        if (share.resolvingSymlinksInPath().path() == parent) return mediaSourcesManager_->urlToID(share);
    }
    // Deeper levels: the parent is no share itself but must lie inside one. Its id is made from
    // the path as spelled in the URL, not the resolved one.
    if (!isSharedOrInsideShare(url.deletingLastPathComponent(), mediaSourcesManager_->folders())) return std::nullopt;
    return mediaSourcesManager_->urlToID(url.deletingLastPathComponent());
}

// Tries the id as the root, then as a built-in catalogue, and last as a path. No value means the
// id leads to nothing that may be listed, which Browse reports as 701.
std::optional<Listing> MediaServer::browse(const std::string& id, const Environment& environment,
                                           const ListingWindow& window) {
    auto& sources = *mediaSourcesManager_;
    if (id == "0") {
        // The catalogues and the shared folders are joined into one list before the window is
        // applied, so StartingIndex counts across both.
        MediaItemList items = sources.defaultRootItems();
        for (auto& folder : sources.folderItems()) items.push_back(std::move(folder));
        return windowOf(std::move(items), window);
    }
    // Gets the window itself and returns a finished page. An empty result means the id has to be
    // tried as a path.
    if (auto catalogue = sources.processDefaultItem(id, environment, window)) return catalogue;
    const auto url = sources.idToURL(id);
    if (!url) return std::nullopt;
    const auto shares = sources.folders();
    if (isDirectory(*url)) {
        // An id can still resolve to a path after its share has been removed, so the folder is
        // tested against the current shares before its children are read.
        if (!isSharedOrInsideShare(*url, shares)) return std::nullopt;
        // The children are sorted as a whole before the page is cut, so successive pages follow
        // one order.
        return pageOf(*sources.sortedChildren(*url, window.sort), id, sources, environment, window);
    }
    // An item has no children: its own id lists the item itself.
    auto item = metadata(id, environment);
    if (!item) return std::nullopt;
    Listing listing;
    listing.items.push_back(std::move(*item));
    listing.totalMatches = 1;
    return windowOf(std::move(listing.items), window);
}

// Describes a single object, resolving the id in the same order as browse. No value stands for an
// unknown id, a path outside the shares or a file that cannot be offered.
std::optional<MediaItemCanBeXML> MediaServer::metadata(const std::string& id, const Environment& environment) {
    auto& sources = *mediaSourcesManager_;
    if (id == "0") {
        // The root's child count is the catalogues plus the shares, taken without building the
        // folder items. Its parent id is "-1", as UPnP lays down for the object "0", which has no
        // parent.
        const auto children = sources.defaultRootItems().size() + sources.folders().size();
        return FolderItem(serverName(), static_cast<std::int64_t>(children), "-1", "0");
    }
    if (auto catalogue = sources.defaultItemMetadata(id)) return std::move(*catalogue);
    const auto url = sources.idToURL(id);
    if (!url) return std::nullopt;
    const auto shares = sources.folders();
    if (isDirectory(*url)) {
        if (!isSharedOrInsideShare(*url, shares)) return std::nullopt;
        // A folder that is itself a share gets the parent "0" here, so a peer walking upwards
        // arrives at the root.
        const auto parent = containerIDOf(*url);
        if (!parent) return std::nullopt;
        // The id is handed back as the peer sent it, not made anew from the path.
        return FolderItem::forFolder(*url, shares, *parent, id);
    }
    if (!isServableFile(*url, shares)) return std::nullopt;
    const auto parent = containerIDOf(*url);
    if (!parent) return std::nullopt;
    // Can fail even for a file that passed the check above; the object then counts as not found.
    auto item = FileItem::make(*url, *parent, id, environment);
    if (!item) return std::nullopt;
    // The move takes the item out of its optional so that it can be converted to the returned type
    // without a copy.
    return std::move(*item);
}

// Has no XML declaration because the text ends up inside the Result element of another document.
// An empty list gives a valid DIDL-Lite element without children.
std::string MediaServer::didlDocument(const MediaItemList& items, const Environment& environment) {
    std::string document =
        "<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\"\n"
        "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"\n"
        "xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\"\n"
        "xmlns:dlna=\"urn:schemas-dlna-org:metadata-1-0/\">";
    for (const auto& item : items) document += toXML(item, environment);
    document += "</DIDL-Lite>";
    return document;
}

std::string MediaServer::packageMediaItemsAsXML(const MediaItemList& items, const Environment& environment) {
    // The list passed in is const, so a copy is sorted.
    MediaItemList sorted = items;
    sortByTitle(sorted);
    // Nothing is paged here, so both counts are the full size; the update id is left to the
    // default in the declaration.
    return packageMediaItemsXMLAsSoap(didlDocument(sorted, environment), sorted.size(), sorted.size());
}

// Returns only the envelope text; POST adds the status and content type through xmlReply. The
// listing must arrive unescaped as a whole, because it is escaped here: "<item" goes out as
// "&lt;item", and an "&amp;" within a title as "&amp;amp;". The peer undoes one layer when it
// reads Result and the other when it parses the listing.
std::string MediaServer::packageMediaItemsXMLAsSoap(const std::string& xml, std::size_t numberReturned,
                                                    std::size_t totalMatches, std::uint32_t updateID) {
    std::string out = kEnvelopeStart;
    out += "<u:BrowseResponse xmlns:u=\"urn:schemas-upnp-org:service:ContentDirectory:1\">\n";
    // The listing travels as the text of one element: escaped once more, whole.
    out += "<Result>" + DeviceDescriptions::xmlEscaped(xml) + "</Result>\n";
    out += "<NumberReturned>" + std::to_string(numberReturned) + "</NumberReturned>\n";
    out += "<TotalMatches>" + std::to_string(totalMatches) + "</TotalMatches>\n";
    out += "<UpdateID>" + std::to_string(updateID) + "</UpdateID>\n";
    out += "</u:BrowseResponse>\n";
    out += kEnvelopeEnd;
    return out;
}

QVHTTPMessage MediaServer::getSearchCapabilitiesResponse() {
    // Search is not offered, so there is nothing to search by.
    return actionReply("ContentDirectory:1", "GetSearchCapabilities", "<SearchCaps></SearchCaps>\n");
}

QVHTTPMessage MediaServer::getSortCapabilitiesResponse() {
    return actionReply("ContentDirectory:1", "GetSortCapabilities",
                       std::string("<SortCaps>") + kSortCapabilities + "</SortCaps>\n");
}

std::string MediaServer::contentDirectoryDescription() {
    // Built on the first call and kept; later calls return copies of the same text. The action and
    // argument names must stay in step with what POST and processSOAPBrowseRequest look for, as
    // peers form their requests from this document.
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
    // Built once, like the content directory's. The connection ids are the signed type i4 because
    // GetCurrentConnectionInfo answers -1 for the ids that do not apply.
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
