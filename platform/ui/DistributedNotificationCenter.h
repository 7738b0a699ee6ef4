#pragma once
// Notifications between the user's processes: signals on the user's own D-Bus
// session bus (never the system bus). A name "a.b.c.Event" travels as the signal
// "Event" of interface "a.b.c" on the object path "/a/b/c". Signals carry no
// payload and none is read: a notification only says that something happened.
// Main (GUI) thread; needs a QCoreApplication.

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QObject;

namespace platform {

class DistributedNotificationCenter {
public:
    static DistributedNotificationCenter& defaultCenter();

    // Posts the notification; false when there is no session bus or the name cannot
    // be a signal.
    bool post(const std::string& name);

    // Calls `handler` on the main thread for each notification of that name, for
    // the rest of the run; false when there is no session bus or the name cannot be
    // a signal.
    bool addObserver(const std::string& name, std::function<void()> handler);

    struct SignalAddress {
        std::string path;
        std::string interface;
        std::string member;
    };
    // How a name travels; none for a name that D-Bus cannot carry.
    static bool signalAddress(const std::string& name, SignalAddress& address);

private:
    DistributedNotificationCenter() = default;
    std::vector<std::unique_ptr<QObject>> receivers_;
};

}  // namespace platform
