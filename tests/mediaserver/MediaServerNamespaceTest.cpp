#include "Corvix/mediaserver/DeviceDescriptions.h"
#include "Corvix/mediaserver/IDToURLCollection.h"
#include "Corvix/mediaserver/MediaServer.h"
#include "Corvix/mediaserver/MediaSources.h"
#include "Corvix/mediaserver/XMLUnpacker.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/mediaserver/MediaServerTestSupport.h"
#include "tests/mediaserver/PrivateNamespaces.h"
#include "tests/support/MountNamespace.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QXmlStreamReader>

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>

#include <ctime>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>

namespace corvix::mediaserver::testing {
namespace {

using quorvel::testing::readFile;
using quorvel::testing::runMainUntil;
using quorvel::testing::TemporaryDirectory;

// A player: finds the media server, lists the root, then every container below
// it, and fetches the first item of the folder named on the command line.
const char* kPlayer = R"PERL(
use strict; use warnings;
use Net::UPnP::ControlPoint;
use Net::UPnP::AV::MediaServer;
use HTTP::Tiny;
my ($folder, $out) = @ARGV;
my $cp = Net::UPnP::ControlPoint->new();
for my $dev ($cp->search(st => 'upnp:rootdevice', mx => 1)) {
    next unless $dev->getdevicetype() eq 'urn:schemas-upnp-org:device:MediaServer:1';
    print "DEVICE ", $dev->getfriendlyname(), "\n";
    my $server = Net::UPnP::AV::MediaServer->new();
    $server->setdevice($dev);
    for my $container ($server->getcontentlist(ObjectID => 0)) {
        next unless $container->iscontainer();
        print "CONTAINER ", $container->getid(), "|", $container->gettitle(), "\n";
        for my $child ($server->getcontentlist(ObjectID => $container->getid())) {
            next if $child->iscontainer();
            print "ITEM ", $container->gettitle(), "|", $child->gettitle(), "|", $child->getcontenttype(), "\n";
            next unless $container->gettitle() eq $folder && $child->gettitle() =~ /Jerry/;
            my $reply = HTTP::Tiny->new(timeout => 20)->get($child->geturl());
            open(my $fh, '>:raw', $out) or die; print $fh $reply->{content}; close($fh);
            print "FETCHED ", $reply->{status}, " ", length($reply->{content}), "\n";
        }
    }
}
print "DONE\n";
)PERL";

// A control point on GUPnP (through GObject introspection), with a DIDL-Lite
// parser of its own: finds the server, lists the root, pages through a folder
// two at a time, asks for the folder itself, the update id and the sort
// capabilities, and browses an id that names nothing.
const char* kGUPnPControlPoint = R"PY(import sys
import gi
gi.require_version('GUPnP', '1.6'); gi.require_version('GUPnPAV', '1.0'); gi.require_version('GSSDP', '1.6')
from gi.repository import GLib, GObject, GSSDP, GUPnP, GUPnPAV

interface, folder = sys.argv[1], sys.argv[2]
loop = GLib.MainLoop()
CD = "urn:schemas-upnp-org:service:ContentDirectory:1"

def value(kind, v):
    g = GObject.Value(kind)
    g.set_value(v)
    return g

def call(service, name, ins, outs):
    action = GUPnP.ServiceProxyAction.new_from_list(name, [k for k, _ in ins], [value(t, v) for _, (t, v) in ins])
    try:
        service.call_action(action, None)
        ok, values = action.get_result_list([n for n, _ in outs], [t for _, t in outs])
    except GLib.Error as error:
        return "FAULT %d" % error.code
    return values

def browse(service, oid, flag="BrowseDirectChildren", start=0, count=0):
    return call(service, "Browse",
                [("ObjectID", (str, oid)), ("BrowseFlag", (str, flag)), ("Filter", (str, "*")),
                 ("StartingIndex", (GObject.TYPE_UINT, start)), ("RequestedCount", (GObject.TYPE_UINT, count)),
                 ("SortCriteria", (str, ""))],
                [("Result", str), ("NumberReturned", GObject.TYPE_UINT), ("TotalMatches", GObject.TYPE_UINT),
                 ("UpdateID", GObject.TYPE_UINT)])

def objects(didl):
    found = []
    parser = GUPnPAV.DIDLLiteParser()
    parser.connect("container-available", lambda p, c: found.append(("CONTAINER", c.get_id(), c.get_parent_id(), c.get_title(), c.get_child_count())))
    def item(p, i):
        res = i.get_resources()
        r = res[0] if res else None
        found.append(("ITEM", i.get_id(), i.get_parent_id(), i.get_title(),
                      r.get_protocol_info().to_string() if r else "", r.get_size64() if r else -1))
    parser.connect("item-available", item)
    parser.parse_didl(didl)
    return found

def on_device(cp, device):
    print("DEVICE", device.get_friendly_name())
    service = device.get_service(CD)
    root = browse(service, "0")
    for o in objects(root[0]):
        print("ROOT", "|".join(map(str, o)))
    target = [o for o in objects(root[0]) if o[3] == folder][0]
    seen, start, total = 0, 0, None
    while total is None or start < total:
        page = browse(service, target[1], start=start, count=2)
        total = page[2]
        print("PAGE", start, page[1], page[2])
        for o in objects(page[0]):
            print("CHILD", "|".join(map(str, o)))
        start += page[1]
        if page[1] == 0: break
    meta = browse(service, target[1], "BrowseMetadata")
    for o in objects(meta[0]):
        print("META", "|".join(map(str, o)))
    print("UPDATEID", call(service, "GetSystemUpdateID", [], [("Id", GObject.TYPE_UINT)])[0])
    print("SORTCAPS", call(service, "GetSortCapabilities", [], [("SortCaps", str)])[0])
    print("UNKNOWN", browse(service, "nothing-here"))
    loop.quit()

context = GUPnP.Context.new_full(interface, None, 0, GSSDP.UDAVersion.VERSION_1_0)
cp = GUPnP.ControlPoint.new(context, "urn:schemas-upnp-org:device:MediaServer:1")
cp.connect("device-proxy-available", on_device)
cp.set_active(True)
GLib.timeout_add_seconds(15, lambda: (print("TIMEOUT"), loop.quit()))
loop.run()
)PY";

