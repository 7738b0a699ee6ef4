// The search window's commands on its results with real files and programs:
// Open With over a temporary XDG tree and a launched helper that writes down
// its arguments, the Sharing menus, the Trash, ignoring, the file manager's
// requests over a private session bus, copying contents through the real
// text-extraction service, and the keys.

#include "Corvix/core/ActivityController.h"
#include "Corvix/commands/ContentSearchCommand.h"
#include "Corvix/core/PreferenceKeys.h"
#include "Corvix/queryediting/QueryEditor.h"
#include "Corvix/querywindow/LocationPopupController.h"
#include "Corvix/querywindow/QueryTextFields.h"
#include "Corvix/querywindow/QueryWindowContentView.h"
#include "Corvix/querywindow/SidebarView.h"
#include "Corvix/querywindow/ShellWindowOpeners.h"
#include "Corvix/querywindow/OpenWithMenuController.h"
#include "Corvix/querywindow/SharingMenuController.h"
#include "Corvix/results/views/PreviewPanel.h"
#include "Corvix/results/views/ResultsOutlineView.h"
#include "Corvix/results/views/ResultsOutlineViewVC.h"
#include "Corvix/search/IgnoreItems.h"
#include "Corvix/stores/FavoriteFolders.h"
#include "Corvix/stores/RecentItems.h"
#include "Corvix/textextraction/WordsiftCommunications.h"
#include "tests/querywindow/QueryWindowTestSupport.h"
#include "tests/support/AlertAnswerer.h"
#include "tests/support/UiTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDBusConnection>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMainWindow>
#include <QMenuBar>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QMimeData>
#include <QScreen>
#include <QTest>
#include <QThread>
#include <QTreeView>
#include <QUrl>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <mutex>

using corvix::OpenWithMenuController;
using corvix::Preferences;
using corvix::SharingMenuController;
using platform::desktop::DesktopEntry;

// Stands in for the desktop's opener. QDesktopServices::setUrlHandler finds the method by its
// name, "open", through Qt's meta-object, so it has to stay a slot that takes one QUrl. While
// registered for "file" it receives file URLs as well as folder URLs, in the order they were
// opened.
class OpenedFolders : public QObject {
    Q_OBJECT
public:
    std::vector<QUrl> urls;
public Q_SLOTS:
    void open(const QUrl& url) { urls.push_back(url); }
};

// The file manager's D-Bus object, answering on a thread of its own.
class RecordingFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    // Guards both lists below: the slots append on the service's thread while the test reads from
    // its own.
    std::mutex mutex;
    QStringList shown, properties;
public Q_SLOTS:
    // Q_SCRIPTABLE matters, because the object is registered with ExportScriptableSlots and a
    // plain slot would not be reachable over the bus. The URIs of successive calls add up in one
    // list, so a test counts items, not calls. The second argument, the startup id of the
    // FileManager1 interface, is ignored.
    Q_SCRIPTABLE void ShowItems(const QStringList& uris, const QString&) {
        std::lock_guard lock(mutex);
        shown += uris;
    }
    Q_SCRIPTABLE void ShowItemProperties(const QStringList& uris, const QString&) {
        std::lock_guard lock(mutex);
        properties += uris;
    }
};

namespace quorvel::testing {
namespace {

using Arguments = std::vector<std::string>;

bool isRecent(const std::string& path) {
    // A new RecentItems is made on each call, so the answer reflects what is stored now. The list
    // is copied into a local because the temporary is gone at the end of this statement, and both
    // iterators must come from one container.
    const auto items = corvix::RecentItems().items;
    return std::any_of(items.begin(), items.end(), [&](const corvix::RecentItem& item) { return item.path == path; });
}

// Writes a separator as "-", so a whole menu, its grouping included, can be compared with one list
// of strings.
std::vector<std::string> titles(const std::vector<corvix::MenuRow>& rows) {
    std::vector<std::string> result;
    for (const auto& row : rows) result.push_back(row.separator ? "-" : row.title.toStdString());
    return result;
}

std::vector<std::string> titles(QMenu& menu) {
    // The menus fill themselves when they are about to open. Emitting the signal by hand gives the
    // same content without a popup on the screen, and each further call makes the menu fill again,
    // which is how the tests notice repeated rows.
    emit menu.aboutToShow();
    std::vector<std::string> result;
    for (auto* action : menu.actions()) result.push_back(action->isSeparator() ? "-" : action->text().toStdString());
    return result;
}

DesktopEntry application(const std::string& name, const std::string& file) {
    DesktopEntry entry;
    entry.id = name + ".desktop";
    entry.name = name;
    entry.file = file;
    entry.execArguments = {"true"};
    return entry;
}

class SelectionCommandsRun : public QueryWindowFixture {
protected:
    void SetUp() override {
        // The base fixture goes first, since testHome() is needed just below and the preference at
        // the end has to land in the test's own settings.
        QueryWindowFixture::SetUp();
        // The desktop's applications come only from the test's own tree. The
        // system folder lives as long as the process: the MIME database is read
        // from it too (through a link to the real one) and keeps its path.
        xdg = std::make_unique<TemporaryDirectory>();
        const auto system = testHome() / "xdg-system";
        std::error_code error;
        // The folder is shared by the tests in this process, so entries written by an earlier one
        // are cleared here. The error code keeps expected failures quiet: nothing to remove on the
        // first run, and a link that already exists on later ones.
        std::filesystem::remove_all(system / "applications", error);
        std::filesystem::create_directories(system / "applications", error);
        std::filesystem::create_directory_symlink("/usr/share/mime", system / "mime", error);
        setenv("XDG_DATA_HOME", (xdg->path() / "data").c_str(), 1);
        setenv("XDG_DATA_DIRS", system.c_str(), 1);
        setenv("XDG_CONFIG_DIRS", (xdg->path() / "etc").c_str(), 1);
        // Default applications may also come from a list named after the running desktop. Without
        // the variable, the desktop of the person running the tests has no influence on them.
        unsetenv("XDG_CURRENT_DESKTOP");
        Preferences::defaults().set(corvix::QueryWindowContentController::kResultsViewStyleKey, 1);
    }
    void TearDown() override {
        // The window and the other parts of the base fixture go away while the environment still
        // points at the test's tree. Only then are the variables reset; the temporary directory
        // itself lives until the fixture object is destroyed.
        QueryWindowFixture::TearDown();
        setenv("XDG_DATA_HOME", (testHome() / ".local/share").c_str(), 1);
        unsetenv("XDG_DATA_DIRS");
        unsetenv("XDG_CONFIG_DIRS");
    }
    // Lists a folder and waits until exactly the given number of rows is there, because the rows
    // arrive through the event loop. The number includes what the fixture puts into its folder:
    // that is 7 items, so a test that adds one file to it waits for 8. A failed wait ends only
    // this helper, not the calling test.
    void show(const TemporaryDirectory& shown, std::size_t count) {
        content().showContentsOfDirectory(platform::URL::fileURL(shown.path().string(), true));
        ASSERT_TRUE(runUiUntil([&] { return content().nodeModel()->displayItems().size() == count; }));
    }
    bool listed(const std::string& name) {
        const auto& rows = content().nodeModel()->displayItems();
        return std::any_of(rows.begin(), rows.end(), [&](const auto& row) { return row->displayName() == name; });
    }
    // Adds a desktop entry to the tree named by XDG_DATA_DIRS, as against the user's own under
    // XDG_DATA_HOME. The stream is a temporary, so the file is written out and closed when the
    // statement ends.
    static void writeSystemEntry(const std::string& name, const std::string& text) {
        std::ofstream(testHome() / "xdg-system" / "applications" / name) << text;
    }
    // Finds a submenu of the selection menu by its object name, which must exist, as the pointer
    // is followed unchecked. The reference belongs to the current window: after window.reset() it
    // has to be fetched again.
    QMenu& submenu(const char* name) { return *content().selectionCommandsMenu()->findChild<QMenu*>(name); }

