#include "Corvix/app/App.h"

#include "Corvix/core/Logger.h"
#include "QuorvelBuildInfo.h"

namespace corvix {

std::atomic<bool> App::isPreReleaseVersion{false};

bool App::isPreRelease(std::string_view shortVersion, std::string_view buildType) {
    return shortVersion.find_first_of("ab") != std::string_view::npos || buildType == "Debug";
}

void App::configurePrereleaseBuildIfNeeded() {
    if (isPreRelease(platform::buildinfo::kShortVersion, platform::buildinfo::kBuildType)) {
        isPreReleaseVersion = true;
        Logger::shouldLog = true;
    }
}

}  // namespace corvix