TEST(MediaServerNamespaceTest, PlayersBrowseAndFetchInAPrivateNamespace) {
    runInsidePrivateNamespaces("MediaServerNamespaceTest", {{"player.pl", kPlayer}, {"gupnp_cp.py", kGUPnPControlPoint}});
}

struct DIDLObject {
    bool isContainer = false;
    std::string id, parentID, title, url, protocolInfo, upnpClass;
    std::int64_t childCount = 0;
};

struct BrowseReply {
    std::string raw;
    std::vector<DIDLObject> objects;
    std::string numberReturned, totalMatches;
    std::optional<DIDLObject> byTitle(const std::string& title) const {
        for (const auto& object : objects) {
            if (object.title == title) return object;
        }
        return std::nullopt;
    }
    std::vector<std::string> titles() const {
        std::vector<std::string> out;
        for (const auto& object : objects) out.push_back(object.title);
        return out;
    }
};

std::vector<DIDLObject> readDIDL(const std::string& didl) {
    std::vector<DIDLObject> objects;
    QXmlStreamReader reader(QString::fromStdString(didl));
    QString element;
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            element = reader.qualifiedName().toString();
            const auto attributes = reader.attributes();
            if (element == "item" || element == "container") {
                DIDLObject object;
                object.isContainer = element == "container";
                object.id = attributes.value("id").toString().toStdString();
                object.parentID = attributes.value("parentID").toString().toStdString();
                object.childCount = attributes.value("childCount").toLongLong();
                objects.push_back(object);
            } else if (element == "res" && !objects.empty()) {
                objects.back().protocolInfo = attributes.value("protocolInfo").toString().toStdString();
            }
        } else if (token == QXmlStreamReader::Characters && !objects.empty()) {
            const std::string text = reader.text().toString().toStdString();
            if (element == "dc:title") objects.back().title += text;
            if (element == "res") objects.back().url += text;
            if (element == "upnp:class") objects.back().upnpClass += text;
        } else if (token == QXmlStreamReader::EndElement) {
            element.clear();
        }
    }
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString() << "\n" << didl;
    return objects;
}

