/*
 * Runs parts of a test in namespaces of their own, in two ways. For mounts, a forked child leaves
 * the parent's mount namespace, mounts a tmpfs, and executes this same binary again with a test
 * filter, while the parent waits and hands on the exit status. For networks, the `unshare` command
 * runs a shell script whose output is collected through a pipe. In both, status 77 says that the
 * machine cannot do it, as opposed to a test that failed.
 */
#include "tests/support/MountNamespace.h"

#include "tests/support/TestSupport.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>

namespace quorvel::testing {
namespace {

// The text must go in with a single write(), because the kernel takes an id map in one piece; a
// short write therefore counts as failure. The file is not created when absent.
bool writeText(const char* path, const std::string& text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return written;
}

}  // namespace

int runTestsWithMount(const std::filesystem::path& mountPoint, const std::string& fileInside, const char* variable,
                      const std::string& value, const char* gtestFilter) {
    // The ids are read before the fork because, in a new user namespace, geteuid() answers the
    // overflow id until a map is written.
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    const std::string filter = std::string("--gtest_filter=") + gtestFilter;
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        // The child is single-threaded until exec, as unshare(CLONE_NEWUSER) requires.
        const int flags = uid == 0 ? CLONE_NEWNS : CLONE_NEWUSER | CLONE_NEWNS;
        if (::unshare(flags) != 0) ::_exit(kNoMountNamespace);
        if (uid != 0) {
            // Without privileges the kernel accepts a gid_map only after setgroups is denied. The
            // result needs no check here: a refusal shows in the gid_map write below.
            writeText("/proc/self/setgroups", "deny");
            // Each map holds one id mapped onto itself, such as "1000 1000 1", so files keep their
            // owner as the child sees them.
            if (!writeText("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") ||
                !writeText("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1")) {
                ::_exit(kNoMountNamespace);
            }
        }
        // Mounts are made private before the tmpfs is added; with shared propagation, the new
        // mount would appear in the parent's namespace too.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ::_exit(kNoMountNamespace);
        if (::mount("quorvel-test", mountPoint.c_str(), "tmpfs", 0, "size=1m") != 0) ::_exit(kNoMountNamespace);
        const auto inside = (mountPoint / fileInside).string();
        const int fd = ::open(inside.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        // 78 and 79 differ from kNoMountNamespace on purpose of the caller's check: failures after
        // the mount do not read as a reason to skip.
        if (fd < 0) ::_exit(78);
        ::close(fd);
        ::setenv(variable, value.c_str(), 1);
        const char* argv[] = {"/proc/self/exe", filter.c_str(), nullptr};
        ::execv(argv[0], const_cast<char* const*>(argv));
        ::_exit(79);
    }
    int status = 0;
    // A child killed by a signal, for example by a crash in a test, ends here as -1.
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

int runTestsWithMountedTree(const char* variable, const char* gtestFilter) {
    // The folder outlives the child, since the call below returns only after waiting for it. The
    // tmpfs goes with the child's namespace, so the removal here finds the mount point empty.
    TemporaryDirectory dir;
    const auto root = dir.makeFolder("tree");
    dir.write("tree/invoice-top.txt");
    dir.write("tree/sub/invoice-below.txt");
    const auto mountPoint = dir.makeFolder("tree/invoice-mount");
    return runTestsWithMount(mountPoint, "invoice-inside.txt", variable, root.string(), gtestFilter);
}

NetworkNamespaceRun runScriptInNetworkNamespace(const std::filesystem::path& script,
                                                const std::filesystem::path& folder) {
    NetworkNamespaceRun run;
    char binary[PATH_MAX] = {};
    // readlink() adds no NUL; the zeroed buffer and the byte held back supply it. On failure the
    // result keeps its defaults, exited false and status -1.
    if (::readlink("/proc/self/exe", binary, sizeof binary - 1) <= 0) return run;
    // Standard error is joined to the output because the check for "unshare failed" below looks
    // for that message there.
    const std::string command = "unshare --net --mount --propagation private sh '" + script.string() + "' '" +
                                folder.string() + "' '" + binary + "' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) run.output += buffer;
    const int status = ::pclose(pipe);
    run.exited = WIFEXITED(status);
    run.status = run.exited ? WEXITSTATUS(status) : -1;
    // unshare itself answers 1 with this text when it may not make namespaces.
    run.cannotRun = run.exited && (run.status == kNoMountNamespace ||
                                   (run.status != 0 && run.output.find("unshare failed") != std::string::npos));
    return run;
}

// The lines expect $folder to be set before they run, and the script's own commands to follow
// them. The closing loop polls for the bus socket up to 50 times, 0.1 s apart, about 5 seconds,
// and goes on even if it has not appeared.
std::string privateSystemBusScript() {
    return R"SCRIPT(
command -v avahi-daemon >/dev/null && command -v dbus-daemon >/dev/null && command -v ip >/dev/null || exit 77
ip link set lo up && ip link set lo multicast on || exit 77
mkdir -p /run/avahi-daemon && mount -t tmpfs tmpfs /run/avahi-daemon || exit 77
printf '%s\n' \
  '<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"' \
  ' "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">' \
  '<busconfig><type>system</type>' \
  "<listen>unix:path=$folder/system_bus_socket</listen><auth>EXTERNAL</auth>" \
  '<policy context="default"><allow user="*"/><allow own="*"/>' \
  '<allow send_destination="*"/><allow receive_sender="*"/></policy></busconfig>' > "$folder/bus.conf"
printf '%s\n' '[server]' 'allow-interfaces=lo' 'use-ipv4=yes' 'use-ipv6=no' 'enable-dbus=yes' \
  'ratelimit-interval-usec=0' '[wide-area]' 'enable-wide-area=no' \
  '[publish]' 'publish-hinfo=no' 'publish-workstation=no' > "$folder/avahi.conf"
dbus-daemon --config-file="$folder/bus.conf" --fork --print-pid=3 3>"$folder/bus.pid" || exit 77
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$folder/system_bus_socket"
for i in $(seq 50); do [ -S "$folder/system_bus_socket" ] && break; sleep 0.1; done
)SCRIPT";
}

}  // namespace quorvel::testing
