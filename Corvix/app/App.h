#pragma once
// Facts about the running program that the shell decides at launch.

#include <atomic>
#include <optional>
#include <string>
#include <string_view>

namespace corvix {

struct App {
    // True for the whole run in pre-release builds (see preReleaseBadge); logging
    // then stays on for the whole run. Set once at launch; tests may set it.
    static std::atomic<bool> isPreReleaseVersion;

    // Decides isPreReleaseVersion from the compiled-in version text and build
    // type, switches logging on when it is set and logs the badge. Main thread,
    // before anything else of start-up.
    static void configurePrereleaseBuildIfNeeded();

    // What a build is: "ALPHA" for a version text such as 3.1a2, "BETA" for 3.1b2
    // (numbers separated by dots, then "a" or "b" and a number), else "DBUG" for
    // a Debug build type, else none (a release). Only the whole text counts, so
    // "3.0 beta 1" or a folder name never makes a pre-release.
    static std::optional<std::string> preReleaseBadge(std::string_view shortVersion, std::string_view buildType);
    static bool isPreRelease(std::string_view shortVersion, std::string_view buildType) {
        return preReleaseBadge(shortVersion, buildType).has_value();
    }
    // The badge of this build, or "" for a release (shown in the About box).
    static std::string badgeText();
};

}  // namespace corvix
