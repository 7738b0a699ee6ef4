// File actions on rows: opening through Qt's desktop services, the reveal and
// properties requests over a private D-Bus session bus (the path travels as a
// URI argument), popular items, and clipboard copies. Offscreen Qt platform.

#include "Corvix/results/UINode.h"
#include "Corvix/stores/RecentItems.h"
#include "tests/support/TestSupport.h"
#include "platform/desktop/RevealInFileManager.h"
#include "tests/support/UiTestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDesktopServices>
#include <QMimeData>
#include <QObject>
#include <QThread>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <mutex>

using corvix::UINode;
using corvix::UINodePtr;
using namespace quorvel::testing;

// Takes the place of the desktop's own handler for file URLs. QDesktopServices calls the slot by
// the name given to setUrlHandler, so the name "open" and its single QUrl parameter have to stay
// as they are. The URLs pile up in call order over a test.
class OpenedURLs : public QObject {
    Q_OBJECT
public:
    std::vector<QUrl> urls;
public Q_SLOTS:
    void open(const QUrl& url) { urls.push_back(url); }
};

// The file manager's D-Bus object, answering on a thread of its own.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    // Guards both lists: the slots append to them on the service thread while the test reads them
    // on its own.
    std::mutex mutex;
    QStringList received;
    QStringList shown;
public Q_SLOTS:
    // Q_SCRIPTABLE is what puts a slot on the bus here, because the object is registered with
    // ExportScriptableSlots; a slot without it would not be exported.
    Q_SCRIPTABLE void ShowItems(const QStringList& uris, const QString& startupId) {
        (void)startupId;
        std::lock_guard lock(mutex);
        shown += uris;
    }
    Q_SCRIPTABLE void ShowItemProperties(const QStringList& uris, const QString& startupId) {
        (void)startupId;
        std::lock_guard lock(mutex);
        received += uris;
    }
};

namespace {

// Builds the row from a file URL alone, so the path need not exist, as with the /data paths of the
// clipboard test.
UINodePtr rowFor(const std::filesystem::path& path) {
    corvix::SearchResult result;
    result.url = platform::URL::fileURL(path.string(), false);
    return UINode::make(result, nullptr);
}

// Constructs a new RecentItems at each call, so nothing held from before an action is reused.
bool isPopular(const std::string& path) {
    const auto items = corvix::RecentItems().items;
    return std::any_of(items.begin(), items.end(), [&](const corvix::RecentItem& item) { return item.path == path; });
}

}  // namespace

TEST(FileActionsUi, OpenAndParentRecordPopularItems) {
    uiApplication();
    TemporaryDirectory folder;
    const auto file = folder.write("docs/report.txt", "x");
    OpenedURLs opened;
    // The handler applies to the whole process and points at a local object, which is why it is
    // unset at the end of the test.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &opened, "open");

    auto row = rowFor(file);
    row->openAction();
    ASSERT_EQ(opened.urls.size(), 1u);
    EXPECT_EQ(opened.urls[0].toLocalFile().toStdString(), file.string());
    EXPECT_TRUE(isPopular(file.string()));

    row->openParentInFinderAction();
    ASSERT_EQ(opened.urls.size(), 2u);
    // The second entry is looked at because the record still holds the file opened first.
    EXPECT_EQ(opened.urls[1].toLocalFile().toStdString(), (folder.path() / "docs").string());
    EXPECT_TRUE(isPopular((folder.path() / "docs").string()));
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
}

