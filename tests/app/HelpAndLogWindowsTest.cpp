// The help and log windows on the offscreen platform.

#include "Corvix/app/App.h"
#include "Corvix/app/AvailableHelpFileNames.h"
#include "Corvix/app/HelpWindow.h"
#include "Corvix/app/LogWindowController.h"
#include "Corvix/app/ShellHooks.h"
#include "Corvix/core/Logger.h"
#include "Corvix/querywindow/ScriptingMenuController.h"
#include "Corvix/querywindow/ShellWindowOpeners.h"
#include "Corvix/scripts/Scripter.h"
#include "platform/desktop/RevealInFileManager.h"
#include "tests/app/ShellTestFixture.h"
#include "tests/support/AlertAnswerer.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UiTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QListWidget>
#include <QTextBrowser>
#include <QUrl>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

using corvix::App;
using corvix::HelpWindow;
using corvix::LogWindowController;
using corvix::Logger;
using quorvel::testing::TemporaryDirectory;

namespace {

// Gives each test a folder of ten small pages and points the help window at it. Seven should be
// listed: Notes.txt, Guide.HTML and .Hidden.html are there to be left out, because of the
// extension, its upper case and the leading dot.
class HelpWindowTest : public quorvel::testing::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        for (const char* name : {"B.2.html", "A.html", "C.1.html", "Version 2.0.html", "Notes.txt", "Guide.HTML",
                                 ".Hidden.html", "D.-1.html", "E.+3.html", "F.x1.html"}) {
            pages.write(name, std::string("<p>page ") + name + "</p>");
        }
        // The override is static and outlives the test, so TearDown has to reset it; the HelpPages
        // tests below depend on finding it unset.
        HelpWindow::helpFilesFolderOverride() = pages.path();
    }
    void TearDown() override {
        // Closing comes first, and its posted events are run, while the page folder and the base
        // fixture still exist.
        if (auto* window = HelpWindow::shared()) window->close();
        quorvel::testing::processUiEvents();
        HelpWindow::helpFilesFolderOverride().reset();
        ShellTest::TearDown();
    }
    // Reads the list rows from top to bottom, so a comparison checks order as well as content. It
    // dereferences shared(), so a help window must be open.
    static std::vector<std::string> titles() {
        std::vector<std::string> shown;
        auto* list = HelpWindow::shared()->tableView();
        for (int row = 0; row < list->count(); ++row) shown.push_back(list->item(row)->text().toStdString());
        return shown;
    }
    TemporaryDirectory pages;
};

}  // namespace

TEST_F(HelpWindowTest, PagesAreListedByTheirKeyThenNameAndTheAskedPageIsShownOnlyByANewWindow) {
    HelpWindow::show(std::nullopt);
    ASSERT_TRUE(HelpWindow::shared());
    // Keys: D -1, Version 2.0 0, C 1, E 3, B 2... then the pages without a key (1000) by name.
    EXPECT_EQ(titles(), (std::vector<std::string>{"D", "Version 2", "C", "B", "E", "A", "F"}));
    // D.-1.html has the lowest key, -1, so it is the first row and the default page.
    EXPECT_EQ(HelpWindow::shared()->shownPage(), "D.-1.html") << "no page asked: the first";
    EXPECT_TRUE(HelpWindow::shared()->textView()->toPlainText().contains("page D.-1.html"));

    HelpWindow::show("B.2.html");
    EXPECT_EQ(HelpWindow::shared()->shownPage(), "D.-1.html") << "an open window keeps its page";
    HelpWindow::shared()->close();
    // Checked before any events are processed: shared() must be null directly after close(), or
    // the next show() would find the old window and ignore the page it was asked for.
    EXPECT_FALSE(HelpWindow::shared()) << "forgotten as soon as it closes";
    quorvel::testing::processUiEvents();

    HelpWindow::show("B.2.html");
    EXPECT_EQ(HelpWindow::shared()->shownPage(), "B.2.html");
    EXPECT_TRUE(HelpWindow::shared()->textView()->toPlainText().contains("page B.2.html"));
    HelpWindow::shared()->close();
    quorvel::testing::processUiEvents();
    HelpWindow::show("Missing.html");
    EXPECT_EQ(HelpWindow::shared()->shownPage(), "D.-1.html") << "a page not listed: the first";
    // A link between pages selects the linked page; others change nothing.
    emit HelpWindow::shared()->textView()->anchorClicked(QUrl("Version%202.0.html"));
    // The link's %20 has to be decoded to a space before it can match the listed name "Version
    // 2.0.html".
    EXPECT_EQ(HelpWindow::shared()->shownPage(), "Version 2.0.html");
    emit HelpWindow::shared()->textView()->anchorClicked(QUrl("file:///etc/passwd"));
    // The target is not a listed page, so both the selection and the shown page stay as the
    // previous link left them.
    EXPECT_EQ(HelpWindow::shared()->shownPage(), "Version 2.0.html");

    // The shell's hook opens it, as the Help menu does.
    HelpWindow::shared()->close();
    quorvel::testing::processUiEvents();
    // install() connects the hook that the next line calls. The earlier window had to be closed
    // first, since an open one would have kept showing Version 2.0.html.
    HelpWindow::install();
    corvix::ShellHooks::shared().showHelp(std::string("C.1.html"));
    EXPECT_EQ(HelpWindow::shared()->shownPage(), "C.1.html");
}