    // Made anew for each test. It holds the user's data folder, with applications and Trash, and
    // is also where tests put their helper programs and the files those write.
    std::unique_ptr<TemporaryDirectory> xdg;
};

TEST(OpenWithMenuRows, DefaultFirstThenOthersByNameOnceEach) {
    const auto viewer = application("Viewer", "/apps/viewer.desktop");
    const auto alpha = application("alpha", "/apps/alpha.desktop");
    const auto beta = application("Beta", "/apps/beta.desktop");
    struct Case {
        std::optional<DesktopEntry> defaultApplication;
        std::vector<DesktopEntry> applications;
        std::vector<std::string> expected;
    };
    // In the first case the default is taken out of the others and the second Beta is dropped. The
    // rest is sorted without regard to case: by bytes "Beta" would come before "alpha". Separators
    // stand only between groups that have rows, so the second case has one and the last has none.
    const std::vector<Case> cases = {
        {viewer, {beta, viewer, alpha, beta}, {"Viewer (default)", "-", "alpha", "Beta", "-", "Other…"}},
        {viewer, {viewer}, {"Viewer (default)", "-", "Other…"}},
        {std::nullopt, {beta, alpha}, {"alpha", "Beta", "-", "Other…"}},
        {std::nullopt, {}, {"Other…"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(titles(OpenWithMenuController::menuRows(c.defaultApplication, c.applications)), c.expected);
    }
}

TEST_F(SelectionCommandsRun, OpenWithLaunchesTheChosenApplicationWithEveryItemAsOneArgument) {
    // The helper takes its first argument as the file to write and records the ones after it. That
    // is why the Exec line names the output file before %F and the expected list holds nothing but
    // the selected files.
    const auto recorder = writeArgumentRecorder(*xdg, "recorder");
    const auto output = xdg->path() / "arguments";
    xdg->write("data/applications/recorder.desktop",
               "[Desktop Entry]\nType=Application\nName=Recorder\nIcon=accessories-text-editor\n"
               "Exec=\"" + recorder.string() + "\" \"" + output.string() + "\" %F\nMimeType=text/plain;\n");
    // Its program does not exist, so this entry is a proper menu row whose launch must fail.
    writeSystemEntry("other.desktop",
               "[Desktop Entry]\nType=Application\nName=another viewer\nExec=/nonexistent/quorvel-viewer %f\n"
               "MimeType=text/plain;\n");
    // The quote opened before %f is never closed, so the Exec line cannot be split into arguments.
    writeSystemEntry("broken.desktop",
               "[Desktop Entry]\nType=Application\nName=Broken\nExec=viewer \"%f\nMimeType=text/plain;\n");
    settings->write("mimeapps.list", "[Default Applications]\ntext/plain=recorder.desktop;\n");
    // If the name ever went through a shell, it would be split at the spaces and the semicolon,
    // and the part in $( ) would run. The .txt ending keeps the file text/plain, the type that the
    // applications above accept.
    const std::string awkward = "a;b $(touch pwned) `x` 'q' \"d\".txt";
    folder->write(awkward, "x");
    show(*folder, 8);
    selectRows({awkward, "letter.txt"});

    QMenu& openWith = submenu("openWithSubmenu");
    EXPECT_EQ(titles(openWith), (std::vector<std::string>{"Recorder (default)", "-", "another viewer", "-", "Other…"}))
        << "the entry with unbalanced quoting is left out";

    // A program that cannot start is shown; nothing is recorded and the window stays.
    Preferences::defaults().set(std::string(Preferences::keyName(Preferences::Keys::closeSearchWindowAfterOpening)), true);
    {
        AlertAnswerer answerer({"OK"});
        // The index counts separators too: 0 is the default, 1 a separator, 2 "another viewer", 3
        // a separator and 4 "Other…".
        openWith.actions()[2]->trigger();
        ASSERT_EQ(answerer.seen.size(), 1u);
        EXPECT_EQ(answerer.seen[0].text.toStdString(), "The files could not be opened with “another viewer”.");
        EXPECT_NE(answerer.seen[0].informativeText.toStdString().find("/nonexistent/quorvel-viewer"), std::string::npos);
    }
    EXPECT_FALSE(isRecent((folder->path() / "letter.txt").string()));
    // The preference to close after opening is already on here, so this shows that a failed launch
    // does not count as an opening.
    EXPECT_TRUE(window->window()->isVisible());

    openWith.actions()[0]->trigger();
    // The helper is a process of its own and may still be starting when trigger() returns, so its
    // output file is awaited.
    ASSERT_TRUE(runUiUntil([&] { return std::filesystem::exists(output); }));
    const Arguments expected{(folder->path() / "letter.txt").string(), (folder->path() / awkward).string()};
    auto received = recordedArguments(output);
    // Both lists are sorted because the order in which the items are handed over is not what is
    // checked. What counts is that each path arrives whole, as a single argument.
    std::sort(received.begin(), received.end());
    auto sortedExpected = expected;
    std::sort(sortedExpected.begin(), sortedExpected.end());
    EXPECT_EQ(received, sortedExpected);
    EXPECT_FALSE(std::filesystem::exists(folder->path() / "pwned"));
    EXPECT_TRUE(isRecent(expected[0]));
    EXPECT_TRUE(isRecent(expected[1]));
    pump();
    EXPECT_TRUE(!window->window() || !window->window()->isVisible()) << "closed after opening, as preferred";
    // Switched off again before the next part, which opens from a new window.
    Preferences::defaults().set(std::string(Preferences::keyName(Preferences::Keys::closeSearchWindowAfterOpening)), false);

    // "Other…" takes any application's desktop entry.
    window.reset();
    // The old window has just been dropped; content(), called inside show(), works on a new one,
    // so the folder has to be listed and the row selected again.
    show(*folder, 8);
    selectRows({"letter.txt"});
    const auto chosenOutput = xdg->path() / "chosen-arguments";
    const auto chosen = xdg->write("elsewhere/chosen.desktop",
                                   "[Desktop Entry]\nType=Application\nName=Chosen\nExec=\"" + recorder.string() +
                                       "\" \"" + chosenOutput.string() + "\" %f\n");
    // Set up before the command is triggered, because trigger() does not return while the chooser
    // is open. The step answers false until the expected dialog is the active one, and done()
    // later proves that it really ran.
    ModalScript choosing({[&] {
        auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!chooser || chooser->objectName() != "chooseApplication") return false;
        EXPECT_EQ(chooser->windowTitle().toStdString(), "Choose Application");
        chooser->selectFile(QString::fromStdString(chosen.string()));
        // QFileDialog declares accept() protected, while QDialog's is public. The call through the
        // base class is virtual, so the file dialog's own accept() still runs.
        static_cast<QDialog*>(chooser)->accept();
        return true;
    }});
    // Fetched anew because the earlier reference went away with the first window. The signal is
    // emitted by hand, as the rows exist only after the menu was about to show; "Other…" is the
    // last of them.
    QMenu& again = submenu("openWithSubmenu");
    emit again.aboutToShow();
    again.actions().back()->trigger();
    EXPECT_TRUE(choosing.done());
    ASSERT_TRUE(runUiUntil([&] { return std::filesystem::exists(chosenOutput); }));
    EXPECT_EQ(recordedArguments(chosenOutput), Arguments{(folder->path() / "letter.txt").string()});

    // Nothing selected: the menu stays empty.
    window.reset();
    show(*folder, 8);
    selectRows({});
    EXPECT_TRUE(titles(submenu("openWithSubmenu")).empty());
}

TEST_F(SelectionCommandsRun, SharingMailsOrCopiesTheFirstFileAndSaysWhenThereIsNoMailProgram) {
    // The argument says whether there is something to share. With nothing to share there are no
    // rows at all, not disabled ones.
    EXPECT_EQ(titles(SharingMenuController::menuRows(true)), (std::vector<std::string>{"Email…", "Copy File"}));
    EXPECT_TRUE(SharingMenuController::menuRows(false).empty());

    // No application takes mailto: links yet: choosing Email… says so.
    folder->write("plain.txt", "x");
    show(*folder, 8);
    selectRows({"plain.txt"});
    std::string told;
    // The text is copied within the step, because the box is gone once share() returns.
    ModalScript telling({[&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return false;
        told = box->text().toStdString();
        box->accept();
        return true;
    }});
    // The result is true although all that came of it was the message, so it cannot be read as a
    // sign that a mail was started.
    ASSERT_TRUE(content().sharingMenuController()->share(SharingMenuController::Target::email));
    EXPECT_TRUE(telling.done());
    EXPECT_EQ(told, SharingMenuController::kNoMailClientText);

    // Having an application for mailto: is enough to get past the message. Its program does not
    // exist on purpose: the mail must go through xdg-email, and the arguments recorded below show
    // that it did.
    xdg->write("data/applications/mailer.desktop",
               "[Desktop Entry]\nType=Application\nName=Mailer\nExec=/nonexistent/mailer %u\n"
               "MimeType=x-scheme-handler/mailto;\n");
    // The recorder wants the output file first, which xdg-email's callers do not pass. The small
    // script below puts it in front and hands on "$@" in quotes, so that every argument stays as
    // separate as it came.
    const auto mailer = writeArgumentRecorder(*xdg, "xdg-email-recorder");
    const auto output = xdg->path() / "mail-arguments";
    // A stand-in for xdg-email on the PATH that records what it was handed.
    xdg->write("mailbin/xdg-email", "#!/bin/sh\nexec \"" + mailer.string() + "\" \"" + output.string() + "\" \"$@\"\n");
    ::chmod((xdg->path() / "mailbin/xdg-email").c_str(), 0755);
    const std::string path = std::getenv("PATH");
    setenv("PATH", ((xdg->path() / "mailbin").string() + ":" + path).c_str(), 1);

    const std::string odd = "report $(id) ; 'x'.txt";
    folder->write(odd, "x");
    show(*folder, 9);
    selectRows({odd, "letter.txt"});
    QMenu& sharing = submenu("sharingSubmenu");
    EXPECT_EQ(titles(sharing), (std::vector<std::string>{"Email…", "Copy File"})) << "the placeholder is gone";
    EXPECT_EQ(titles(sharing), (std::vector<std::string>{"Email…", "Copy File"})) << "no repeats on the second opening";
    ASSERT_TRUE(window->sharingMenu());
    EXPECT_EQ(titles(*window->sharingMenu()), (std::vector<std::string>{"Email…", "Copy File"})) << "the toolbar's menu";
    // Taken from the selection as the window orders it. The order of the names given to selectRows
    // does not tell which item counts as the first.
    const auto first = content().relevantItems().front()->fileURL().path();

    sharing.actions()[1]->trigger();
    const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(copied);
    ASSERT_EQ(copied->urls().size(), 1);
    EXPECT_EQ(copied->urls()[0].toLocalFile().toStdString(), first);
    // This is the format that file managers read when pasting: the operation on the first line,
    // then the encoded URL, in which a space is written %20. Plain URLs alone would not say
    // whether to copy or to move.
    EXPECT_EQ(copied->data("x-special/gnome-copied-files").toStdString(),
              "copy\n" + QUrl::fromLocalFile(QString::fromStdString(first)).toEncoded().toStdString());

    sharing.actions()[0]->trigger();
    ASSERT_TRUE(runUiUntil([&] { return std::filesystem::exists(output); }));
    // The option and the path are two arguments, and the path arrives unsplit whatever signs it
    // contains.
    EXPECT_EQ(recordedArguments(output), (Arguments{"--attach", first}));
    setenv("PATH", path.c_str(), 1);

    selectRows({});
    EXPECT_TRUE(titles(sharing).empty());
}

TEST_F(SelectionCommandsRun, TrashTakesOnlyWhatIsReallyGoneOutOfTheListAndShowsFailures) {
    // Under the system temporary folder, beside the data folder: its Trash is
    // used, although the data folder does not exist yet.
    TemporaryDirectory shown;
    shown.write("one.txt", "1");
    shown.write("two.txt", "2");
    const auto vanished = shown.write("vanished.txt", "3");
    const auto stuck = shown.write("stuck.txt", "4");
    show(shown, 4);
    // Keeps stuck.txt from being moved. Setting such a flag is not possible for every user or file
    // system, so error() decides whether the checks about this file apply. The scope is declared
    // after the directory and is therefore destroyed before it.
    ImmutableScope immutable(stuck);
    const bool canStick = immutable.error() == 0;
    std::filesystem::remove(vanished);  // gone before the command runs: it fails and leaves the list
    selectRows({"one.txt", "vanished.txt", "stuck.txt"});

    // Holds a single answer, because the failures of one command are expected together in one
    // alert.
    AlertAnswerer answerer({"OK"});
    selectionCommandItem("moveToTrash")->trigger();
    ASSERT_TRUE(runUiUntil([&] { return !listed("one.txt") && !listed("vanished.txt"); }));
    EXPECT_FALSE(std::filesystem::exists(shown.path() / "one.txt"));
    // The Trash specification keeps trashed files under Trash/files in the user's data folder,
    // which the fixture has set to "data" in its temporary tree.
    EXPECT_TRUE(std::filesystem::exists(xdg->path() / "data/Trash/files/one.txt"));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::current_path() / "files" / "one.txt"));
    EXPECT_TRUE(listed("two.txt"));
    ASSERT_EQ(answerer.seen.size(), 1u) << "one alert for every failure";
    const auto reasons = answerer.seen[0].informativeText.toStdString();
    EXPECT_NE(reasons.find("vanished.txt"), std::string::npos);
    // Two failures are certain only if stuck.txt could be pinned down: then vanished.txt and
    // stuck.txt make "2 items". Otherwise vanished.txt is the only one sure to fail and the
    // wording of the title is left unchecked.
    if (canStick) {
        EXPECT_EQ(answerer.seen[0].text.toStdString(), "2 items could not be moved to the Trash.");
        EXPECT_NE(reasons.find("stuck.txt"), std::string::npos);
        EXPECT_TRUE(listed("stuck.txt")) << "still there, so still listed";
    }

