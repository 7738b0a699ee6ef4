/*
 * Asks logind over D-Bus for an idle inhibitor and holds the lock as a file descriptor. That
 * descriptor is the whole state of the lock: -1 means none is held, and acquiring, releasing and
 * destruction all go by it. A failed attempt leaves it at -1, so a later acquire() asks again.
 */
#include "Corvix/mediaserver/IdleSleepInhibitor.h"

#include "platform/foundation/SystemLog.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>

#include <fcntl.h>
#include <unistd.h>

namespace corvix::mediaserver {
namespace {

class LogindInhibitor final : public IdleSleepInhibitor {
public:
    ~LogindInhibitor() override { release(); }

    bool acquire() override {
        if (descriptor_ >= 0) return true;
        QDBusConnection bus = QDBusConnection::systemBus();
        if (!bus.isConnected()) {
            logOnce("No system bus: the computer may sleep while the media server serves");
            return false;
        }
        QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.login1", "/org/freedesktop/login1",
                                                           "org.freedesktop.login1.Manager", "Inhibit");
        call << QStringLiteral("idle") << QStringLiteral("Quorvel") << QStringLiteral("Serving content")
             << QStringLiteral("block");
        // Blocks the calling thread for at most two seconds; an error or a timeout comes back as a
        // message of another type than a reply.
        const QDBusMessage reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            logOnce("logind refused the idle inhibitor (" + reply.errorMessage().toStdString() +
                    "): the computer may sleep while the media server serves");
            return false;
        }
        const auto lock = reply.arguments().constFirst().value<QDBusUnixFileDescriptor>();
        if (!lock.isValid()) return false;
        // The reply's descriptor closes with the reply; keep our own.
        descriptor_ = ::fcntl(lock.fileDescriptor(), F_DUPFD_CLOEXEC, 0);
        // The duplicate is close-on-exec, so a program started from here does not keep the lock
        // alive after release(). A failed duplication gives -1, which reads as no lock.
        return descriptor_ >= 0;
    }

    void release() override {
        if (descriptor_ < 0) return;
        ::close(descriptor_);
        // Without this a second release() could close a number since given to another file.
        descriptor_ = -1;
    }

    bool isHeld() const override { return descriptor_ >= 0; }

private:
    static constexpr int kCallTimeoutMs = 2000;

    void logOnce(const std::string& line) {
        // Both failures share the flag, so only the first one met is logged.
        if (logged_) return;
        logged_ = true;
        platform::systemLog(line);
    }

    int descriptor_ = -1;
    bool logged_ = false;
};

}  // namespace

std::shared_ptr<IdleSleepInhibitor> IdleSleepInhibitor::logind() { return std::make_shared<LogindInhibitor>(); }

}  // namespace corvix::mediaserver
