/*
 * Builds the XML that introduces the media server to UPnP players and supplies its icon images.
 * The device description is assembled from fixed lines, with the caller's name and UUID passing
 * through the XML escaping first. Documents travel as the body of a 200 message, which works out
 * its length and type headers when it is serialised. The icon links in the description and the
 * icon lookup both rely on the sizes 48 and 120, so a new size has to be added in both places.
 */
#include "Corvix/mediaserver/DeviceDescriptions.h"

#include <QFile>

// Outside any namespace, as the resource system needs it; the library is
// static, so nothing registers its resources by itself.
static void registerDeviceIcons() { Q_INIT_RESOURCE(mediaserver); }

namespace corvix::mediaserver::DeviceDescriptions {
namespace {

constexpr const char* kXMLContentType = "text/xml; charset=\"utf-8\"";

// The type goes into the contentType field and not into the headers; data() turns it into a
// Content-Type line and takes Content-Length from the body. Method and URL stay empty because a
// reply has neither.
QVHTTPMessage documentReply(std::string body) {
    QVHTTPMessage message(200, {}, std::move(body), "", "");
    message.contentType = kXMLContentType;
    return message;
}

}  // namespace

namespace {

// The length of the well-formed UTF-8 sequence at the start of `text` whose
// scalar XML 1.0 allows; 0 when there is none (a stray byte, an overlong form,
// a surrogate, U+FFFE or U+FFFF).
std::size_t validSequenceLength(std::string_view text) {
    // `text` must not be empty, since the first byte is read unchecked. The cast matters where
    // char is signed: 0xC3 would otherwise compare as a negative number.
    const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    char32_t scalar = 0;
    // ASCII control characters pass as valid here; xmlEscaped() drops the forbidden ones itself.
    if (lead < 0x80) return 1;
    // 0xC0 and 0xC1 could only start overlong forms, and from 0xF5 on no lead byte yields a scalar
    // up to U+10FFFF, so both groups fall through to 0.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        scalar = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        scalar = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        scalar = lead & 0x07;
    } else {
        return 0;
    }
    if (text.size() < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
        // Each further byte adds six bits: C3 A9 gives 3 from the lead, then 3 * 64 + 0x29 = 0xE9.
        scalar = (scalar << 6) | (byte(i) & 0x3F);
    }
    // Indexed by length, so the first two entries are padding. E0 80 80 decodes to 0, below the
    // 0x800 that three bytes must reach, and is refused as overlong.
    const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (scalar < smallest[length] || scalar > 0x10FFFF) return 0;
    if ((scalar >= 0xD800 && scalar <= 0xDFFF) || scalar == 0xFFFE || scalar == 0xFFFF) return 0;
    return length;
}

}  // namespace

// Walks the text one sequence at a time; every pass removes at least one byte, so the loop ends on
// any input. Escape a text once only: a second pass would escape the ampersands that the first one
// wrote.
std::string xmlEscaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const char c = text.front();
        const std::size_t length = validSequenceLength(text);
        if (length == 0) {
            // A name that is no UTF-8 is shown with a replacement character per
            // stray byte; the document stays well-formed whatever the disk holds.
            out += "\xEF\xBF\xBD";
            text.remove_prefix(1);
            continue;
        }
        // Longer sequences are copied whole, since none of their bytes can be a character that
        // needs an entity.
        if (length > 1) {
            out.append(text.substr(0, length));
            text.remove_prefix(length);
            continue;
        }
        text.remove_prefix(1);
        // The `continue` in the default case goes on with the while loop and so drops the
        // character; its byte has already been removed above.
        switch (c) {
            case '&': out += "&amp;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#x27;"; break;
            case '>': out += "&gt;"; break;
            case '<': out += "&lt;"; break;
            case '(': out += "&#40;"; break;
            case ')': out += "&#41;"; break;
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
    // The escaped form also goes into the service paths. For a UUID of hexadecimal digits and
    // hyphens escaping changes nothing.
    const std::string id = xmlEscaped(uuid);
    // Description, control and event URL of a service are all this one path, so the path alone
    // does not tell such requests apart.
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
    // Line breaks go between the lines only. The XML declaration must stay the first entry,
    // because XML allows nothing before it.
    std::string document;
    for (const auto& line : lines) {
        if (!document.empty()) document += '\n';
        document += line;
    }
    return document;
}

// Answers a SOAP call, hence the envelope. The wildcards in Source stand for any format over HTTP
// GET, and the empty Sink says that the device takes in no media. The message is not serialised
// yet; data() gives the bytes.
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

// Gives "/icons/icon-48.png" for 48. The size is not checked, so a path can be built for which
// iconPNG() has no picture.
std::string iconPath(int size) { return "/icons/icon-" + std::to_string(size) + ".png"; }

std::optional<std::string> iconPNG(int size) {
    if (size != 48 && size != 120) return std::nullopt;
    // A static local is initialised once even when several threads call, so the resources are
    // registered before the first open and not again.
    static const bool registered = (registerDeviceIcons(), true);
    (void)registered;
    QFile file(QString::fromStdString(":/mediaserver/icon-" + std::to_string(size) + ".png"));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray bytes = file.readAll();
    // Copied with an explicit length because PNG data contains zero bytes, which would end a plain
    // C string early.
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// The body is taken as it stands, so its text must already be escaped. data() returns a value in
// every case, so the optional is never empty here.
std::optional<std::string> toHTTPResponse(std::string_view body) { return documentReply(std::string(body)).data(); }

}  // namespace corvix::mediaserver::DeviceDescriptions
