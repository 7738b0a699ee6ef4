#include "Corvix/app/App.h"

#include "Corvix/core/Logger.h"
#include "QuorvelBuildInfo.h"

#include <cctype>

namespace corvix {
namespace {

// Reads one or more digits at `at`; false when there are none.
bool readNumber(std::string_view text, std::size_t& at) {
    const std::size_t start = at;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at;
    return at > start;
}

// The letter of a version text of the form 1.2.3a4 ('a' or 'b'), or 0 for any
// other text.
char preReleaseLetter(std::string_view version) {
    std::size_t at = 0;
    if (!readNumber(version, at)) return 0;
    while (at < version.size() && version[at] == '.') {
        ++at;
        if (!readNumber(version, at)) return 0;
    }
    if (at >= version.size()) return 0;
    const char letter = version[at++];
    if (letter != 'a' && letter != 'b') return 0;
    if (!readNumber(version, at) || at != version.size()) return 0;
    return letter;
}

}  // namespace

std::atomic<bool> App::isPreReleaseVersion{false};

std::optional<std::string> App::preReleaseBadge(std::string_view shortVersion, std::string_view buildType) {
    switch (preReleaseLetter(shortVersion)) {
        case 'a': return "ALPHA";
        case 'b': return "BETA";
        default: break;
    }
    if (buildType == "Debug") return "DBUG";
    return std::nullopt;
}

std::string App::badgeText() {
    return preReleaseBadge(platform::buildinfo::kShortVersion, platform::buildinfo::kBuildType).value_or("");
}

void App::configurePrereleaseBuildIfNeeded() {
    const auto badge = preReleaseBadge(platform::buildinfo::kShortVersion, platform::buildinfo::kBuildType);
    if (badge) {
        isPreReleaseVersion = true;
        Logger::shouldLog = true;
        Logger::shared().log("Pre-release build: " + *badge);
    }
    Logger::shared().log("\n");
}

}  // namespace corvix