    // Shift+Delete in the list asks before deleting for good; Cancel keeps the file.
    QApplication::setActiveWindow(window->window());
    pump();
    auto* list = dynamic_cast<corvix::ResultsOutlineViewVC*>(content().resultsOutlineViewVC()->widget());
    ASSERT_TRUE(list);
    selectRows({"two.txt"});
    list->resultsOutlineView()->setFocus();
    // Must be waiting before the key is sent, because keyClick does not return while the question
    // is open.
    ModalScript returning({[] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return false;
        EXPECT_EQ(box->defaultButton() ? box->defaultButton()->text().toStdString() : "", "Cancel");
        QTest::keyClick(box, Qt::Key_Return);  // Return never deletes for good
        return true;
    }});
    QTest::keyClick(list->resultsOutlineView(), Qt::Key_Delete, Qt::ShiftModifier);
    EXPECT_TRUE(returning.done()) << "Shift+Delete reaches Delete Immediately";
    EXPECT_TRUE(std::filesystem::exists(shown.path() / "two.txt"));
    QApplication::setActiveWindow(window->window());  // the alert was the active window
    pump();
    QTest::keyClick(list->resultsOutlineView(), Qt::Key_Delete);
    ASSERT_TRUE(runUiUntil([&] { return !listed("two.txt"); })) << "Delete moves to the Trash";
}

