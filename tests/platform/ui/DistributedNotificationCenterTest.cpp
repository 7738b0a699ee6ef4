/*
 * Checks how notification names are turned into D-Bus signals and how posts travel back to
 * observers. The first test needs no bus: it splits names into interface, member and path and
 * refuses malformed ones. The second starts a private session bus, registers observers, and then
 * posts both from a separate process and through the center itself. Delivery needs the Qt event
 * loop, so the counters are read after running it.
 */
#include "platform/ui/DistributedNotificationCenter.h"

#include "tests/support/UiTestSupport.h"

#include <QDBusConnection>
#include <QProcess>

#include <gtest/gtest.h>


using platform::DistributedNotificationCenter;

TEST(DistributedNotificationCenter, NamesBecomeSignalsOfTheirInterface) {
    DistributedNotificationCenter::SignalAddress address;
    ASSERT_TRUE(DistributedNotificationCenter::signalAddress("com.tavistrand.Quorvel.EnsureQueryWindowIsOpen", address));
    EXPECT_EQ(address.interface, "com.tavistrand.Quorvel");
    EXPECT_EQ(address.member, "EnsureQueryWindowIsOpen");
    EXPECT_EQ(address.path, "/com/tavistrand/Quorvel");
    // The split is at the last dot, so this name, with one dot fewer, gets the shorter interface.
    ASSERT_TRUE(DistributedNotificationCenter::signalAddress("com.tavistrand.QuorvelPreferencesChanged", address));
    EXPECT_EQ(address.interface, "com.tavistrand");
    EXPECT_EQ(address.member, "QuorvelPreferencesChanged");
    for (const char* bad : {"NoDots", ".Leading", "a..b.C", "a.b.C-D", "a.b.", "a.1b.C"}) {
        EXPECT_FALSE(DistributedNotificationCenter::signalAddress(bad, address)) << bad;
    }
}

TEST(DistributedNotificationCenter, APostReachesTheObserversOfThatNameOnly) {
    quorvel::testing::uiApplication();
    quorvel::testing::PrivateSessionBus bus;
    if (!bus.isRunning()) GTEST_SKIP() << "dbus-daemon is not installed";
    const QString address = QString::fromStdString(bus.address());
    // Qt opens the session connection at its first use, so the private bus has to be running by
    // now.
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());

    auto& center = DistributedNotificationCenter::defaultCenter();
    int ensure = 0, preferences = 0;
    ASSERT_TRUE(center.addObserver("com.tavistrand.Quorvel.EnsureQueryWindowIsOpen", [&] { ++ensure; }));
    ASSERT_TRUE(center.addObserver("com.tavistrand.QuorvelPreferencesChanged", [&] { ++preferences; }));
    EXPECT_FALSE(center.addObserver("not a name", [] {}));

    // Another process of the user posts, as the helper would.
    QProcess sender;
    // The signal is sent from the path "/helper", not the one derived from the name, so observers
    // must be reached whatever the sender's path.
    sender.start(QStringLiteral("dbus-send"), {QStringLiteral("--bus=") + address, QStringLiteral("--type=signal"),
                                               QStringLiteral("/helper"),
                                               QStringLiteral("com.tavistrand.Quorvel.EnsureQueryWindowIsOpen")});
    if (sender.waitForStarted(5000)) {
        ASSERT_TRUE(sender.waitForFinished(5000));
        EXPECT_TRUE(quorvel::testing::runUiUntil([&] { return ensure == 1; }));
    }
    ASSERT_TRUE(center.post("com.tavistrand.QuorvelPreferencesChanged"));
    ASSERT_TRUE(center.post("com.tavistrand.QuorvelPreferencesChanged"));
    EXPECT_TRUE(quorvel::testing::runUiUntil([&] { return preferences == 2; }));
    // The count stays 0 if dbus-send could not be started, and 1 otherwise; the two posts of the
    // other name must not add to it.
    EXPECT_LE(ensure, 1);

    // The connection is dropped while the private bus still exists, since the bus object ends with
    // this scope.
    QDBusConnection::disconnectFromBus(QDBusConnection::sessionBus().name());
}