TEST_F(HelpWindowTest, AMissingFolderListsNothingAndTheDividerStaysWithinItsLimits) {
    // Replaces the folder set by SetUp with a subfolder that does not exist. Opening must still
    // produce a window, with an empty list and an empty text view.
    HelpWindow::helpFilesFolderOverride() = pages.path() / "none";
    HelpWindow::show(std::nullopt);
    EXPECT_TRUE(HelpWindow::shared()->helpFiles().empty());
    EXPECT_TRUE(HelpWindow::shared()->textView()->toPlainText().isEmpty());
    EXPECT_EQ(HelpWindow::shared()->tableView()->minimumWidth(), 220);
    EXPECT_EQ(HelpWindow::shared()->tableView()->maximumWidth(), 300);
}

// Run from its build folder, as scripts/run starts it, the program finds the
// pages of its checkout (this test binary is not installed either).
TEST(HelpPages, AProgramThatIsNotInstalledReadsThePagesOfItsCheckout) {
    // A precondition: with an override left over from another test, helpFilesFolder() could not
    // show how the program finds the pages by itself.
    ASSERT_FALSE(HelpWindow::helpFilesFolderOverride());
    const auto folder = HelpWindow::helpFilesFolder();
    EXPECT_FALSE(HelpWindow::listHelpFiles(folder).empty()) << folder;
}

TEST(HelpPages, EveryPageTheProgramLinksToIsShippedAndNoTitleLosesADottedTail) {
    // Takes the folder from the source tree directly, so this test checks the shipped pages and
    // not the lookup that the test above covers.
    const std::filesystem::path shipped = std::filesystem::path(QUORVEL_SOURCE_ROOT) / "resources" / "HelpFiles";
    const auto listed = HelpWindow::listHelpFiles(shipped);
    std::vector<std::string> names;
    for (const auto& page : listed) names.push_back(page.filename().string());
    // The disk caching page has a constant of its own and is added by hand; the other names come
    // from the list of help topics, so a topic added there is checked here without a change.
    std::vector<std::string> wanted{HelpWindow::kDiskCachingPage};
    for (const auto topic : corvix::kAllHelpFileNames) wanted.push_back(corvix::rawValue(topic));
    for (const auto& name : wanted) {
        EXPECT_TRUE(std::find(names.begin(), names.end(), name) != names.end()) << name << " is missing";
    }
    for (const auto& name : names) {
        const std::string title = HelpWindow::pageTitle(name);
        // A dot in a page name is an ordering key, never part of the title.
        EXPECT_EQ(title.find('.'), std::string::npos) << name;
        // The title must be everything before the first dot. For B.2.html the dot is at index 1,
        // so the expected title is "B".
        EXPECT_EQ(name.substr(0, name.find('.')), title) << name;
    }
}