TEST_F(SelectionCommandsRun, IgnoreAndFavouritesActOnEveryItemAndIgnoreSearchesAgain) {
    // A second folder whose name matches the query, so that the commands below can be tried on two
    // folders and on two files.
    folder->makeFolder("invoices-old");
    searchInFolder();
    typeQuery("invoice");
    content().queryTextFieldsVC()->returnPressed();
    ASSERT_TRUE(waitForSearchEnd());
    ASSERT_TRUE(runUiUntil([&] { return content().nodeModel()->displayItems().size() == 7; }));

    selectRows({"invoices", "invoices-old"});
    selectionCommandItem("addToFavorites")->trigger();
    // Both folders are looked up, since a command that took only the first selected item would
    // still pass a single check.
    EXPECT_TRUE(corvix::FavoriteFolders().contains((folder->path() / "invoices").string()));
    EXPECT_TRUE(corvix::FavoriteFolders().contains((folder->path() / "invoices-old").string()));

    selectRows({"invoice-1.txt", "invoice-2.txt"});
    selectionCommandItem("ignoreFolder")->trigger();
    // The second of the two files is the one looked up: it is stored only if the command goes
    // through the whole selection. The command accepts files too, in spite of its name.
    EXPECT_TRUE(corvix::IgnoreItems().containsPath((folder->path() / "invoice-2.txt").string()));
    // No search is started by the test here; ignoring has to do that itself. Of the 7 results the
    // 2 ignored files must go, which leaves 5.
    ASSERT_TRUE(waitForSearchEnd());
    ASSERT_TRUE(runUiUntil([&] { return content().nodeModel()->displayItems().size() == 5; }));
    EXPECT_FALSE(listed("invoice-1.txt"));
    EXPECT_FALSE(listed("invoice-2.txt"));
}

TEST_F(SelectionCommandsRun, TheFileManagerIsAskedWithoutWaitingAndItsFolderOpensWhenNoneAnswers) {
    // On the real session bus a running file manager would answer, and the part without one could
    // not be tested. The bus has to be there before the first use of sessionBus() below.
    PrivateSessionBus sessionBus;
    if (!sessionBus.isRunning()) GTEST_SKIP() << "dbus-daemon is not installed";
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
    // Spaces, quotes and a comma have to survive the way into a file URI and back.
    const std::string odd = "odd \"name\" , x.txt";
    folder->write(odd, "x");
    show(*folder, 8);
    OpenedFolders opened;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &opened, "open");

    // No file manager on the bus: the folder opens instead; Properties says why it cannot.
    selectRows({odd});
    selectionCommandItem("showInFinder")->trigger();
    ASSERT_TRUE(runUiUntil([&] { return !opened.urls.empty(); }));
    // The folder that holds the item is opened, not the item itself, which would start an
    // application for it.
    EXPECT_EQ(opened.urls[0].toLocalFile().toStdString(), folder->path().string());
    EXPECT_TRUE(isRecent((folder->path() / odd).string()));
    {
        // Unlike showing an item, Properties has nothing to fall back on, so it reports the
        // failure and names the service it was asking for.
        AlertAnswerer answerer({"OK"});
        selectionCommandItem("getInfo")->trigger();
        ASSERT_TRUE(runUiUntil([&] { return answerer.done(); }));
        EXPECT_EQ(answerer.seen[0].text.toStdString(), corvix::UINode::kGetInfoErrorTitle);
        EXPECT_NE(answerer.seen[0].informativeText.toStdString().find("org.freedesktop.FileManager1"), std::string::npos);
    }

    // The service gets its own thread and event loop. On the test's thread it could not answer
    // while a command was blocking there.
    QThread serviceThread;
    serviceThread.start();
    // Created without a parent, since an object with one cannot be moved to another thread. From
    // here on it is used on the service thread, and it is deleted there at the end.
    auto* fileManager = new RecordingFileManager;
    fileManager->moveToThread(&serviceThread);
    bool registered = false;
    const QString address = QString::fromStdString(sessionBus.address());
    // Runs on the service thread and waits for it, so the lambda may use locals by reference and
    // the result is set before it is read. The service has a connection of its own, made from the
    // address; on the shared one the requests would be delivered inside the process instead of
    // crossing the bus.
    QMetaObject::invokeMethod(
        fileManager,
        [&] {
            auto bus = QDBusConnection::connectToBus(address, QStringLiteral("recording-file-manager"));
            registered = bus.registerService(QStringLiteral("org.freedesktop.FileManager1")) &&
                         bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), fileManager,
                                            QDBusConnection::ExportScriptableSlots);
        },
        Qt::BlockingQueuedConnection);
    ASSERT_TRUE(registered);

    selectRows({odd, "letter.txt"});
    // Both commands are triggered back to back, with no event processing between them, so neither
    // may depend on the other's reply having come.
    selectionCommandItem("showInFinder")->trigger();
    selectionCommandItem("getInfo")->trigger();
    // Two selected items must give two URIs for each request. The lock is needed at every poll, as
    // the slots may be appending at that moment.
    const auto received = [&] {
        std::lock_guard lock(fileManager->mutex);
        return fileManager->shown.size() == 2 && fileManager->properties.size() == 2;
    };
    ASSERT_TRUE(runUiUntil(received));
    {
        std::lock_guard lock(fileManager->mutex);
        QStringList paths;
        // Turning each URI back into a local path undoes its encoding, so the comparison does not
        // depend on how the signs were escaped.
        for (const auto& uri : fileManager->shown) paths << QUrl(uri).toLocalFile();
        EXPECT_TRUE(paths.contains(QString::fromStdString((folder->path() / odd).string())));
    }
    pump();
    // The single URL is the one from the first part, before any service was registered.
    EXPECT_EQ(opened.urls.size(), 1u) << "no folder opened when the file manager answered";

    // The object is taken off the bus and deleted on the thread it lives on. This has to come
    // before quit(): a blocking call needs the event loop over there to be running, and would wait
    // forever without it.
    QMetaObject::invokeMethod(
        fileManager,
        [&] {
            QDBusConnection::disconnectFromBus(QStringLiteral("recording-file-manager"));
            delete fileManager;
        },
        Qt::BlockingQueuedConnection);
    serviceThread.quit();
    serviceThread.wait();
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
}

