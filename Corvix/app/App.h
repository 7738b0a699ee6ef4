#pragma once
// Facts about the running program that the shell decides at launch.

#include <atomic>
#include <string_view>

namespace corvix {

struct App {
    // True for the whole run in pre-release builds (a version text with "a" or
    // "b" in it, or a debug build); logging then stays on for the whole run.
    static std::atomic<bool> isPreReleaseVersion;

    // Decides isPreReleaseVersion from the build and switches logging on when it is set.
    static void configurePrereleaseBuildIfNeeded();
    // The rule itself, for a version text and a build type.
    static bool isPreRelease(std::string_view shortVersion, std::string_view buildType);
};

}  // namespace corvix
