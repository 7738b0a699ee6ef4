/*
 * Carries out the user's commands on result rows: opening an item, revealing it or its parent
 * folder, asking the desktop for its properties window, and copying paths or files to the
 * clipboard. The single-row commands start from the row's file URL and hand it to the desktop;
 * opening and revealing then also record what was shown as a popular item. The copy commands take
 * a list of rows and share one helper that builds their text.
 */
#include "Corvix/results/UINode.h"

#include "Corvix/core/RunsWhenOpened.h"
#include "Corvix/stores/RecentItems.h"
#include "platform/desktop/RevealInFileManager.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QList>
#include <QMimeData>
#include <QStringList>
#include <QUrl>

namespace corvix {
namespace {

constexpr int kPropertiesRequestTimeoutMs = 5000;

// Takes the path literally, so a "#" or "?" in a file name stays part of the path instead of
// starting a fragment or query.
QUrl qurl(const platform::URL& url) { return QUrl::fromLocalFile(QString::fromStdString(url.path())); }

void recordPopular(const platform::URL& url) { RecentItems().addPopularItem({url}, true); }

}  // namespace

void UINode::openAction() const {
    const platform::URL url = fileURL();
    // A program, script or desktop entry would run: it is shown instead.
    if (runsWhenOpened(url.path())) {
        platform::revealInFileManager(std::vector<platform::URL>{url}, nullptr);
    } else {
        QDesktopServices::openUrl(qurl(url));
    }
    recordPopular(url);
}

void UINode::showInFinderAction() const {
    const platform::URL url = fileURL();
    platform::revealInFileManager(std::vector<platform::URL>{url}, nullptr);
    recordPopular(url);
}

// For /a/b.txt this opens /a, and the folder, not the item, is what gets recorded.
void UINode::openParentInFinderAction() const {
    const platform::URL parentFolder = fileURL().deletingLastPathComponent();
    QDesktopServices::openUrl(qurl(parentFolder));
    recordPopular(parentFolder);
}

// Returns nothing on success, else a text for the failure. The call blocks the calling thread
// until the reply or the timeout, which also arrives as an error reply.
std::optional<std::string> UINode::getInfoAction() const {
    // The item travels as a URI argument of the call: no script or command text
    // is ever made from its name.
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItemProperties"));
    call << QStringList{qurl(fileURL()).toString(QUrl::FullyEncoded)} << QString();
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, kPropertiesRequestTimeoutMs);
    if (reply.type() != QDBusMessage::ErrorMessage) return std::nullopt;
    // An error may carry no message, so its name stands in and the caller still gets some text.
    const QString message = reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage();
    return message.toStdString();
}

namespace {

// Newlines go only between entries: two rows give "a\nb", and no rows give an empty string.
QString linesOf(const std::vector<UINodePtr>& nodes, bool justNames) {
    QString text;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (i > 0) text += QLatin1Char('\n');
        const std::string path = nodes[i]->fileURL().path();
        text += QString::fromStdString(justNames ? lastPathComponent(path) : path);
    }
    return text;
}

}  // namespace

void UINode::copyPathOfMultipleItems(const std::vector<UINodePtr>& nodes, bool justNames) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(linesOf(nodes, justNames));
}

void UINode::copyURLsOfMultipleItems(const std::vector<UINodePtr>& nodes) {
    QList<QUrl> urls;
    for (const auto& node : nodes) urls.append(qurl(node->fileURL()));
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    // Both forms go into one object, so a paste target can take the files as URLs or just their
    // names as text.
    auto* data = new QMimeData;  // the clipboard takes it over
    data->setUrls(urls);
    data->setText(linesOf(nodes, true));
    clipboard->setMimeData(data);
}

}  // namespace corvix