TEST_F(SelectionCommandsRun, ADoubleClickOpensFilesButNeverRunsAProgram) {
    folder->write("notes.txt", "x");
    // Has both a script's first line and, just below, the permission to execute, so it could
    // really be run if it were opened.
    folder->write("run.sh", "#!/bin/sh\ntouch pwned\n");
    std::filesystem::permissions(folder->path() / "run.sh", std::filesystem::perms::owner_exec,
                                 std::filesystem::perm_options::add);
    show(*folder, 9);
    OpenedFolders opened;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &opened, "open");
    Preferences::defaults().set(std::string(Preferences::keyName(Preferences::Keys::closeSearchWindowAfterOpening)), true);
    selectRows({"notes.txt", "run.sh"});
    content().resultsDoubleClick();
    pump();
    // The list is searched for single paths and not compared as a whole, because showing the
    // script may lead to its folder being opened as well.
    QStringList paths;
    for (const auto& url : opened.urls) paths << url.toLocalFile();
    EXPECT_TRUE(paths.contains(QString::fromStdString((folder->path() / "notes.txt").string())));
    EXPECT_FALSE(paths.contains(QString::fromStdString((folder->path() / "run.sh").string())))
        << "a script is shown, not opened";
    EXPECT_FALSE(std::filesystem::exists(folder->path() / "pwned"));
    EXPECT_TRUE(isRecent((folder->path() / "notes.txt").string()));
    EXPECT_TRUE(isRecent((folder->path() / "run.sh").string()));
    EXPECT_TRUE(!window->window() || !window->window()->isVisible()) << "closed after opening, as preferred";
    Preferences::defaults().set(std::string(Preferences::keyName(Preferences::Keys::closeSearchWindowAfterOpening)), false);
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
}

TEST_F(SelectionCommandsRun, CopyContentsChangesTheClipboardOnlyWhenContentsCame) {
    folder->write("notes.txt", "the quick brown fox\n");
    folder->write("poem.txt", "other words\n");
    // Bytes no importer reads and no picture decoder takes.
    folder->write("blob.quorvelblob", std::string("\x00\x01\x02\xff\xfe binary", 12));
    // The fixture's 7 items and 3 more. The blob's length is given as 12, five raw bytes and the
    // seven of " binary", because its first byte is zero and a plain C string would end there.
    show(*folder, 10);
    QClipboard* clipboard = QGuiApplication::clipboard();
    // A known text, so that any write to the clipboard can be noticed afterwards.
    clipboard->setText("kept");

    selectRows({});
    // The commands are run by name, past the menu and its enabled states, so each one has to cope
    // with an empty selection by itself.
    for (const char* command : {"copy", "copyName", "copyPath", "copyContent"}) {
        SCOPED_TRACE(command);
        content().runSelectionCommand(command);
        EXPECT_EQ(clipboard->text().toStdString(), "kept") << "nothing selected: the clipboard stays";
    }

    selectRows({"notes.txt", "poem.txt"});
    selectionCommandItem("copyContent")->trigger();
    // Copying goes on in the background after trigger() returns. The counter falls to 0 when no
    // copy is left, and the long limit allows for the extraction service to start up.
    ASSERT_TRUE(runUiUntil([] { return corvix::QueryWindowContentController::copyContentsRunning() == 0; }, platform::Seconds(60)));
    EXPECT_EQ(clipboard->text().toStdString(), "the quick brown fox\n") << "only the first item";

    clipboard->setText("kept");
    selectRows({"blob.quorvelblob"});
    AlertAnswerer answerer({"OK"});
    selectionCommandItem("copyContent")->trigger();
    ASSERT_TRUE(runUiUntil([] { return corvix::QueryWindowContentController::copyContentsRunning() == 0; }, platform::Seconds(60)));
    // Waited for separately, since the alert may come a moment after the counter has reached 0.
    ASSERT_TRUE(runUiUntil([&] { return answerer.done(); }));
    EXPECT_EQ(answerer.seen[0].text.toStdString(), "The contents of “blob.quorvelblob” could not be copied.");
    EXPECT_EQ(clipboard->text().toStdString(), "kept");
}