namespace {

// Restores the two static flags that these tests change. The log window itself survives closing,
// so its text is shared by the tests too and has to be emptied between them.
class LogWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Qt needs the application object before any widget is made, and this fixture does not use
        // ShellTest.
        quorvel::testing::uiApplication();
        wasPreRelease_ = App::isPreReleaseVersion;
        wasLogging_ = Logger::shouldLog;
    }
    void TearDown() override {
        // shared() is null when no test has opened the window yet. The text can still be cleared
        // after close(), because closing hides the window without destroying it.
        if (auto* window = LogWindowController::shared()) {
            window->close();
            window->logTextView()->deleteAll();
        }
        quorvel::testing::processUiEvents();
        // The flags go back last: closing the window in a release build turns logging off, which
        // would overwrite a value restored earlier.
        App::isPreReleaseVersion = wasPreRelease_;
        Logger::shouldLog = wasLogging_;
    }
    // Needs a window that has been made, open or closed; callers that may run before that check
    // shared() first.
    static QString text() { return LogWindowController::shared()->logTextView()->toPlainText(); }

private:
    bool wasPreRelease_ = false, wasLogging_ = false;
};

}  // namespace

TEST_F(LogWindowTest, LoggingIsOnWhileTheWindowIsOpenInAReleaseBuildAndAlwaysInAPreRelease) {
    for (const bool preRelease : {false, true}) {
        App::isPreReleaseVersion = preRelease;
        // Starts from the state each kind of build would have: off for a release, on for a
        // pre-release. In the release round show() therefore has to turn logging on itself.
        Logger::shouldLog = preRelease;
        auto* window = LogWindowController::show();
        ASSERT_TRUE(window);
        EXPECT_TRUE(Logger::shouldLog) << preRelease;
        EXPECT_TRUE(window->logTextView()->isReadOnly());
        window->close();
        quorvel::testing::processUiEvents();
        EXPECT_EQ(Logger::shouldLog, preRelease) << "closing turns logging off only in a release build";
        // Opening again uses the window made before, so this shows that logging is turned on at
        // each opening and not just when the window is created.
        LogWindowController::show();
        EXPECT_TRUE(Logger::shouldLog);
        window->close();
        quorvel::testing::processUiEvents();
    }
}

TEST_F(LogWindowTest, TheTextOutlastsClosingTheNoticeComesOnceAndClearingEmptiesIt) {
    App::isPreReleaseVersion = false;
    auto* window = LogWindowController::show();
    // Removes the notice written when the window was made, if this test is the first to make it.
    // From here on, any notice in the text would come from a later show().
    window->logTextView()->deleteAll();
    window->close();
    quorvel::testing::processUiEvents();

    window->addToLogString("script output\n");
    EXPECT_FALSE(window->isVisible()) << "appending does not open the window";
    EXPECT_EQ(LogWindowController::show(), window) << "one window for the run";
    window->addToLogString("more");
    // The two pieces are joined exactly as given: the line break comes from the first string, and
    // reopening the window between them adds nothing.
    EXPECT_EQ(text(), "script output\nmore");
    EXPECT_FALSE(text().contains("Logging enabled")) << "the notice came once, when the window was made";

    QAction* clear = window->logTextView()->clearAction();
    EXPECT_EQ(clear->property("tag").toInt(), corvix::LogText::kClearTag);
    EXPECT_TRUE(clear->isEnabled()) << "although the text is read-only";
    clear->trigger();
    EXPECT_TRUE(text().isEmpty());
    // Clearing must leave the view ready for more text, with no remainder of the old contents in
    // front of it.
    window->addToLogString("fresh");
    EXPECT_EQ(text(), "fresh");
}

