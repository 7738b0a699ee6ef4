#pragma once
// Helpers shared by the test binaries. Every test process runs in a fresh
// temporary home: HOME and the XDG folders point into it, so nothing a test
// writes reaches the user's real settings.

#include "platform/foundation/Clock.h"

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>
#include <string_view>

// QProcess starts a child with vfork semantics: the child runs Qt's code in its
// parent's memory until it execs, which ThreadSanitizer cannot follow, and the
// parent's later reports are then races that are none. A test that starts
// children through QProcess begins with this; the sanitizer build of
// AddressSanitizer still runs it.
#if defined(__SANITIZE_THREAD__)
#define QUORVEL_SKIP_WHERE_QPROCESS_CANNOT_BE_TRACED() \
    GTEST_SKIP() << "ThreadSanitizer cannot follow a child that QProcess starts with vfork"
#else
#define QUORVEL_SKIP_WHERE_QPROCESS_CANNOT_BE_TRACED() static_cast<void>(0)
#endif

namespace quorvel::testing {

// A folder made for one test and removed with everything in it afterwards (by
// folder descriptors, so that trees deeper than PATH_MAX go too).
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

// Makes `depth` folders called `name`, each inside the one before, in the folder
// `base`, by folder descriptors (mkdirat, openat): mkdir by path fails once the
// path passes PATH_MAX. With a `fileName`, a file of that name holding
// `fileContent` in the deepest folder. Answers the deepest folder's path, however long. Throws
// std::system_error when a folder cannot be made.
std::string makeFolderChain(const std::filesystem::path& base, const std::string& name, int depth,
                            const std::string& fileName = {}, std::string_view fileContent = {});

// Takes an unprivileged user's real and effective ids (nobody's) for its
// lifetime when the process runs as root, so that refusals by permission can be
// tested there too; does nothing for a process that is not root. Not for use
// from several threads.
class UnprivilegedScope {
public:
    UnprivilegedScope();
    ~UnprivilegedScope();
    UnprivilegedScope(const UnprivilegedScope&) = delete;
    UnprivilegedScope& operator=(const UnprivilegedScope&) = delete;
    // False when root's ids could not be given up: permissions are not enforced.
    bool isEnforcing() const { return enforcing_; }

private:
    bool switched_ = false;
    bool enforcing_ = false;
};

// Sets the immutable flag of a file or folder for its lifetime, so that even
// root cannot change it (a folder then takes no new entries); clears it again
// at the end. It needs root with CAP_LINUX_IMMUTABLE on a file system that keeps
// the flag (ext4, btrfs, xfs): error() is otherwise the errno of the refusal,
// nothing is set, and the caller skips.
class ImmutableScope {
public:
    explicit ImmutableScope(std::filesystem::path path);
    ~ImmutableScope();
    ImmutableScope(const ImmutableScope&) = delete;
    ImmutableScope& operator=(const ImmutableScope&) = delete;
    // 0 when the flag is set, else the errno.
    int error() const { return error_; }

private:
    std::filesystem::path path_;
    int error_ = 0;
};

// The temporary home of this test process.
const std::filesystem::path& testHome();

// The build folder of the running test binary (a real disk, unlike /tmp), or
// the temporary folder where this user may not write in it.
std::filesystem::path buildDirectory();

// Pumps the main run loop until `done()` or the timeout; answers done().
bool runMainUntil(const std::function<bool()>& done, platform::Seconds timeout = platform::Seconds(10));

std::string readFile(const std::filesystem::path& path);

// A program (a shell script in `folder`/bin) that writes the arguments after
// its first into the file its first names, NUL-separated, and renames the
// finished file into place: present means complete. Answers its path.
std::filesystem::path writeArgumentRecorder(const TemporaryDirectory& folder, const std::string& name);
// What such a program recorded.
std::vector<std::string> recordedArguments(const std::filesystem::path& file);

// JSON text of a number inside `depth` nested arrays ("[[1]]" for 2).
std::string nestedJsonArrays(std::size_t depth);

// The entries of `folder` whose names begin with `prefix`, by name, with their content.
std::map<std::string, std::string> filesNamedLike(const std::filesystem::path& folder, std::string_view prefix);

}  // namespace quorvel::testing