TEST_F(SelectionCommandsRun, CopyContentsShowsAnActivityThatCancelsTheExtraction) {
    // Grows by lines of 44 bytes until it reaches 32 << 20, that is 33,554,432 bytes; the shift
    // binds tighter than the comparison. The loop ends after 762,601 lines, at 33,554,444 bytes.
    std::string text;
    while (text.size() < 32u << 20) text += "the quick brown fox jumps over the lazy dog\n";
    folder->write("notes.txt", text);
    show(*folder, 8);
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText("kept");
    std::vector<std::shared_ptr<corvix::ActivityItem>> seen;
    // Collects each activity once, over all the lists that are published. A finished activity may
    // be missing from the next list; the shared pointers kept here still allow it to be examined
    // then.
    auto subscription = corvix::ActivityController::shared().itemsPublisher().subscribe(
        [&seen](const corvix::ActivityController::Items& items) {
            for (const auto& item : items) {
                if (std::find(seen.begin(), seen.end(), item) == seen.end()) seen.push_back(item);
            }
        });
    selectRows({"notes.txt"});
    selectionCommandItem("copyContent")->trigger();
    ASSERT_TRUE(runUiUntil([&] { return !seen.empty(); }));
    auto activity = seen.back();
    // The text is large enough to be still on its way; should it have come
    // first all the same, there was nothing left to cancel.
    const bool finishedFirst = activity->isRemoved();
    EXPECT_EQ(activity->displayTitle(), "Copying contents of \"notes.txt\"...");
    EXPECT_EQ(activity->verb(), "Copied");
    EXPECT_EQ(activity->image(), corvix::ActivityItem::Image::clipboard);
    ASSERT_TRUE(activity->isCancellable());
    activity->cancel();
    // Cancelling leaves a request where the extraction service looks for it: the kind of message
    // and a hash that tells which file is meant. The expected hash is made by packing the same
    // message and URL again, so the test does not depend on how it is computed.
    const auto request = corvix::WordsiftCommunications::shared().didCancel();
    EXPECT_EQ(request.message, corvix::WordsiftCommunications::PackedCancel::Message::cancelFile);
    EXPECT_EQ(request.filePathHash,
              corvix::WordsiftCommunications::PackedCancel(request.message, platform::URL::fileURL(
                  (folder->path() / "notes.txt").string(), false)).filePathHash);
    // A cancelled copy has to be counted off as well; if it were not, this would run into its time
    // limit.
    ASSERT_TRUE(runUiUntil([] { return corvix::QueryWindowContentController::copyContentsRunning() == 0; }, platform::Seconds(60)));
    pump();
    EXPECT_TRUE(activity->isRemoved());
    if (!finishedFirst) {
        EXPECT_EQ(clipboard->text().toStdString(), "kept") << "a cancelled copy writes nothing";
    }
    // The object is shared by the whole process, so the request would outlast this test and could
    // still be there for a later extraction.
    corvix::WordsiftCommunications::shared().setCancel(corvix::WordsiftCommunications::PackedCancel::Message::none, std::nullopt);
}

TEST_F(SelectionCommandsRun, PreviewShowsTheSelectedItem) {
    show(*folder, 7);
    selectRows({"letter.txt"});
    selectionCommandItem("quickLook")->trigger();
    // There is one panel for the whole process. The second trigger at the end hides it, which
    // checks the toggle and also leaves it closed for the tests that follow.
    auto& panel = corvix::PreviewPanel::shared();
    EXPECT_TRUE(panel.isVisible());
    ASSERT_TRUE(panel.currentItem());
    EXPECT_EQ(panel.currentItem()->path(), (folder->path() / "letter.txt").string());
    selectRows({"invoice-3.txt"});
    pump();
    EXPECT_EQ(panel.currentItem()->path(), (folder->path() / "invoice-3.txt").string()) << "follows the selection";
    selectionCommandItem("quickLook")->trigger();
    EXPECT_FALSE(panel.isVisible());
}

// The toolbar's Preview item is the same preview as the menu's Preview and
// Space; its Inspector item shows and hides the inspector.
TEST_F(SelectionCommandsRun, TheToolbarsPreviewAndInspectorItems) {
    show(*folder, 7);
    selectRows({"letter.txt"});
    QAction* preview = window->toolbarItem("quicklook");
    ASSERT_TRUE(preview);
    EXPECT_TRUE(preview->isEnabled());
    preview->trigger();
    auto& panel = corvix::PreviewPanel::shared();
    EXPECT_TRUE(panel.isVisible());
    ASSERT_TRUE(panel.currentItem());
    EXPECT_EQ(panel.currentItem()->path(), (folder->path() / "letter.txt").string());
    preview->trigger();
    EXPECT_FALSE(panel.isVisible());

    QAction* inspector = window->toolbarItem("inspector");
    ASSERT_TRUE(inspector);
    // The starting state may come from a setting, so only the change is checked. The second click
    // brings the state back.
    const bool before = content().showsInspector();
    inspector->trigger();
    EXPECT_NE(content().showsInspector(), before);
    inspector->trigger();
    EXPECT_EQ(content().showsInspector(), before);
}

// The context menu with its Open With submenu, drawn on a real X server into a
// PNG beside the test binary, for a person to look at.
TEST_F(SelectionCommandsRun, OpenWithMenuToPNG) {
    // The test runs in two roles. The normal run removes the old picture and starts this same test
    // again under a virtual X server; that run sees isPictureRun() and does the drawing. As the
    // old file is gone, finding one afterwards proves that it is new. The name passed on must
    // match this test's own, or nothing would be drawn.
    const auto picture = buildDirectory() / "SelectionCommands-open-with.png";
    if (!isPictureRun()) {
        std::filesystem::remove(picture);
        if (!startPictureRun("SelectionCommandsRun.OpenWithMenuToPNG")) GTEST_SKIP() << "xvfb-run is not installed";
        if (!HasFailure()) {
            EXPECT_TRUE(std::filesystem::exists(picture));
        }
        return;
    }
    for (const char* name : {"Text Editor", "alpha viewer", "Beta Reader"}) {
        xdg->write(std::string("data/applications/") + name + ".desktop",
                   std::string("[Desktop Entry]\nType=Application\nName=") + name +
                       "\nIcon=accessories-text-editor\nExec=true %F\nMimeType=text/plain;\n");
    }
    settings->write("mimeapps.list", "[Default Applications]\ntext/plain=Text Editor.desktop;\n");
    show(*folder, 7);
    window->window()->resize(900, 560);
    selectRows({"letter.txt"});
    QMenu& menu = *content().selectionCommandsMenu();
    const QPoint origin = window->window()->mapToGlobal(QPoint(200, 120));
    // popup() returns at once, where exec() would hold the test until the menu was closed.
    menu.popup(origin);
    runUiUntil([&] { return menu.isVisible(); }, platform::Seconds(5));
    QMenu& openWith = submenu("openWithSubmenu");
    menu.setActiveAction(openWith.menuAction());
    // Placed by hand beside its row in the parent menu: 4 pixels over the right edge and at the
    // height of the row.
    openWith.popup(origin + QPoint(menu.width() - 4, menu.actionGeometry(openWith.menuAction()).top()));
    runUiUntil([&] { return openWith.isVisible(); }, platform::Seconds(5));
    pump();
    // The menus are windows of their own, so grabbing the search window would miss them. The whole
    // screen is grabbed and cut to the window's frame, with 200 pixels more to the right and below
    // for menus that reach past it.
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_TRUE(screen->grabWindow(0).copy(window->window()->frameGeometry().adjusted(0, 0, 200, 200))
                    .save(QString::fromStdString(picture.string()), "PNG"));
    openWith.hide();
    menu.hide();
}

// Finds an item by the object name of its menu and its exact title, or gives null. The signal is
// emitted first, so the item's enabled state fits the present moment. Items stay the same objects
// between calls, so tests also call this just to refresh a pointer they already hold.
QAction* windowMenuItem(QMainWindow& shown, const char* menu, const QString& title) {
    auto* found = shown.menuBar()->findChild<QMenu*>(menu);
    if (!found) return nullptr;
    emit found->aboutToShow();
    for (auto* action : found->actions()) {
        if (action->text() == title) return action;
    }
    return nullptr;
}

