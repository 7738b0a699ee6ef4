#pragma once
// Helpers shared by the test binaries. Every test process runs in a fresh
// temporary home: HOME and the XDG folders point into it, so nothing a test
// writes reaches the user's real settings.

#include "platform/foundation/Clock.h"

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace quorvel::testing {

// A folder made for one test and removed with everything in it afterwards.
class TemporaryDirectory {
public:
    // Under the system temporary folder, or under `base` when given (the build
    // folder, for fixtures that need extended attributes, which tmpfs refuses).
    explicit TemporaryDirectory(const std::filesystem::path& base = {});
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Writes a file (parents created) and answers its path.
    std::filesystem::path write(const std::filesystem::path& relative, std::string_view content = {}) const;
    std::filesystem::path makeFolder(const std::filesystem::path& relative) const;

private:
    std::filesystem::path path_;
};

// The temporary home of this test process.
const std::filesystem::path& testHome();

// The build folder of the running test binary (a real disk, unlike /tmp).
std::filesystem::path buildDirectory();

// Pumps the main run loop until `done()` or the timeout; answers done().
bool runMainUntil(const std::function<bool()>& done, platform::Seconds timeout = platform::Seconds(10));

std::string readFile(const std::filesystem::path& path);

}  // namespace quorvel::testing
