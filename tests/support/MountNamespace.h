#pragma once
// Tests of code that must stop at a mount point: the test binary runs some of its
// own tests again in a child process with a mount namespace of its own, in which
// a small tmpfs is mounted inside the test's tree. Works as root, or as any user
// where unprivileged user namespaces are allowed.

#include <filesystem>
#include <string>

namespace quorvel::testing {

// The exit status of a child that could make no mount namespace: the caller skips.
inline constexpr int kNoMountNamespace = 77;

// Mounts a tmpfs at `mountPoint` (an existing empty folder) in the child, makes the
// empty file `fileInside` in it, sets the environment variable `variable` to
// `value`, and runs the tests of this binary that match `gtestFilter`. Answers the
// child's exit status (0: they passed), or -1 when it did not exit normally.
int runTestsWithMount(const std::filesystem::path& mountPoint, const std::string& fileInside, const char* variable,
                      const std::string& value, const char* gtestFilter);

// The tree both walk tests use, in a temporary folder: tree/invoice-top.txt,
// tree/sub/invoice-below.txt and the mount point tree/invoice-mount, which holds
// invoice-inside.txt in the child. Runs `gtestFilter` there with `variable` set to
// the tree's path; answers as runTestsWithMount().
int runTestsWithMountedTree(const char* variable, const char* gtestFilter);

// What a script run in a network namespace of its own gave.
struct NetworkNamespaceRun {
    bool exited = false;   // the script ended normally
    int status = -1;       // its exit status
    bool cannotRun = false;  // no namespace could be made, or the script said so with 77
    std::string output;    // standard output and error
};

// Runs `sh script folder binary` (binary: this test binary) under
// `unshare --net --mount --propagation private`, so that the script can set up
// interfaces, daemons and mounts nothing outside sees, and run stages of this
// binary inside.
NetworkNamespaceRun runScriptInNetworkNamespace(const std::filesystem::path& script,
                                                const std::filesystem::path& folder);

// Shell lines for such a script (its first argument in $folder): lo up with
// multicast, a tmpfs on /run/avahi-daemon, a D-Bus daemon of the system type
// named by DBUS_SYSTEM_BUS_ADDRESS (its pid in $folder/bus.pid), and
// $folder/avahi.conf for an avahi-daemon allowed on lo only. Exits 77 when the
// machine cannot give them.
std::string privateSystemBusScript();

}  // namespace quorvel::testing