// Cut, Copy, Paste and Select All of the Edit menu act where the keyboard is:
// in the query field on its text, in the results on every selected item; the
// key does what the menu item does.
TEST_F(SelectionCommandsRun, TheEditMenuActsOnTheFieldOrOnEverySelectedResult) {
    show(*folder, 7);
    QApplication::setActiveWindow(window->window());
    pump();
    auto* list = dynamic_cast<corvix::ResultsOutlineViewVC*>(content().resultsOutlineViewVC()->widget());
    ASSERT_TRUE(list);
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Looks the item up on every use, which refreshes the menu, so each isEnabled() below is an
    // answer for the current focus and selection.
    const auto item = [&](const QString& title) { return windowMenuItem(*window->window(), "editMenu", title); };
    ASSERT_TRUE(item("Cut") && item("Copy") && item("Paste") && item("Select All"));

    // In the results: Copy (menu or key) takes every selected item, Cut and Paste do not apply.
    selectRows({"invoice-2.txt", "letter.txt"});
    list->resultsOutlineView()->setFocus();
    for (const bool byKey : {false, true}) {
        SCOPED_TRACE(byKey ? "Ctrl+C" : "Edit > Copy");
        // Set again in each round; otherwise the key's round could pass on what the menu's round
        // had copied.
        clipboard->setText("kept");
        if (byKey) QTest::keyClick(list->resultsOutlineView(), Qt::Key_C, Qt::ControlModifier);
        else item("Copy")->trigger();
        EXPECT_EQ(clipboard->text().toStdString(), "invoice-2.txt\nletter.txt");
        ASSERT_TRUE(clipboard->mimeData());
        EXPECT_EQ(clipboard->mimeData()->urls().size(), 2);
    }
    EXPECT_FALSE(item("Cut")->isEnabled());
    EXPECT_FALSE(item("Paste")->isEnabled());
    item("Select All")->trigger();
    EXPECT_EQ(content().relevantItems().size(), 7u);

    // In the query field: its own text.
    content().queryTextFieldsVC()->setStringValue("alpha beta", false);
    auto* field = content().queryTextFieldsVC()->lineEdit();
    field->setFocus();
    pump();
    EXPECT_TRUE(item("Cut")->isEnabled());
    item("Select All")->trigger();
    EXPECT_EQ(field->selectedText(), "alpha beta");
    item("Copy")->trigger();
    EXPECT_EQ(clipboard->text(), "alpha beta");
    // Cut puts the same text on the clipboard again, and that is what Paste brings back into the
    // emptied field.
    item("Cut")->trigger();
    EXPECT_EQ(field->text(), "");
    item("Paste")->trigger();
    EXPECT_EQ(field->text(), "alpha beta");
}

// A name with "&" shows its ampersand in a menu item's title and gives the
// item no access key.
TEST_F(SelectionCommandsRun, AnAmpersandInANameIsShownInTheMenu) {
    TemporaryDirectory shown;
    shown.makeFolder("Tom & Jerry");
    show(shown, 1);
    selectRows({"Tom & Jerry"});
    auto* menu = content().selectionCommandsMenu();
    emit menu->aboutToShow();
    auto* favourite = selectionCommandItem("addToFavorites");
    ASSERT_TRUE(favourite);
    // In a Qt menu title a single "&" marks the next letter as the access key, and "&&" is drawn
    // as one ampersand. The doubled sign is therefore what a person sees as "Tom & Jerry".
    EXPECT_EQ(favourite->text(), QString::fromUtf8("Add “Tom && Jerry” to Favorites"));
    EXPECT_TRUE(QKeySequence::mnemonic(favourite->text()).isEmpty());
}

TEST_F(SelectionCommandsRun, SearchInsideFolderForTextPutsACriterionForTheChosenFolderWithoutSearching) {
    auto& popup = *content().searchLocationVC();
    typeQuery("invoice");
    ASSERT_TRUE(window);
    // Takes one entry for each time the chooser is asked for: whether it was given a check box to
    // show. The cancelled and the completed call together give two.
    std::vector<bool> boxes;
    // Cancelled: nothing changes.
    popup.folderChooser = [&](const platform::ChooserCheckBox* box) {
        boxes.push_back(box != nullptr);
        return std::vector<std::string>{};
    };
    content().searchInsideFolderForTextAction();
    EXPECT_EQ(content().queryTextFieldsVC()->stringValue(), "invoice");

    const auto chosen = folder->makeFolder("invoices");
    popup.folderChooser = [&](const platform::ChooserCheckBox* box) {
        boxes.push_back(box != nullptr);
        if (box && box->toggled) box->toggled(true);  // the user ticks "Search all file types"
        return std::vector<std::string>{chosen.string()};
    };
    // Read before the command runs, so that the wait further down can tell the rebuild it causes
    // from those already done.
    const int rebuilds = popup.completedRebuilds();
    auto* item = windowMenuItem(*window->window(), "savedSearchesMenu", "Search Inside Folder for Text...");
    ASSERT_TRUE(item);
    item->trigger();
    EXPECT_EQ(boxes, (std::vector<bool>{true, true})) << "the chooser always offers the box";
    EXPECT_TRUE(Preferences::defaults().boolForKey(corvix::LocationPopupController::kSearchAllFileTypesKey));

    const auto text = content().queryTextFieldsVC()->stringValue();
    // The field's text is parsed back into a query and checked by its settings, so the exact
    // spelling of the criterion is left open.
    const auto query = corvix::QueryEditor::parse(text);
    const auto criterion = query.findCommand<corvix::ContentSearchCommand>();
    ASSERT_TRUE(criterion) << text;
    EXPECT_EQ(criterion->wordsToSearchForString(), "text");
    EXPECT_TRUE(criterion->searchBinaryFiles()) << "follows the box";
    EXPECT_FALSE(criterion->caseSensitive() || criterion->wholeWord() || criterion->allWords() || criterion->useOCR());
    EXPECT_EQ(text.find("invoice"), std::string::npos) << "the field was emptied first: " << text;
    waitForRebuild(popup, rebuilds);
    const auto location = popup.locationFromPopupIndex();
    ASSERT_TRUE(location);
    ASSERT_EQ(location->locationURLs().size(), 1u);
    EXPECT_EQ(location->locationURLs().front().path(), chosen.string());
    EXPECT_FALSE(content().currentSearchManager()) << "no search starts";
}

TEST_F(SelectionCommandsRun, TheChoosersBoxWritesItsSettingEvenWhenTheChooserIsCancelled) {
    // Starts from off, so that the one click in the dialog turns the setting on and the last check
    // cannot be met by a value left from before.
    Preferences::defaults().set(corvix::LocationPopupController::kSearchAllFileTypesKey, false);
    bool sawBox = false;
    ModalScript script({[&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog) return false;
        auto* box = dialog->findChild<QCheckBox*>("chooserCheckBox");
        sawBox = box && box->text() == "Search all file types" && !box->isChecked();
        // Clicked before the dialog is rejected: the setting has to be written by the click, not
        // when a folder is accepted.
        if (box) box->click();
        dialog->reject();
        return true;
    }});
    EXPECT_FALSE(content().searchLocationVC()->chooseLocation(true));
    EXPECT_TRUE(script.done());
    EXPECT_TRUE(sawBox);
    EXPECT_TRUE(Preferences::defaults().boolForKey(corvix::LocationPopupController::kSearchAllFileTypesKey));
}