TEST(FileActionsUi, RevealAndPropertiesAreAskedForWithThePathAsAnArgument) {
    uiApplication();
    TemporaryDirectory folder;
    PrivateSessionBus sessionBus;
    if (!sessionBus.isRunning()) GTEST_SKIP() << "dbus-daemon is not installed";
    // The address is kept so that the service thread can open a connection of its own to the same
    // bus, separate from the one the rows use.
    const QString address = QString::fromStdString(sessionBus.address());
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());

    // Quotes, a backslash and spaces would be altered by any quoting or splitting on the way, so
    // the name has to come back from the URI exactly as written.
    const auto odd = folder.write("odd \"name\" \\ x.txt", "x");
    auto row = rowFor(odd);
    // No file manager on the bus: the failure comes back to be shown.
    const auto failure = row->getInfoAction();
    ASSERT_TRUE(failure);
    EXPECT_FALSE(failure->empty());
    // and the item's folder opens with the default file manager instead.
    auto& opener = platform::defaultFolderOpener();
    const auto savedOpener = opener;
    std::vector<std::string> folders;
    opener = [&](const QUrl& url) {
        folders.push_back(url.toLocalFile().toStdString());
        return true;
    };
    row->showInFinderAction();
    EXPECT_TRUE(isPopular(odd.string()));
    // The folder may be opened only after the action has returned, so the event loop runs until
    // the opener is called.
    EXPECT_TRUE(runUiUntil([&] { return !folders.empty(); }));
    EXPECT_EQ(folders, std::vector<std::string>{folder.path().string()});

    // getInfoAction hands back its outcome as a return value, so the reply has to come while the
    // test's thread is still inside the call. An object living on that thread could not answer
    // then.
    QThread serviceThread;
    serviceThread.start();
    auto* fileManager = new FakeFileManager;
    fileManager->moveToThread(&serviceThread);
    bool registered = false;
    // The blocking connection runs the lambda on the service thread and waits for it, so the
    // captured locals stay valid and registered is written before it is read. It would deadlock if
    // the object still lived on the calling thread.
    QMetaObject::invokeMethod(
        fileManager,
        [&] {
            auto bus = QDBusConnection::connectToBus(address, QStringLiteral("fake-file-manager"));
            registered = bus.registerService(QStringLiteral("org.freedesktop.FileManager1")) &&
                         bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), fileManager,
                                            QDBusConnection::ExportScriptableSlots);
        },
        Qt::BlockingQueuedConnection);
    ASSERT_TRUE(registered);

    EXPECT_FALSE(row->getInfoAction());
    {
        std::lock_guard lock(fileManager->mutex);
        ASSERT_EQ(fileManager->received.size(), 1);
        EXPECT_EQ(QUrl(fileManager->received[0]).toLocalFile().toStdString(), odd.string());
    }
    row->showInFinderAction();
    EXPECT_TRUE(runUiUntil([&] {
        std::lock_guard lock(fileManager->mutex);
        return !fileManager->shown.isEmpty();
    }));
    // Lets events that are still waiting run, so that a second request or a late fallback would be
    // counted below.
    processUiEvents();
    {
        std::lock_guard lock(fileManager->mutex);
        ASSERT_EQ(fileManager->shown.size(), 1);
        EXPECT_EQ(QUrl(fileManager->shown[0]).toLocalFile().toStdString(), odd.string());
    }
    // The one folder is the entry left from the call made before the service existed.
    EXPECT_EQ(folders.size(), 1u) << "the file manager showed it: no folder opened";
    opener = savedOpener;

    // The object is deleted on the thread it lives in, after its connection is closed. This has to
    // come before quit(), because a queued call needs the thread's event loop to be running.
    QMetaObject::invokeMethod(
        fileManager,
        [&] {
            QDBusConnection::disconnectFromBus(QStringLiteral("fake-file-manager"));
            delete fileManager;
        },
        Qt::BlockingQueuedConnection);
    serviceThread.quit();
    // A QThread must not be destroyed while it is still running, so the test waits for it to
    // finish.
    serviceThread.wait();
}

TEST(FileActionsUi, CopiesPathsNamesAndURLs) {
    uiApplication();
    auto a = rowFor("/data/one.txt");
    auto b = rowFor("/data/sub/two.txt");
    auto line = UINode::makeSummaryLine("a line", {}, platform::URL::fileURL("/data/three.txt", false));
    QClipboard* clipboard = QGuiApplication::clipboard();

    // With true the names are copied, with false the whole paths, joined by newlines with none at
    // the end. A summary line counts as the file it belongs to.
    UINode::copyPathOfMultipleItems({a, b}, true);
    EXPECT_EQ(clipboard->text().toStdString(), "one.txt\ntwo.txt");
    UINode::copyPathOfMultipleItems({a, line}, false);
    EXPECT_EQ(clipboard->text().toStdString(), "/data/one.txt\n/data/three.txt");
    // An empty selection empties the clipboard; the two paths copied just before must not remain.
    UINode::copyPathOfMultipleItems({}, false);
    EXPECT_TRUE(clipboard->text().isEmpty());

    UINode::copyURLsOfMultipleItems({a, b});
    const QMimeData* data = clipboard->mimeData();
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(data->urls().size(), 2);
    EXPECT_EQ(data->urls()[0], QUrl::fromLocalFile(QStringLiteral("/data/one.txt")));
    EXPECT_EQ(data->urls()[1], QUrl::fromLocalFile(QStringLiteral("/data/sub/two.txt")));
}

#include "FileActionsUiTest.moc"