// One SOAP call with curl: the action of a service and its arguments.
std::string soapCall(const std::string& base, const std::string& uuid, const std::string& service,
                     const std::string& action, const std::string& arguments, const TemporaryDirectory& scratch) {
    const std::string body =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><u:" + action +
        " xmlns:u=\"urn:schemas-upnp-org:service:" + service + ":1\">" + arguments + "</u:" + action +
        "></s:Body></s:Envelope>";
    const auto file = scratch.write("call.xml", body);
    return runCurl({"-i", "-X", "POST", "-H", "SOAPACTION: \"urn:schemas-upnp-org:service:" + service + ":1#" + action + "\"",
                    "-H", "Content-Type: text/xml; charset=\"utf-8\"", "--data-binary", "@" + file.string(),
                    base + "/" + service + "/" + uuid + "/scpd.xml"})
        .output;
}

struct Browse {
    std::string id, flag, start, count, sort;
};

Browse browsing(std::string id, std::string flag = "BrowseDirectChildren", std::string start = "0",
                std::string count = "0", std::string sort = "") {
    return Browse{std::move(id), std::move(flag), std::move(start), std::move(count), std::move(sort)};
}

BrowseReply browse(const std::string& base, const std::string& uuid, const Browse& request,
                   const TemporaryDirectory& scratch) {
    BrowseReply reply;
    reply.raw = soapCall(base, uuid, "ContentDirectory", "Browse",
                         "<ObjectID>" + DeviceDescriptions::xmlEscaped(request.id) + "</ObjectID><BrowseFlag>" +
                             request.flag + "</BrowseFlag><Filter>*</Filter><StartingIndex>" + request.start +
                             "</StartingIndex><RequestedCount>" + request.count + "</RequestedCount><SortCriteria>" +
                             request.sort + "</SortCriteria>",
                         scratch);
    const auto bodyAt = reply.raw.find("\r\n\r\n");
    const auto envelope = XMLUnpacker::decode(bodyAt == std::string::npos ? "" : reply.raw.substr(bodyAt + 4));
    if (!envelope || !envelope->elements.contains("Result")) return reply;
    reply.numberReturned = envelope->elements.at("NumberReturned");
    reply.totalMatches = envelope->elements.at("TotalMatches");
    reply.objects = readDIDL(envelope->elements.at("Result"));
    return reply;
}

BrowseReply browse(const std::string& base, const std::string& uuid, const std::string& id,
                   const TemporaryDirectory& scratch) {
    auto reply = browse(base, uuid, browsing(id), scratch);
    if (reply.numberReturned.empty()) ADD_FAILURE() << "no BrowseResponse for " << id << ": " << reply.raw;
    return reply;
}

// The UPnP error code of a fault reply; empty for anything else.
std::string faultCode(const std::string& reply) {
    if (reply.rfind("HTTP/1.1 500 ", 0) != 0) return {};
    const auto body = XMLUnpacker::decode(reply.substr(reply.find("\r\n\r\n") + 4));
    return body && body->elements.contains("errorCode") ? body->elements.at("errorCode") : std::string();
}

// Whether anything connects to `listener` within `seconds`.
bool somebodyConnects(int listener, int seconds) {
    pollfd wanted{listener, POLLIN, 0};
    return ::poll(&wanted, 1, seconds * 1000) > 0;
}

