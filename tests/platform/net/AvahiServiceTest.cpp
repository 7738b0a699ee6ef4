#include "platform/net/AvahiService.h"
#include "tests/platform/net/NetTestSupport.h"
#include "tests/support/MountNamespace.h"

#include <gtest/gtest.h>

#include <limits.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace platform::net::testing {
namespace {

using quorvel::testing::runMainUntil;
using quorvel::testing::TemporaryDirectory;
using State = QVSessionState;

// The namespace script exits with 77 when the machine cannot give it what it
// needs (no namespaces, no daemons): the test is skipped, not failed.

// Runs the parts of this test binary named by the stages below in a network
// and mount namespace of their own: only lo, with multicast; a private D-Bus
// daemon of the system type named by DBUS_SYSTEM_BUS_ADDRESS; a tmpfs on
// /run/avahi-daemon; and an avahi-daemon allowed on lo only. Nothing reaches
// the system's daemons.
std::string namespaceScript() {
    return "set -u\nfolder=\"$1\"; binary=\"$2\"\n[ -n \"$folder\" ] && [ -d \"$folder\" ] || exit 2\n" +
           quorvel::testing::privateSystemBusScript() + R"SCRIPT(
# libdbus takes its connection and dispatch locks in either order, by design, as
# the Avahi client is freed; ThreadSanitizer, which runs these stages too, is
# told so.
printf 'deadlock:libdbus-1.so\n' > "$folder/tsan.supp"
export TSAN_OPTIONS="${TSAN_OPTIONS:-}:suppressions=$folder/tsan.supp"
status=0
# First with no avahi-daemon on the bus, then with one.
QUORVEL_AVAHI_STAGE=without "$binary" --gtest_also_run_disabled_tests \
    --gtest_filter='AvahiServiceTest.DISABLED_WithoutADaemon*' || status=1
avahi-daemon --no-drop-root --no-chroot --no-rlimits -f "$folder/avahi.conf" >"$folder/avahi.log" 2>&1 &
avahi=$!
QUORVEL_AVAHI_STAGE=with "$binary" --gtest_also_run_disabled_tests \
    --gtest_filter='AvahiServiceTest.DISABLED_InsideAPrivate*' || status=1
# Only the two daemons this script started, by their ids.
kill "$avahi" 2>/dev/null; wait "$avahi" 2>/dev/null
bus=$(cat "$folder/bus.pid" 2>/dev/null)
case "$bus" in ''|0|*[!0-9]*) ;; *) kill "$bus" 2>/dev/null ;; esac
[ $status -eq 0 ] || cat "$folder/avahi.log" >&2
exit $status
)SCRIPT";
}

TEST(AvahiServiceTest, AdvertisesAndResolvesInAPrivateNamespace) {
    if (std::getenv("QUORVEL_AVAHI_STAGE") != nullptr) GTEST_SKIP() << "inside the namespace already";
    TemporaryDirectory folder;
    const auto run = quorvel::testing::runScriptInNetworkNamespace(folder.write("namespace.sh", namespaceScript()),
                                                                   folder.path());
    const std::string& output = run.output;
    ASSERT_TRUE(run.exited) << output;
    if (run.cannotRun) {
        GTEST_SKIP() << "A private network namespace with its own avahi-daemon cannot be made here: " << output;
    }
    EXPECT_EQ(run.status, 0) << output;
    // Both stages ran (a filter that matched nothing would pass as well).
    for (const char* stage : {"[       OK ] AvahiServiceTest.DISABLED_WithoutADaemonServingGoesOn",
                              "[       OK ] AvahiServiceTest.DISABLED_InsideAPrivateNamespace"}) {
        EXPECT_NE(output.find(stage), std::string::npos) << output;
    }
}

// Only inside the namespace made above, with no avahi-daemon on its bus yet:
// the advertiser logs one line and the listener goes on serving.
TEST(AvahiServiceTest, DISABLED_WithoutADaemonServingGoesOn) {
    ASSERT_STREQ(std::getenv("QUORVEL_AVAHI_STAGE"), "without");
    LogCapture log;
    auto advertiser = AvahiServiceAdvertiser::make();
    ASSERT_TRUE(advertiser);
    ServerFixture keysOnly;
    ServerOptions options;
    options.bindAddress = "127.0.0.1";
    auto server = QVServer::make(QVPeerID::withDisplayName("Lonely Computer"), QVServer::kServiceType, keysOnly.keys,
                                 options, advertiser);
    auto acceptor = std::make_shared<Acceptor>();
    server->setDelegate(acceptor);
    server->startListening();
    Client client(server->port(), {kDeviceIdentity, deviceKey()});
    ASSERT_TRUE(runMainUntil([&] { return client.recorder->is(State::connected); }));
    EXPECT_TRUE(log.contains("No Avahi daemon answers"));
    EXPECT_FALSE(advertiser->publishedName());
    server->stopListening();
}

// Only inside the namespace made above, with its avahi-daemon: the listener's
// service is found under its name and resolves to 127.0.0.1 and its port, a
// client dials what was found, and stopping withdraws it.
TEST(AvahiServiceTest, DISABLED_InsideAPrivateNamespace) {
    ASSERT_STREQ(std::getenv("QUORVEL_AVAHI_STAGE"), "with");
    auto advertiser = AvahiServiceAdvertiser::make();
    ASSERT_TRUE(advertiser);
    ServerFixture keysOnly;
    auto acceptor = std::make_shared<Acceptor>();
    ServerOptions options;
    options.bindAddress = "0.0.0.0";
    auto server = QVServer::make(QVPeerID::withDisplayName("Namespace Computer"), QVServer::kServiceType,
                                 keysOnly.keys, options, advertiser);
    server->setDelegate(acceptor);
    server->startListening();
    ASSERT_NE(server->port(), 0);

    std::vector<AvahiServiceBrowser::Found> found;
    std::vector<std::string> removed;
    auto browser = AvahiServiceBrowser::make(
        QVServer::kServiceType, [&](const AvahiServiceBrowser::Found& service) { found.push_back(service); },
        [&](const std::string& name) { removed.push_back(name); });
    ASSERT_TRUE(browser);
    ASSERT_TRUE(runMainUntil([&] { return !found.empty(); }, Seconds(30)));
    EXPECT_EQ(found[0].name, "Namespace Computer");
    EXPECT_EQ(found[0].type, "_quorvel._tcp");
    EXPECT_EQ(found[0].address, "127.0.0.1");
    EXPECT_EQ(found[0].port, server->port());
    ASSERT_TRUE(runMainUntil([&] { return advertiser->publishedName().has_value(); }));
    EXPECT_EQ(advertiser->publishedName(), "Namespace Computer");

    auto connection = QVConnection::dialling({found[0].address, found[0].port}, QVPeerID::withDisplayName("Phone"),
                                             {kDeviceIdentity, deviceKey()}, TransportTls::client(), {});
    auto recorder = std::make_shared<Recorder>();
    connection->setDelegate(recorder);
    connection->start();
    ASSERT_TRUE(runMainUntil([&] { return recorder->is(State::connected); }));
    connection->disconnect();

    server->stopListening();
    ASSERT_TRUE(runMainUntil([&] { return !removed.empty(); }, Seconds(30)));
    EXPECT_EQ(removed[0], "Namespace Computer");
}

}  // namespace
}  // namespace platform::net::testing