TEST_F(SelectionCommandsRun, WindowCommandsNeedResultsAndReachTheirTargets) {
    // Called for its effect: the window has to exist before its menus can be searched.
    content();
    auto& shown = *window->window();
    auto* exportItem = windowMenuItem(shown, "savedSearchesMenu", "Export Results...");
    auto* toResults = windowMenuItem(shown, "savedSearchesMenu", "Move to Search Results");
    ASSERT_TRUE(exportItem && toResults);
    EXPECT_FALSE(exportItem->isEnabled());
    EXPECT_FALSE(toResults->isEnabled());

    // Within this test the name hides the fixture's method listed().
    TemporaryDirectory listed;
    listed.write("one.txt", "1");
    show(listed, 1);
    // The result is not needed; the call emits aboutToShow, which brings the two items already
    // held up to date with the rows now listed.
    windowMenuItem(shown, "savedSearchesMenu", "Export Results...");
    EXPECT_TRUE(exportItem->isEnabled());
    EXPECT_TRUE(toResults->isEnabled());

    // Tags the window's items may carry: each asks for what it needs.
    QAction rows("rows");
    // The tag travels in the action's data as an int. Rows in the list are enough for this one,
    // even with nothing selected, while the next one needs a selection.
    rows.setData(int(corvix::QueryWindowContentController::kTagNeedsListRows));
    EXPECT_TRUE(content().validateMenuItem(rows));
    QAction picked("picked");
    picked.setData(int(corvix::QueryWindowContentController::kTagNeedsRelevantItems));
    selectRows({});
    EXPECT_FALSE(content().validateMenuItem(picked));
    selectRows({"one.txt"});
    EXPECT_TRUE(content().validateMenuItem(picked));

    int columnSettingsShown = 0;
    // The opener is replaced by a counter held in a local variable. It is cleared straight after
    // use, because the shared object outlives this test and would keep a reference to a variable
    // that is gone.
    corvix::ShellWindowOpeners::shared().showColumnSettings = [&] { ++columnSettingsShown; };
    auto* columns = windowMenuItem(shown, "viewMenu", "Column Settings...");
    ASSERT_TRUE(columns);
    columns->trigger();
    corvix::ShellWindowOpeners::shared().showColumnSettings = nullptr;
    EXPECT_EQ(columnSettingsShown, 1);

    // focusWidget() gives a widget only within the application's active window, so the window is
    // made active before the focus is moved.
    QApplication::setActiveWindow(&shown);
    pump();
    toResults->trigger();
    pump();
    auto* list = dynamic_cast<corvix::ResultsOutlineViewVC*>(content().resultsOutlineViewVC()->widget());
    ASSERT_TRUE(list);
    EXPECT_EQ(QApplication::focusWidget(), list->resultsOutlineView());
    windowMenuItem(shown, "savedSearchesMenu", "Move to Search Field")->trigger();
    pump();
    // The focus may be on a child or on the view itself, and isAncestorOf() is false for a widget
    // and itself, so both are asked.
    EXPECT_TRUE(content().queryTextFieldsVC()->view()->isAncestorOf(QApplication::focusWidget()) ||
                QApplication::focusWidget() == content().queryTextFieldsVC()->view());
}

TEST_F(SelectionCommandsRun, TheEditMenuStepsThroughQueryEditsAndDeletesTheSidebarsRow) {
    content();
    auto& shown = *window->window();
    // The two texts have to count as separate edits, hence the advance(1) after each: one Undo
    // must lead from "invoice" to "inv" and not to an empty field.
    typeQuery("inv");
    advance(1);
    typeQuery("invoice");
    advance(1);
    auto* undo = windowMenuItem(shown, "editMenu", "Undo");
    auto* redo = windowMenuItem(shown, "editMenu", "Redo");
    ASSERT_TRUE(undo && redo);
    EXPECT_TRUE(undo->isEnabled());
    EXPECT_FALSE(redo->isEnabled());
    undo->trigger();
    EXPECT_EQ(content().queryTextFieldsVC()->stringValue(), "inv");
    windowMenuItem(shown, "editMenu", "Undo");
    EXPECT_TRUE(redo->isEnabled());
    redo->trigger();
    EXPECT_EQ(content().queryTextFieldsVC()->stringValue(), "invoice");

    // Delete acts on the sidebar only while it has the keyboard.
    corvix::FavoriteFolders().add(folder->makeFolder("Projects").string());
    pump();
    auto* sidebar = content().view()->sidebarTree();
    ASSERT_TRUE(sidebar);
    const auto row = sidebar->indexOf("contentFavorites", "Projects");
    ASSERT_TRUE(row.isValid());
    // Selects the row without giving the sidebar the keyboard, so selection and focus can be
    // tested apart.
    sidebar->selectionModel()->select(row, QItemSelectionModel::ClearAndSelect);
    QApplication::setActiveWindow(&shown);
    content().queryTextFieldsVC()->makeFirstResponder();
    pump();
    auto* remove = windowMenuItem(shown, "editMenu", "Delete");
    ASSERT_TRUE(remove);
    EXPECT_FALSE(remove->isEnabled()) << "the keyboard is in the query field";
    sidebar->setFocus();
    pump();
    // Refreshes the item's state after the focus has moved; the pointer from the earlier lookup is
    // still the right one.
    windowMenuItem(shown, "editMenu", "Delete");
    ASSERT_TRUE(remove->isEnabled());
    remove->trigger();
    pump();
    EXPECT_FALSE(corvix::FavoriteFolders().contains((folder->path() / "Projects").string()));
}

TEST(ShortenString, KeepsBothEndsOfLongNames) {
    struct Case {
        std::string text;
        std::size_t limit;
        std::string expected;
    };
    // With limit 5 the dots take 3 and one letter stays at each end; at 3 there is no room for
    // dots and the start is kept. Of 64, 61 remain, so 30 go to each end and the result is 63
    // long. The accented text is 10 bytes but 6 letters, so letters are counted. Its literal is in
    // two pieces because "b" would otherwise be read as part of the \x81 escape.
    const std::vector<Case> cases = {
        {"abcdef", 3, "abc"}, {"abcdef", 5, "a...f"}, {"abcdef", 6, "abcdef"}, {"abcdef", 64, "abcdef"},
        {std::string(30, 'a') + std::string(40, 'm') + std::string(30, 'z'), 64,
         std::string(30, 'a') + "..." + std::string(30, 'z')},
        {"e\xCC\x81" "bcdee\xCC\x81", 5, "e\xCC\x81...e\xCC\x81"},  // accents stay with their letters
    };
    for (const auto& c : cases) EXPECT_EQ(corvix::shortenString(c.text, c.limit), c.expected) << c.text;
}

}  // namespace
}  // namespace quorvel::testing

#include "SelectionCommandsTest.moc"