// Only inside the namespaces made above.
TEST(MediaServerNamespaceTest, DISABLED_InsideThePrivateNamespaces) {
    ASSERT_TRUE(insidePrivateNamespaces());
    const std::string scripts = namespaceFolder();

    // The shared tree, with what must never be served.
    TemporaryDirectory tree;
    const auto share = tree.makeFolder("Movies");
    std::string movie(1536 * 1024 + 77, '\0');
    for (std::size_t i = 0; i < movie.size(); ++i) movie[i] = static_cast<char>((i * 131 + i / 4096) & 0xff);
    tree.write("Movies/Tom & Jerry (1).mov", movie);
    tree.write("Movies/Breaking.Bad.S01E01.720p.mkv", "episode one");
    tree.write("Movies/Breaking.Bad.S01E02.720p.mkv", "episode two");
    tree.write("Movies/notes.txt", "not media");
    tree.write("Movies/.hidden.mp4", "hidden");
    tree.write("Movies/.dot/inside.mp4", "in a dot folder");
    tree.write("Movies/Extras/extra.mp4", "in a subfolder");
    tree.write("private/secret.mp4", "outside the share");
    const auto cartoons = tree.makeFolder("Tom & Jerry");
    tree.write("Tom & Jerry/Cat.mp3", "a song");
    // A name that is no UTF-8.
    tree.write("Tom & Jerry/bad\xff" "byte.mp3", "another song");
    // Modification times in another order than the titles.
    const auto age = [&](const char* name, std::time_t when) {
        const std::timespec times[2] = {{when, 0}, {when, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (share / name).c_str(), times, 0), 0);
    };
    age("Tom & Jerry (1).mov", 1650000000);
    age("Breaking.Bad.S01E01.720p.mkv", 1700000000);
    age("Breaking.Bad.S01E02.720p.mkv", 1600000000);
    ASSERT_EQ(::mkfifo((share / "pipe.mp4").c_str(), 0600), 0);
    std::filesystem::create_symlink(tree.path() / "private" / "secret.mp4", share / "escape.mp4");

    auto& defaults = platform::UserDefaults::standard();
    defaults.set(MediaServer::kEnabledKey, true);
    defaults.set(MediaServer::kNameKey, std::string("Den & Co"));
    MediaServer::Options options;
    options.http.inhibitor = std::make_shared<CountingInhibitor>();  // no logind in here
    auto server = MediaServer::make(options);
    server->mediaSourcesManager().add(
        {platform::URL::fileURL(share.string(), true), platform::URL::fileURL(cartoons.string(), true)});
    server->mediaSourcesManager().waitUntilIdle();
    server->startup();
    ASSERT_TRUE(server->isRunning());
    ASSERT_TRUE(runMainUntil([&] { return server->currentEnvironment().has_value(); }));
    EXPECT_EQ(server->currentEnvironment()->idAddress, "10.77.0.1");
    const std::string base = "http://10.77.0.1:" + std::to_string(server->port());
    const std::string uuid = server->serverUUID();

    // The root: the three catalogue containers and the shared folders, sorted;
    // a folder's name escaped once in the listing and once more in the envelope.
    const auto root = browse(base, uuid, "0", tree);
    EXPECT_EQ(root.titles(),
              (std::vector<std::string>{" Index", " Photos", " Recent", " Series", "Movies", "Tom & Jerry"}))
        << root.raw;
    EXPECT_EQ(root.numberReturned, "6");
    EXPECT_EQ(root.totalMatches, "6");
    EXPECT_NE(root.raw.find("&lt;dc:title&gt;Tom &amp;amp; Jerry&lt;/dc:title&gt;"), std::string::npos) << root.raw;
    const auto cartoonsFolder = root.byTitle("Tom & Jerry");
    ASSERT_TRUE(cartoonsFolder);
    // The listing stays well-formed XML whatever bytes a name holds.
    const auto songs = browse(base, uuid, cartoonsFolder->id, tree);
    EXPECT_EQ(songs.titles(), (std::vector<std::string>{"bad\xEF\xBF\xBD" "byte", "Cat"})) << songs.raw;
    ASSERT_EQ(songs.objects.size(), 2u) << songs.raw;
    EXPECT_EQ(songs.objects[1].upnpClass, "object.item.audioItem");
    EXPECT_EQ(songs.objects[1].protocolInfo,
              "http-get:*:audio/mpeg:DLNA.ORG_PN=MP3;DLNA.ORG_OP=01;DLNA.ORG_CI=0;DLNA.ORG_FLAGS=01500000000000000000000000000000");
    const auto movies = root.byTitle("Movies");
    ASSERT_TRUE(movies);
    EXPECT_EQ(movies->childCount, 4);  // three files and a subfolder

    // The folder: its media files and its subfolder, whatever else lies in it.
    const auto listing = browse(base, uuid, movies->id, tree);
    EXPECT_EQ(listing.titles(), (std::vector<std::string>{"Breaking.Bad.S01E01.720p", "Breaking.Bad.S01E02.720p", "Extras", "Tom & Jerry (1)"}))
        << listing.raw;
    // Escaped by the table, every character kept, once for DIDL-Lite and once for the envelope.
    EXPECT_NE(listing.raw.find("Tom &amp;amp; Jerry &amp;#40;1&amp;#41;&lt;"), std::string::npos) << listing.raw;
    const auto item = listing.byTitle("Tom & Jerry (1)");
    const auto extras = listing.byTitle("Extras");
    ASSERT_TRUE(extras);
    EXPECT_TRUE(extras->isContainer);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->protocolInfo, "http-get:*:video/quicktime:DLNA.ORG_OP=01;DLNA.ORG_CI=0;DLNA.ORG_FLAGS=01500000000000000000000000000000");
    EXPECT_EQ(item->upnpClass, "object.item.videoItem");
    EXPECT_EQ(item->url, base + "/file/" + item->id + "/");

    // A catalogue container and a file's own id.
    const auto index = browse(base, uuid, "index", tree);
    EXPECT_FALSE(index.objects.empty()) << index.raw;
    for (const auto& bucket : index.objects) EXPECT_TRUE(bucket.isContainer) << bucket.title;
    const auto series = browse(base, uuid, "group", tree);
    ASSERT_EQ(series.objects.size(), 1u) << series.raw;
    EXPECT_EQ(series.objects[0].title, "Breaking");
    EXPECT_EQ(series.objects[0].childCount, 2);
    const auto single = browse(base, uuid, item->id, tree);
    ASSERT_EQ(single.objects.size(), 1u) << single.raw;
    EXPECT_EQ(single.objects[0].parentID, movies->id);
    EXPECT_EQ(single.objects[0].id, item->id);

    // Paging, sorting and metadata: each row one Browse and what it answers.
    const std::string episode1 = "Breaking.Bad.S01E01.720p", episode2 = "Breaking.Bad.S01E02.720p", tom = "Tom & Jerry (1)";
    const struct {
        Browse request;
        std::string fault;  // empty: a BrowseResponse
        std::vector<std::string> titles;
        std::string returned, total;
        std::vector<std::string> parents;  // of each object, when given
    } rows[] = {
        {browsing("0"), "", {" Index", " Photos", " Recent", " Series", "Movies", "Tom & Jerry"}, "6", "6",
         {"0", "0", "0", "0", "0", "0"}},
        {browsing("0", "BrowseDirectChildren", "1", "2"), "", {" Photos", " Recent"}, "2", "6", {}},
        {browsing(movies->id, "BrowseDirectChildren", "0", "2"), "", {episode1, episode2}, "2", "4", {movies->id, movies->id}},
        {browsing(movies->id, "BrowseDirectChildren", "2", "2"), "", {"Extras", tom}, "2", "4", {}},
        {browsing(movies->id, "BrowseDirectChildren", "3", "2"), "", {tom}, "1", "4", {}},
        {browsing(movies->id, "BrowseDirectChildren", "4", "2"), "", {}, "0", "4", {}},
        {browsing(movies->id, "BrowseDirectChildren", "0", "0", "-dc:title"), "", {tom, "Extras", episode2, episode1}, "4", "4", {}},
        // The subfolder was made just now: the newest of all.
        {browsing(movies->id, "BrowseDirectChildren", "0", "0", "+dc:date"), "", {episode2, tom, episode1, "Extras"}, "4", "4", {}},
        {browsing(movies->id, "BrowseDirectChildren", "0", "1", "-dc:date,+dc:title"), "", {"Extras"}, "1", "4", {}},
        {browsing(extras->id), "", {"extra"}, "1", "1", {extras->id}},
        {browsing(extras->id, "BrowseMetadata"), "", {"Extras"}, "1", "1", {movies->id}},
        {browsing(movies->id, "BrowseMetadata"), "", {"Movies"}, "1", "1", {"0"}},
        {browsing(item->id, "BrowseMetadata"), "", {tom}, "1", "1", {movies->id}},
        {browsing("0", "BrowseMetadata"), "", {"Den & Co"}, "1", "1", {"-1"}},
        {browsing("group", "BrowseMetadata"), "", {" Series"}, "1", "1", {"0"}},
        {browsing("group:0", "BrowseMetadata"), "", {"Breaking"}, "1", "1", {"group"}},
        {browsing("i999"), "701", {}, "", "", {}},
        {browsing("i999", "BrowseMetadata"), "701", {}, "", "", {}},
        {browsing("index:999"), "701", {}, "", "", {}},
        {browsing(movies->id, "BrowseDirectChildren", "0", "0", "+upnp:artist"), "709", {}, "", "", {}},
        {browsing(movies->id, "BrowseEverything"), "402", {}, "", "", {}},
        {browsing(movies->id, "BrowseDirectChildren", "0", "two"), "402", {}, "", "", {}},
    };
    for (const auto& row : rows) {
        const auto reply = browse(base, uuid, row.request, tree);
        const std::string label = row.request.id + " " + row.request.flag + " " + row.request.start + "+" +
                                  row.request.count + " " + row.request.sort + "\n" + reply.raw;
        EXPECT_EQ(faultCode(reply.raw), row.fault) << label;
        if (!row.fault.empty()) continue;
        EXPECT_EQ(reply.titles(), row.titles) << label;
        EXPECT_EQ(reply.numberReturned, row.returned) << label;
        EXPECT_EQ(reply.totalMatches, row.total) << label;
        if (row.parents.empty()) continue;
        std::vector<std::string> parents;
        for (const auto& object : reply.objects) parents.push_back(object.parentID);
        EXPECT_EQ(parents, row.parents) << label;
    }

    // The other actions: each answers its out-arguments, or its fault.
    const auto updateID = [&] {
        const auto reply = soapCall(base, uuid, "ContentDirectory", "GetSystemUpdateID", "", tree);
        const auto body = XMLUnpacker::decode(reply.substr(reply.find("\r\n\r\n") + 4));
        return body && body->elements.contains("Id") ? body->elements.at("Id") : "none: " + reply;
    };
    const auto firstID = updateID();
    EXPECT_EQ(firstID, updateID());
    EXPECT_NE(firstID.find_first_not_of("0123456789"), 0u) << firstID;
    const struct {
        std::string service, action, arguments, fault, inside;
    } calls[] = {
        {"ContentDirectory", "GetSortCapabilities", "", "", "<SortCaps>dc:title,dc:date</SortCaps>"},
        {"ContentDirectory", "GetSearchCapabilities", "", "", "<SearchCaps></SearchCaps>"},
        {"ContentDirectory", "Search", "<ContainerID>0</ContainerID>", "401", ""},
        {"ContentDirectory", "DestroyObject", "<ObjectID>0</ObjectID>", "401", ""},
        {"ConnectionManager", "GetProtocolInfo", "", "", "<Source>http-get:*:*:*</Source>"},
        {"ConnectionManager", "GetCurrentConnectionIDs", "", "", "<ConnectionIDs>0</ConnectionIDs>"},
        {"ConnectionManager", "GetCurrentConnectionInfo", "<ConnectionID>0</ConnectionID>", "", "<Status>OK</Status>"},
        {"ConnectionManager", "GetCurrentConnectionInfo", "<ConnectionID>7</ConnectionID>", "706", ""},
        {"ConnectionManager", "GetCurrentConnectionInfo", "", "402", ""},
    };
    for (const auto& call : calls) {
        const auto reply = soapCall(base, uuid, call.service, call.action, call.arguments, tree);
        EXPECT_EQ(faultCode(reply), call.fault) << call.action << "\n" << reply;
        EXPECT_NE(reply.find(call.inside), std::string::npos) << call.action << "\n" << reply;
    }
    // However many children a container has, one Browse answers with a bounded
    // page of them, and the count of them all.
    const auto many = tree.makeFolder("Many");
    const std::size_t manyFiles = MediaServer::kMaxBrowseCount + 100;
    for (std::size_t i = 0; i < manyFiles; ++i) tree.write("Many/clip " + std::to_string(i) + ".mp4", "x");
    server->mediaSourcesManager().add({platform::URL::fileURL(many.string(), true)});
    server->mediaSourcesManager().waitUntilIdle();
    const auto manyFolder = browse(base, uuid, "0", tree).byTitle("Many");
    ASSERT_TRUE(manyFolder);
    for (const char* count : {"0", "100000"}) {
        const auto page = browse(base, uuid, browsing(manyFolder->id, "BrowseDirectChildren", "0", count), tree);
        EXPECT_EQ(page.numberReturned, std::to_string(MediaServer::kMaxBrowseCount)) << count;
        EXPECT_EQ(page.objects.size(), MediaServer::kMaxBrowseCount) << count;
        EXPECT_EQ(page.totalMatches, std::to_string(manyFiles)) << count;
    }
    const auto last = browse(base, uuid, browsing(manyFolder->id, "BrowseDirectChildren",
                                                  std::to_string(MediaServer::kMaxBrowseCount), "0"), tree);
    EXPECT_EQ(last.objects.size(), 100u);

    // A new file in a shared folder changes the update id.
    tree.write("Movies/New.mp4", "new");
    server->mediaSourcesManager().add({});
    server->mediaSourcesManager().waitUntilIdle();
    EXPECT_NE(updateID(), firstID);

    // The file, whole and in ranges, byte for byte; out of it, 416.
    const auto out = tree.path() / "out";
    const auto head = tree.path() / "head";
    ASSERT_EQ(runCurl({"-o", out.string(), "-D", head.string(), item->url}).exitStatus, 0);
    EXPECT_TRUE(readFile(out) == movie);
    EXPECT_NE(readFile(head).find("Content-Type: video/quicktime\r\n"), std::string::npos) << readFile(head);
    ASSERT_EQ(runCurl({"-r", "1000-1048999", "-o", out.string(), "-D", head.string(), item->url}).exitStatus, 0);
    EXPECT_TRUE(readFile(out) == movie.substr(1000, 1048000));
    EXPECT_EQ(readFile(head).rfind("HTTP/1.1 206 Partial Content\r\n", 0), 0u) << readFile(head);
    ASSERT_EQ(runCurl({"-r", "1572000-", "-o", out.string(), item->url}).exitStatus, 0);
    EXPECT_TRUE(readFile(out) == movie.substr(1572000));
    EXPECT_EQ(runCurl({"-i", "-r", "9999999-", item->url}).output.rfind("HTTP/1.1 416 ", 0), 0u);
    // A folder's id names no file; a path in the target is no id.
    const std::string notFound = "HTTP/1.1 404 Not Found\r\n";
    EXPECT_EQ(runCurl({"-i", base + "/file/" + movies->id + "/"}).output.rfind(notFound, 0), 0u);
    EXPECT_EQ(runCurl({"-i", "--path-as-is", base + "/file/../private/secret.mp4/"}).output.rfind(notFound, 0), 0u);

    // A player on the other side finds the server, browses every container and plays the movie.
    const auto fetched = tree.path() / "fetched";
    const auto player = runWhilePumping("ip netns exec qvcp perl '" + scripts + "/player.pl' Movies '" +
                                        fetched.string() + "'");
    EXPECT_NE(player.find("DEVICE Den &amp; Co\n"), std::string::npos) << player;
    EXPECT_NE(player.find("CONTAINER " + movies->id + "|Movies\n"), std::string::npos) << player;
    EXPECT_NE(player.find("CONTAINER group| Series\n"), std::string::npos) << player;
    // This control point reads titles with patterns and leaves entities as they are.
    EXPECT_NE(player.find("ITEM Movies|Tom &amp; Jerry &#40;1&#41;|video/quicktime\n"), std::string::npos) << player;
    EXPECT_NE(player.find("FETCHED 200 " + std::to_string(movie.size()) + "\n"), std::string::npos) << player;
    EXPECT_EQ(player.find("notes.txt"), std::string::npos) << player;
    EXPECT_EQ(player.find("secret"), std::string::npos) << player;
    EXPECT_TRUE(readFile(fetched) == movie);

    // GUPnP's control point, each row a line it must print.
    const auto gupnp = runWhilePumping("ip netns exec qvcp /usr/bin/python3 '" + scripts + "/gupnp_cp.py' qvpoint0 Movies");
    const std::string gupnpLines[] = {
        "DEVICE Den & Co\n",
        "ROOT CONTAINER|photos|0| Photos|0\n",
        "ROOT CONTAINER|" + movies->id + "|0|Movies|5\n",
        "PAGE 0 2 5\n",
        "PAGE 2 2 5\n",
        "PAGE 4 1 5\n",
        "CHILD ITEM|" + item->id + "|" + movies->id + "|Tom & Jerry (1)|http-get:*:video/quicktime:DLNA.ORG_OP=01|" +
            std::to_string(movie.size()) + "\n",
        "META CONTAINER|" + movies->id + "|0|Movies|5\n",
        "UPDATEID " + updateID() + "\n",
        "SORTCAPS dc:title,dc:date\n",
        "UNKNOWN FAULT 701\n",
    };
    for (const auto& line : gupnpLines) EXPECT_NE(gupnp.find(line), std::string::npos) << line << "---\n" << gupnp;

    // A subscription from there naming this computer's loopback as its callback
    // is refused, and nothing ever calls that address.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    const std::string callback = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/event";
    const auto subscribe = [&](const std::string& target) {
        return runWhilePumping("ip netns exec qvcp curl --noproxy '*' -s -i -m 10 -X SUBSCRIBE -H 'Callback: <" + target +
                               ">' -H 'NT: upnp:event' -H 'TIMEOUT: Second-1800' " + base + "/ContentDirectory/" +
                               uuid + "/scpd.xml");
    };
    const auto refused = subscribe(callback);
    EXPECT_EQ(refused.rfind("HTTP/1.1 412 Precondition Failed\r\n", 0), 0u) << refused;
    // So is one whose user information hides the loopback address behind the requester's.
    const auto hidden = subscribe("http://10.77.0.2:4004@127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/event");
    EXPECT_EQ(hidden.rfind("HTTP/1.1 412 Precondition Failed\r\n", 0), 0u) << hidden;
    // On the requester's own subnet no event is sent either, and the answer says so.
    const auto declined = subscribe("http://10.77.0.2:4004/event");
    EXPECT_EQ(declined.rfind("HTTP/1.1 501 Not Implemented\r\n", 0), 0u) << declined;
    EXPECT_FALSE(somebodyConnects(listener, 2));
    ::close(listener);

    // Another run of the server: the URL a player kept still names the same file,
    // before anybody browses again.
    const std::string itemPath = "/file/" + item->id + "/";
    server->shutdown();
    server.reset();
    server = MediaServer::make(options);
    server->startup();
    ASSERT_TRUE(server->isRunning());
    server->mediaSourcesManager().waitUntilIdle();
    const std::string again = "http://10.77.0.1:" + std::to_string(server->port());
    // A file in a subfolder, too, though nothing has browsed there in this run.
    const std::string extraPath = "/file/" + IDToURLCollection::derivedID((share / "Extras/extra.mp4").string()) + "/";
    ASSERT_EQ(runCurl({"-o", out.string(), again + extraPath}).exitStatus, 0);
    EXPECT_EQ(readFile(out), "in a subfolder");
    ASSERT_EQ(runCurl({"-o", out.string(), again + itemPath}).exitStatus, 0);
    EXPECT_TRUE(readFile(out) == movie);
    // Once the file is gone its URL is answered 404, and no other file takes its id.
    std::filesystem::remove(share / "Tom & Jerry (1).mov");
    std::filesystem::remove(share / "Extras/extra.mp4");
    EXPECT_EQ(runCurl({"-i", again + itemPath}).output.rfind(notFound, 0), 0u);
    EXPECT_EQ(runCurl({"-i", again + extraPath}).output.rfind(notFound, 0), 0u);

    server->shutdown();
    defaults.removeObject(MediaServer::kEnabledKey);
}

}  // namespace
}  // namespace corvix::mediaserver::testing
