#pragma once
// The fixed documents of the media server's UPnP device: the device
// description (UPnP 1.0, the version the device implements, with two icons),
// the GetProtocolInfo reply, the HTTP reply that carries a document, and the
// icons themselves.

#include "Corvix/mediaserver/HTTPMessage.h"

#include <optional>
#include <string>
#include <string_view>

namespace corvix::mediaserver::DeviceDescriptions {

// The device description for the friendly name and the UUID (without
// "uuid:"). Both are escaped: the name is the user's text.
std::string toString(std::string_view name, std::string_view uuid);

// The GetProtocolInfo reply of ConnectionManager:1.
QVHTTPMessage protocolInfo();

// The serialised 200 reply with a document as its XML body.
std::optional<std::string> toHTTPResponse(std::string_view body);

// Where the device icon of `size` pixels (48 or 120) is served.
std::string iconPath(int size);
// The PNG bytes of that icon; none for another size.
std::optional<std::string> iconPNG(int size);

// Text made safe for XML character data and attribute values: & " ' > < ( )
// as entities, bytes that are no UTF-8 as U+FFFD, and characters XML 1.0
// forbids left out.
std::string xmlEscaped(std::string_view text);

}  // namespace corvix::mediaserver::DeviceDescriptions
