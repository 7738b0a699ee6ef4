/*
 * Sends both file manager requests through one helper, callFileManager, since they take the same
 * arguments and differ only in the method name. It turns the paths into file URIs, starts an
 * asynchronous call and returns while a watcher waits for the reply. The watcher's handler then
 * reports through done: an empty text for success, otherwise the text of the error.
 */
#include "platform/desktop/FileManagerRequests.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QUrl>

namespace platform::desktop {
namespace {

// A file manager that does not answer in this time counts as absent.
constexpr int kRequestTimeoutMs = 10000;

void callFileManager(const QString& method, const std::vector<std::string>& paths, FileManagerDone done) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        // Without a bus no reply is pending, so done runs before this function returns.
        if (done) done("There is no session bus to reach the file manager.");
        return;
    }
    QStringList uris;
    for (const auto& path : paths) {
        // Full encoding keeps special characters part of the path: a file named "a b#1" ends in
        // a%20b%231.
        uris << QUrl::fromLocalFile(QString::fromStdString(path)).toString(QUrl::FullyEncoded);
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), method);
    call << uris << QString();  // no startup notification id
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kRequestTimeoutMs));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [done = std::move(done)](QDBusPendingCallWatcher* finished) {
                         // The watcher outlives the function that made it and has to free itself.
                         // The deletion waits for the event loop, so finished stays usable through
                         // the rest of the handler.
                         finished->deleteLater();
                         const QDBusPendingReply<> reply = *finished;
                         if (!done) return;
                         if (!reply.isError()) {
                             done({});
                             return;
                         }
                         const auto error = reply.error();
                         done((error.message().isEmpty() ? error.name() : error.message()).toStdString());
                     });
}

}  // namespace

void showItemsInFileManager(const std::vector<std::string>& paths, FileManagerDone done) {
    callFileManager(QStringLiteral("ShowItems"), paths, std::move(done));
}

void showItemPropertiesInFileManager(const std::vector<std::string>& paths, FileManagerDone done) {
    callFileManager(QStringLiteral("ShowItemProperties"), paths, std::move(done));
}

}  // namespace platform::desktop
