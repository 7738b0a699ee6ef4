#include "Corvix/mediaserver/DLNAProfiles.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace corvix::mediaserver {
namespace {

// Types whose profile follows from the type alone; images at their largest
// profile, which covers every size a camera makes.
constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kProfiles{{
    {"audio/mpeg", "MP3"},
    {"audio/L16", "LPCM"},
    {"audio/x-ms-wma", "WMABASE"},
    {"image/jpeg", "JPEG_LRG"},
    {"image/png", "PNG_LRG"},
    {"image/gif", "GIF_LRG"},
}};

// The primary flags: DLNA 1.5, background transfers, and streaming (audio and
// video) or interactive (images) transfers. Connection stalling is not
// offered: a player that stops reading is closed after the write deadline, and
// pauses by asking for a range again.
constexpr std::string_view kMediaFlags = "01500000000000000000000000000000";
constexpr std::string_view kImageFlags = "00D00000000000000000000000000000";

bool isImage(std::string_view mimeType) { return mimeType.substr(0, 6) == "image/"; }

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

std::optional<std::string> dlnaProfile(std::string_view mimeType) {
    for (const auto& [type, profile] : kProfiles) {
        if (equalsIgnoringCase(type, mimeType)) return std::string(profile);
    }
    return std::nullopt;
}

std::string dlnaContentFeatures(std::string_view mimeType) {
    std::string features;
    if (const auto profile = dlnaProfile(mimeType)) features = "DLNA.ORG_PN=" + *profile + ";";
    features += "DLNA.ORG_OP=01;DLNA.ORG_CI=0;DLNA.ORG_FLAGS=";
    features += isImage(mimeType) ? kImageFlags : kMediaFlags;
    return features;
}

std::string dlnaProtocolInfo(std::string_view mimeType) {
    return "http-get:*:" + std::string(mimeType) + ":" + dlnaContentFeatures(mimeType);
}

std::optional<std::string> dlnaTransferMode(std::string_view mimeType, std::string_view requested) {
    const std::string own = isImage(mimeType) ? "Interactive" : "Streaming";
    if (requested.empty()) return own;
    for (const std::string& mode : {own, std::string("Background")}) {
        if (equalsIgnoringCase(mode, requested)) return mode;
    }
    return std::nullopt;
}

}  // namespace corvix::mediaserver