TEST_F(LogWindowTest, TheTextKeepsItsLastMegabyte) {
    auto* window = LogWindowController::show();
    window->logTextView()->deleteAll();
    // 99 letters and a line break make 100 characters a line. A chunk is 1,000 lines, and twelve
    // chunks give 1,200,000 characters, enough to pass the limit.
    const std::string line(99, 'x');
    std::string chunk;
    for (int lines = 0; lines < 1000; ++lines) chunk += line + "\n";  // 100,000 characters
    for (int chunks = 0; chunks < 12; ++chunks) window->addToLogString(chunk);
    window->addToLogString("last line\n");
    const QString kept = text();
    EXPECT_LE(kept.size(), LogWindowController::kMaximumTextLength);
    // With whole lines dropped from the front, less than one line of 100 characters should be lost
    // beyond what the limit demands; 200 leaves room for two.
    EXPECT_GT(kept.size(), LogWindowController::kMaximumTextLength - 200);
    // A cut in the middle of a line would leave fewer than 99 letters before the first line break,
    // and this comparison would fail.
    EXPECT_TRUE(kept.startsWith(QString::fromStdString(line + "\n"))) << "whole lines are dropped";
    EXPECT_TRUE(kept.endsWith("last line\n"));
}

// What a script of the Scripts menu writes reaches the window while it runs,
// as the Scripts help page says.
TEST_F(LogWindowTest, AScriptsOutputAndErrorsReachTheWindowWhileItRuns) {
    // Comes before anything is installed or written, so a skipped run leaves no hook and no script
    // behind.
    QUORVEL_SKIP_WHERE_QPROCESS_CANNOT_BE_TRACED();
    LogWindowController::install();
    corvix::ScriptingMenuController::installScriptPresenters();
    const auto folder = corvix::Scripter::shared().folder();
    ASSERT_TRUE(folder);
    TemporaryDirectory scratch;
    // This file does not exist yet. The script polls for it, which lets the test decide when the
    // script may end.
    const auto go = scratch.path() / "go";
    const auto script = *folder / "Report Back.shell";
    {
        // The script writes one line to each output stream, then waits for the go file for at most
        // 600 rounds of 0.05 seconds, about 30 seconds, so it ends even if the test gives up. The
        // inner block closes the stream, so the whole script is on disk before it is run.
        std::ofstream file(script);
        file << "#!/bin/sh\necho \"working on $1\"\necho 'a warning' >&2\n"
                "i=0; while [ ! -e '" << go.string() << "' ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done\n"
                "echo done\n";
    }
    // A file made by ofstream has no execute permission, and the script is to be run as a program.
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    std::optional<corvix::ScriptRunResult> finished;
    // The path contains a space and must reach the script as the single argument $1; split in two,
    // it would be echoed as "/tmp/a".
    corvix::Scripter::shared().runScript(script, {"/tmp/a b.txt"}, {},
                                         [&](const corvix::ScriptRunResult& result) { finished = result; });
    // shared() is tested before text(), because the window may not exist until the first output
    // arrives. Both streams are waited for, as their order is not fixed.
    ASSERT_TRUE(quorvel::testing::runUiUntil([&] {
        return LogWindowController::shared() && text().contains("working on /tmp/a b.txt\n") && text().contains("a warning\n");
    }, platform::Seconds(20)));
    EXPECT_TRUE(LogWindowController::shared()->isVisible()) << "the window shows itself";
    // The heading is the script's file name without its extension, on a line of its own.
    EXPECT_TRUE(text().contains("\nReport Back:\n"));
    // The go file has not been created, so the script must still be in its loop and the completion
    // callback cannot have run.
    EXPECT_FALSE(finished) << "shown while the script still runs";
    { std::ofstream touch(go); }
    // The last output and the completion callback may arrive in either order, so both are awaited.
    // The 60 seconds exceed the script's own limit of about 30.
    ASSERT_TRUE(quorvel::testing::runUiUntil([&] { return finished && text().endsWith("done\n"); }, platform::Seconds(60)));
    EXPECT_EQ(text().count("Report Back:"), 1) << "one heading per run";
    // The script lies in the Scripter's folder and not in the scratch folder, so it has to be
    // removed by hand.
    std::filesystem::remove(script);
    corvix::ShellWindowOpeners::shared().showInLog = nullptr;
}

