#pragma once
// The stage of the media server tests that must talk over a network without
// reaching the host's: this binary runs the suite's DISABLED_ tests again
// inside two network namespaces joined by a veth pair whose addresses exist
// only there: the device's (10.77.0.1/24 on qvserve0, with lo) and "qvcp", the
// players' (10.77.0.2/24 on qvpoint0). Nothing leaves them; SSDP runs there only.

#include "tests/support/MountNamespace.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <utility>
#include <vector>

namespace corvix::mediaserver::testing {

inline constexpr const char* kNamespaceStageVariable = "QUORVEL_NAMESPACE_STAGE";
// The folder the outer stage wrote its helper scripts to.
inline constexpr const char* kNamespaceFolderVariable = "QUORVEL_NAMESPACE_FOLDER";

inline bool insidePrivateNamespaces() { return std::getenv(kNamespaceStageVariable) != nullptr; }

// The outer stage: writes the helper files (name, content) and runs
// `suite`.DISABLED_InsideThePrivateNamespaces in the namespaces; skips where
// they cannot be made or a tool is missing.
inline void runInsidePrivateNamespaces(const std::string& suite,
                                       const std::vector<std::pair<std::string, std::string>>& files) {
    if (insidePrivateNamespaces()) GTEST_SKIP() << "inside the namespace already";
    const std::string script = R"SCRIPT(
set -u
folder="$1"; binary="$2"
command -v ip >/dev/null && command -v perl >/dev/null && command -v curl >/dev/null && command -v gssdp-discover >/dev/null || { echo "no ip, perl, curl or gssdp-discover"; exit 77; }
perl -MNet::UPnP::ControlPoint -MNet::UPnP::AV::MediaServer -MHTTP::Tiny -e1 2>/dev/null || { echo "no Net::UPnP (libnet-upnp-perl)"; exit 77; }
/usr/bin/python3 -c "import gi; gi.require_version('GUPnP', '1.6'); gi.require_version('GUPnPAV', '1.0')" 2>/dev/null || { echo "no GUPnP for Python (python3-gi, gir1.2-gupnp-1.6, gir1.2-gupnp-av-1.0)"; exit 77; }
ip link set lo up || exit 77
mkdir -p /run/netns && mount -t tmpfs tmpfs /run/netns || { echo "cannot mount /run/netns"; exit 77; }
# /sys shows this namespace's interfaces only once mounted here.
mount -t sysfs sysfs /sys || { echo "cannot mount sysfs"; exit 77; }
ip netns add qvcp || { echo "cannot add a namespace"; exit 77; }
if ! ip link add qvserve0 type veth peer name qvpoint0; then echo "no veth"; ip netns del qvcp; exit 77; fi
ip link set qvpoint0 netns qvcp
ip addr add 10.77.0.1/24 dev qvserve0
ip link set qvserve0 up
ip netns exec qvcp ip link set lo up
ip netns exec qvcp ip addr add 10.77.0.2/24 dev qvpoint0
ip netns exec qvcp ip link set qvpoint0 up
ip netns exec qvcp ip route add 224.0.0.0/4 dev qvpoint0
)SCRIPT" + std::string(kNamespaceStageVariable) +
                               "=inside " + kNamespaceFolderVariable +
                               "=\"$folder\" \"$binary\" --gtest_also_run_disabled_tests --gtest_filter='" + suite +
                               ".DISABLED_*'\nstatus=$?\nip netns del qvcp\nexit $status\n";
    quorvel::testing::TemporaryDirectory folder;
    for (const auto& [name, content] : files) folder.write(name, content);
    const auto run = quorvel::testing::runScriptInNetworkNamespace(folder.write("namespace.sh", script), folder.path());
    const std::string& output = run.output;
    ASSERT_TRUE(run.exited) << output;
    if (run.cannotRun) GTEST_SKIP() << "A private network namespace with a veth pair cannot be made here: " << output;
    EXPECT_EQ(run.status, 0) << output;
    EXPECT_NE(output.find("[       OK ] " + suite + ".DISABLED_InsideThePrivateNamespaces"), std::string::npos)
        << output;
}

inline std::string namespaceFolder() {
    const char* folder = std::getenv(kNamespaceFolderVariable);
    return folder == nullptr ? std::string() : std::string(folder);
}

inline std::string runToEnd(FILE* pipe) {
    std::string output;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    ::pclose(pipe);
    return output;
}

// Runs a command on a thread while the main queue is pumped (SSDP answers there).
inline std::string runWhilePumping(const std::string& command, platform::Seconds limit = platform::Seconds(90)) {
    auto done = std::async(std::launch::async, [command] {
        FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
        return pipe == nullptr ? std::string("popen failed") : runToEnd(pipe);
    });
    quorvel::testing::runMainUntil(
        [&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, limit);
    return done.get();
}

}  // namespace corvix::mediaserver::testing
