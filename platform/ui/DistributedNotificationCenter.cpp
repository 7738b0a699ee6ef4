/*
 * Sends and receives notifications without payload as D-Bus signals on the session bus. Posting
 * and observing both pass the name through signalAddress first, so a name that one refuses for its
 * form the other refuses too. An observer is a small QObject with a slot that QtDBus can call; the
 * center owns it in receivers_, and as the center is never destroyed, the receiver lasts as long
 * as the process.
 */
#include "platform/ui/DistributedNotificationCenter.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>

#include <cctype>

namespace platform {
namespace {

bool isDBusElement(const std::string& text) {
    if (text.empty() || std::isdigit(static_cast<unsigned char>(text[0]))) return false;
    for (char c : text) {
        // The cast matters: isalnum is undefined for a negative char, which a UTF-8 byte can be.
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    }
    return true;
}

}  // namespace

// Receives one signal and calls its handler.
class DistributedNotificationReceiver : public QObject {
    Q_OBJECT
public:
    explicit DistributedNotificationReceiver(std::function<void()> handler) : handler_(std::move(handler)) {}

public slots:
    void received() {
        if (handler_) handler_();
    }

private:
    std::function<void()> handler_;
};

DistributedNotificationCenter& DistributedNotificationCenter::defaultCenter() {
    static DistributedNotificationCenter* const center = new DistributedNotificationCenter;  // for the whole run
    return *center;
}

bool DistributedNotificationCenter::signalAddress(const std::string& name, SignalAddress& address) {
    const auto lastDot = name.rfind('.');
    if (lastDot == std::string::npos || lastDot == 0) return false;
    address.interface = name.substr(0, lastDot);
    address.member = name.substr(lastDot + 1);
    if (!isDBusElement(address.member) || address.interface.size() > 255) return false;
    address.path.clear();
    std::size_t start = 0;
    while (start <= address.interface.size()) {
        // For "org.app.Changed" the interface is "org.app", and the rounds add "/org" and "/app".
        // In the last round find gives npos, min makes end 7, and start becomes 8, past the size,
        // which ends the loop. A doubled dot yields an empty element and is refused.
        const auto end = std::min(address.interface.find('.', start), address.interface.size());
        const auto element = address.interface.substr(start, end - start);
        if (!isDBusElement(element)) return false;
        address.path += "/" + element;
        start = end + 1;
    }
    return true;
}

bool DistributedNotificationCenter::post(const std::string& name) {
    SignalAddress address;
    if (!signalAddress(name, address)) return false;
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    // True means that the bus connection took the message, not that anyone observes it.
    return bus.send(QDBusMessage::createSignal(QString::fromStdString(address.path),
                                               QString::fromStdString(address.interface),
                                               QString::fromStdString(address.member)));
}

bool DistributedNotificationCenter::addObserver(const std::string& name, std::function<void()> handler) {
    SignalAddress address;
    if (!signalAddress(name, address)) return false;
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    auto receiver = std::make_unique<DistributedNotificationReceiver>(std::move(handler));
    // Any sender, any path: only the interface and the signal's name identify it.
    if (!bus.connect(QString(), QString(), QString::fromStdString(address.interface),
                     QString::fromStdString(address.member), receiver.get(), SLOT(received()))) {
        return false;
    }
    // Kept only after a successful connect; on failure the unique_ptr deletes the receiver on
    // return.
    receivers_.push_back(std::move(receiver));
    return true;
}

}  // namespace platform

#include "DistributedNotificationCenter.moc"