// Without a file manager on the session bus the folder of the log files opens
// with the default file manager; when that fails too the user is told.
TEST_F(LogWindowTest, ShowInFileManagerFallsBackToTheFolderAndSaysWhenNothingCouldShowIt) {
    // Logging must be on for the next line to write a file; TearDown puts the flag back.
    Logger::shouldLog = true;
    Logger::shared().log("a line, so that today's log file exists");
    const auto files = Logger::existingLogFiles();
    ASSERT_FALSE(files.empty());
    const QString logFolder = QString::fromStdString(std::filesystem::path(files.front()).parent_path().string());
    // An unset variable and an empty one are both kept as an empty string, and the end of the test
    // unsets the variable in either case.
    const std::string savedBus = std::getenv("DBUS_SESSION_BUS_ADDRESS") ? std::getenv("DBUS_SESSION_BUS_ADDRESS") : "";
    // A bus address where nothing listens: no file manager answers.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quorvel-test-bus", 1);
    auto* window = LogWindowController::show();
    std::vector<QString> opened;
    // A reference to the opener the program itself uses, so assigning to it below swaps in the
    // test's version. savedOpener is a copy and keeps the original.
    auto& opener = platform::defaultFolderOpener();
    const auto savedOpener = opener;
    for (const bool opens : {true, false}) {
        SCOPED_TRACE(opens);
        opened.clear();
        // Records the folder instead of opening it, and reports success in the first round and
        // failure in the second.
        opener = [&](const QUrl& url) {
            opened.push_back(url.toLocalFile());
            return opens;
        };
        std::string told;
        // The step returns false until a message box is the active modal widget. It then copies
        // the texts before accepting, which ends the box's modal loop.
        quorvel::testing::ModalScript answering({[&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return false;
            told = box->text().toStdString() + "\n" + box->informativeText().toStdString();
            box->accept();
            return true;
        }});
        window->showLogsButton()->click();
        // A successful opening has no message to wait for, so the folder is enough there; in the
        // failing round the message must have been answered too.
        quorvel::testing::runUiUntil([&] { return !opened.empty() && (opens || answering.done()); }, platform::Seconds(15));
        ASSERT_FALSE(opened.empty());
        EXPECT_EQ(opened.front(), logFolder);
        if (opens) {
            // The condition is never true, so this just runs the event loop for 0.2 seconds and
            // gives an unwanted message time to appear.
            quorvel::testing::runUiUntil([] { return false; }, platform::Seconds(0.2));
            EXPECT_FALSE(answering.done()) << "no message when the folder opened: " << told;
        } else {
            ASSERT_TRUE(answering.done());
            EXPECT_NE(told.find(platform::kRevealFailedTitle), std::string::npos) << told;
            EXPECT_NE(told.find(logFolder.toStdString()), std::string::npos) << told;
        }
    }
    // The test's opener refers to local variables, so it must be replaced before they go out of
    // scope.
    opener = savedOpener;
    if (savedBus.empty()) unsetenv("DBUS_SESSION_BUS_ADDRESS"); else setenv("DBUS_SESSION_BUS_ADDRESS", savedBus.c_str(), 1);
}

TEST_F(HelpWindowTest, TheScriptsMenusHelpOpensTheScriptsPage) {
    pages.write("Scripts.html", "<p>scripts</p>");
    HelpWindow::install();
    // The menu calls one hook and the help window is installed behind another; this joins them.
    // The second hook is looked up at each call, and an empty one is passed over.
    corvix::ShellWindowOpeners::shared().showHelp = [](std::optional<std::string> topic) {
        if (const auto& show = corvix::ShellHooks::shared().showHelp) show(std::move(topic));
    };
    auto menu = std::make_shared<corvix::ScriptingMenuController>(corvix::Scripter::shared());
    QMenu shown;
    // Fills the menu as it would be filled just before opening; until then it has no actions to
    // search.
    menu->menuNeedsUpdate(shown);
    QAction* help = nullptr;
    for (auto* action : shown.actions()) {
        if (action->text() == corvix::ScriptingMenuController::kScriptsHelpTitle) help = action;
    }
    ASSERT_TRUE(help);
    help->trigger();
    ASSERT_TRUE(HelpWindow::shared());
    EXPECT_EQ(HelpWindow::shared()->shownPage(), "Scripts.html");
    // Clears the shared hook so that it does not carry over into later tests.
    corvix::ShellWindowOpeners::shared().showHelp = nullptr;
}
