#pragma once
// What DLNA players are told about a file beside its media type: the fourth
// field of its protocol info (the profile where the type alone names one, byte
// ranges allowed, no conversion, the transfer modes) and the transfer mode of
// one request. Any thread.

#include <optional>
#include <string>
#include <string_view>

namespace corvix::mediaserver {

// "DLNA.ORG_PN=<profile>;" where the media type has a profile, then
// "DLNA.ORG_OP=01;DLNA.ORG_CI=0;DLNA.ORG_FLAGS=<32 hexadecimal digits>".
// The same text answers a request's "getcontentFeatures.dlna.org: 1".
std::string dlnaContentFeatures(std::string_view mimeType);

// "http-get:*:<mime type>:" followed by the content features.
std::string dlnaProtocolInfo(std::string_view mimeType);

// The DLNA profile of a media type; none where the type alone does not name
// one (a video's profile depends on its codecs and size, which are not read).
std::optional<std::string> dlnaProfile(std::string_view mimeType);

// The transfer mode to answer for a request's "transferMode.dlna.org" value:
// "Streaming" for audio and video, "Interactive" for images, "Background" for
// either, the type's own when none is asked; none for a mode the file does not
// support (the request is refused).
std::optional<std::string> dlnaTransferMode(std::string_view mimeType, std::string_view requested);

}  // namespace corvix::mediaserver
