#include "Corvix/mediaserver/DeviceDescriptions.h"

#include <QFile>

// Outside any namespace, as the resource system needs it; the library is
// static, so nothing registers its resources by itself.
static void registerDeviceIcons() { Q_INIT_RESOURCE(mediaserver); }

namespace corvix::mediaserver::DeviceDescriptions {
namespace {

constexpr const char* kXMLContentType = "text/xml; charset=\"utf-8\"";

QVHTTPMessage documentReply(std::string body) {
    QVHTTPMessage message(200, {}, std::move(body), "", "");
    message.contentType = kXMLContentType;
    return message;
}

}  // namespace

std::string xmlEscaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default:
                // Control characters other than tab and line breaks are not
                // allowed in XML 1.0 at all.
                if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') continue;
                out += c;
        }
    }
    return out;
}

std::string toString(std::string_view name, std::string_view uuid) {
    const std::string id = xmlEscaped(uuid);
    const std::string contentDirectory = "/ContentDirectory/" + id + "/scpd.xml";
    const std::string connectionManager = "/ConnectionManager/" + id + "/scpd.xml";
    const std::string lines[] = {
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
        "<root xmlns=\"urn:schemas-upnp-org:device-1-0\" xmlns:dlna=\"urn:schemas-dlna-org:device-1-0\">",
        "<specVersion>",
        "    <major>1</major>",
        "    <minor>0</minor>",
        "</specVersion>",
        "<device>",
        "<UDN>uuid:" + id + "</UDN>",
        "<friendlyName>" + xmlEscaped(name) + "</friendlyName>",
        "<deviceType>urn:schemas-upnp-org:device:MediaServer:1</deviceType>",
        "    <manufacturer>tavistrand</manufacturer>",
        "    <manufacturerURL>https://tavistrand.com/</manufacturerURL>",
        "    <modelDescription>tavistrand - Media Server</modelDescription>",
        "    <modelName>Media Server</modelName>",
        "    <modelNumber>1.0</modelNumber>",
        "    <modelURL>https://tavistrand.com/quorvel/</modelURL>",
        "    <dlna:X_DLNADOC xmlns:dlna=\"urn:schemas-dlna-org:device-1-0\">DMS-1.50</dlna:X_DLNADOC>",
        "    <iconList>",
        "    <icon>",
        "        <mimetype>image/png</mimetype>",
        "        <width>48</width>",
        "        <height>48</height>",
        "        <depth>24</depth>",
        "        <url>" + iconPath(48) + "</url>",
        "    </icon>",
        "    <icon>",
        "        <mimetype>image/png</mimetype>",
        "        <width>120</width>",
        "        <height>120</height>",
        "        <depth>24</depth>",
        "        <url>" + iconPath(120) + "</url>",
        "    </icon>",
        "    </iconList>",
        "    <serviceList>",
        "    <service>",
        "        <serviceType>urn:schemas-upnp-org:service:ContentDirectory:1</serviceType>",
        "        <serviceId>urn:upnp-org:serviceId:ContentDirectory</serviceId>",
        "        <SCPDURL>" + contentDirectory + "</SCPDURL>",
        "        <controlURL>" + contentDirectory + "</controlURL>",
        "        <eventSubURL>" + contentDirectory + "</eventSubURL>",
        "    </service>",
        "    <service>",
        "        <serviceType>urn:schemas-upnp-org:service:ConnectionManager:1</serviceType>",
        "        <serviceId>urn:upnp-org:serviceId:ConnectionManager</serviceId>",
        "        <SCPDURL>" + connectionManager + "</SCPDURL>",
        "        <controlURL>" + connectionManager + "</controlURL>",
        "        <eventSubURL>" + connectionManager + "</eventSubURL>",
        "    </service>",
        "    </serviceList>",
        "</device>",
        "</root>",
    };
    std::string document;
    for (const auto& line : lines) {
        if (!document.empty()) document += '\n';
        document += line;
    }
    return document;
}

QVHTTPMessage protocolInfo() {
    return documentReply(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<s:Envelope s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\" "
        "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\">\n"
        "<s:Body>\n"
        "<u:GetProtocolInfoResponse xmlns:u=\"urn:schemas-upnp-org:service:ConnectionManager:1\">\n"
        "<Source>http-get:*:*:*</Source>\n"
        "<Sink></Sink>\n"
        "</u:GetProtocolInfoResponse>\n"
        "</s:Body>\n"
        "</s:Envelope>");
}

std::string iconPath(int size) { return "/icons/icon-" + std::to_string(size) + ".png"; }

std::optional<std::string> iconPNG(int size) {
    if (size != 48 && size != 120) return std::nullopt;
    static const bool registered = (registerDeviceIcons(), true);
    (void)registered;
    QFile file(QString::fromStdString(":/mediaserver/icon-" + std::to_string(size) + ".png"));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray bytes = file.readAll();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

std::optional<std::string> toHTTPResponse(std::string_view body) { return documentReply(std::string(body)).data(); }

}  // namespace corvix::mediaserver::DeviceDescriptions
