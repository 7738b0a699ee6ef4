// The Scripts menu of a search window over a real scripts folder: what it
// offers, what a chosen script receives, and what the user sees when a script
// cannot run or writes to its error stream.

#include "Corvix/querywindow/QueryWindowContentController.h"
#include "Corvix/querywindow/ScriptingMenuController.h"
#include "Corvix/querywindow/ShellWindowOpeners.h"
#include "Corvix/scripts/Scripter.h"
#include "tests/querywindow/QueryWindowTestSupport.h"
#include "tests/support/UiTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>

#include <sys/stat.h>

#include <fstream>

namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;
using corvix::ScriptingMenuController;
using Strings = std::vector<std::string>;

// One menu line reduced to what the tests compare; a separator has the title "-".
struct Row {
    std::string title;
    bool enabled;
    bool operator==(const Row&) const = default;
};
// Lets a failed comparison print rows in readable form, for example "Collect (off)".
std::ostream& operator<<(std::ostream& out, const Row& row) { return out << row.title << (row.enabled ? "" : " (off)"); }

// The menu fills itself when it is about to show, so the signal is emitted by hand and the menu
// need not appear. Calling this is also how a test refreshes the menu after a change of scripts or
// selection.
std::vector<Row> rows(QMenu& menu) {
    emit menu.aboutToShow();
    std::vector<Row> result;
    for (auto* action : menu.actions()) result.push_back({action->isSeparator() ? "-" : action->text().toStdString(), action->isEnabled()});
    return result;
}

// Looks only at the actions already there, so call rows() first. The title must match exactly;
// without a match the result is null.
QAction* item(QMenu& menu, const std::string& title) {
    for (auto* action : menu.actions()) {
        if (action->text().toStdString() == title) return action;
    }
    return nullptr;
}

QWidget* shownAlert(const char* name) {
    for (auto* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == name && widget->isVisible()) return widget;
    }
    return nullptr;
}

// Works in the real scripts folder of the shared Scripter, which is emptied of files before and
// after each test so that the expected rows hold exactly.
class ScriptsMenu : public QueryWindowFixture {
protected:
    void SetUp() override {
        QueryWindowFixture::SetUp();
        scripts = *corvix::Scripter::shared().folder();
        clearScripts();
    }
    void TearDown() override {
        clearScripts();
        // The shared object outlives the test, while the hook set by a test refers to that test's
        // local variables, so it must not stay behind.
        corvix::ShellWindowOpeners::shared().showInLog = nullptr;
        QueryWindowFixture::TearDown();
    }
    // Subfolders are left alone. The mode is set back to 0700 because a scripts folder writable by
    // others is offered as "No scripts" with the reason.
    void clearScripts() {
        for (const auto& entry : fs::directory_iterator(scripts)) {
            if (!entry.is_directory()) fs::remove(entry.path());
        }
        ::chmod(scripts.c_str(), 0700);
    }
    // The mode is set after writing, since a newly created file has no execute permission.
    fs::path script(const std::string& name, const std::string& body, mode_t mode = 0700) {
        std::ofstream(scripts / name) << body;
        ::chmod((scripts / name).c_str(), mode);
        return scripts / name;
    }
    // Shows the test folder, each of its items a row.
    void show() {
        // Counted from the disk because tests add files before calling this. Only direct entries
        // count, as the window shows one row for each of them.
        const auto count = static_cast<std::size_t>(
            std::distance(fs::directory_iterator(folder->path()), fs::directory_iterator()));
        content().showContentsOfDirectory(platform::URL::fileURL(folder->path().string(), true));
        ASSERT_TRUE(runUiUntil([&] { return content().nodeModel()->displayItems().size() == count; }));
    }
    // Needs an open window, so call show() or content() before it.
    QMenu& menu() { return *window->scriptingMenu(); }

    fs::path scripts;
};

// Needs no window: menuRows() works on the paths it is given, and these do not have to exist.
// Titles lose the folder and the ".shell" ending, and names with ".remote" are left out.
TEST(ScriptsMenuRows, HeadThenScriptsNotMeantForDevicesEnabledOnlyWithItems) {
    const std::vector<fs::path> listed = {"/s/Resize Photos.shell", "/s/Sync.remote.shell", "/s/tidy"};
    auto titles = [](const std::vector<corvix::MenuRow>& made) {
        std::vector<Row> result;
        for (const auto& row : made) result.push_back({row.separator ? "-" : row.title.toStdString(), row.enabled});
        return result;
    };
    EXPECT_EQ(titles(ScriptingMenuController::menuRows(listed, true, std::nullopt, true)),
              (std::vector<Row>{{"Open Scripts Folder", true}, {"Scripts Help", true}, {"-", true},
                                {"Resize Photos", true}, {"tidy", true}}));
    // Of the unsupported scripts, Tidy.scpt becomes a disabled row with a note, while
    // Sync.remote.scpt is dropped like its ".shell" counterpart.
    EXPECT_EQ(titles(ScriptingMenuController::menuRows(listed, false, std::nullopt, false,
                                                        {"/s/Tidy.scpt", "/s/Sync.remote.scpt"})),
              (std::vector<Row>{{"Open Scripts Folder", true}, {"Scripts Help", false}, {"-", true},
                                {"Resize Photos", false}, {"tidy", false},
                                {"Tidy (AppleScript is not supported on this system)", false}}));
    // Just the first line of the reason goes into the row; the advice after the line break does
    // not fit a menu.
    EXPECT_EQ(titles(ScriptingMenuController::menuRows({}, true, "the scripts folder is writable by other users.\nTo allow"
                                                                 " its scripts to run:\nchmod go-w '/s'",
                                                        true)),
              (std::vector<Row>{{"Open Scripts Folder", true},
                                {"Scripts Help", true},
                                {"-", true},
                                {"No scripts: the scripts folder is writable by other users.", false}}));
}

TEST_F(ScriptsMenu, ListsTheFolderAfreshAndRunsTheChosenScriptOnTheSelectedItems) {
    const auto recorder = writeArgumentRecorder(*folder, "recorder");
    const auto recorded = folder->path() / "recorded";
    // The first argument tells the recorder where to write, and the quoted "$@" passes on each
    // selected path whole, spaces included.
    script("Collect.shell", "#!/bin/sh\nexec '" + recorder.string() + "' '" + recorded.string() + "' \"$@\"\n");
    script("Sync.remote.shell", "#!/bin/sh\n");
    // A name full of characters that a shell would interpret. If it were ever read as shell text,
    // a file called "pwned" would appear, which is looked for below in both folders.
    const std::string odd = "a; touch \"pwned\" $(touch pwned) 'q'.txt";
    folder->write(odd, "x");
    show();
    ASSERT_TRUE(window && window->scriptingMenu());

    // Nothing selected: the head works, the scripts do not.
    selectRows({});
    EXPECT_EQ(rows(menu()), (std::vector<Row>{{"Open Scripts Folder", true}, {"Scripts Help", false}, {"-", true},
                                              {"Collect", false}}));

    selectRows({odd, "letter.txt"});
    // Also refills the menu for the new selection, before Collect is triggered.
    EXPECT_EQ(rows(menu()).back(), (Row{"Collect", true}));
    Strings expected;
    // Taken from the window and not from the list given to selectRows(), because the script
    // receives the paths in the window's order.
    for (const auto& node : content().relevantItems()) expected.push_back(node->fileURL().path());
    ASSERT_EQ(expected.size(), 2u);
    item(menu(), "Collect")->trigger();
    ASSERT_TRUE(runUiUntil([&] { return fs::exists(recorded); }));
    EXPECT_EQ(recordedArguments(recorded), expected) << "each path one argument, in the window's order";
    EXPECT_FALSE(fs::exists(folder->path() / "pwned"));
    EXPECT_FALSE(fs::exists(scripts / "pwned"));

    // A script added since shows at the next opening, with no second head.
    script("Later.shell", "#!/bin/sh\n");
    const auto titles = rows(menu());
    EXPECT_EQ(std::count(titles.begin(), titles.end(), Row{"Open Scripts Folder", true}), 1);
    EXPECT_NE(std::find(titles.begin(), titles.end(), Row{"Later", true}), titles.end());
    // The five are the two head entries, the separator, Collect and Later; Sync.remote.shell is in
    // the folder but not offered.
    EXPECT_EQ(titles.size(), 5u) << "Collect and Later under the head, nothing for devices";

    std::vector<QUrl> opened;
    // Catches the address that would otherwise be opened on the desktop, and reports success.
    content().scriptingMenuController()->openURL = [&](const QUrl& url) {
        opened.push_back(url);
        return true;
    };
    item(menu(), "Open Scripts Folder")->trigger();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].toLocalFile().toStdString(), scripts.string());
}

TEST_F(ScriptsMenu, AScriptThatMayNotRunSaysWhyAndErrorOutputOpensTheLog) {
    // Mode 0722 lets the owner run the script but also lets the group and others write to it,
    // which is reason enough to refuse it.
    script("Shared.shell", "#!/bin/sh\ntouch '" + (folder->path() / "ran").string() + "'\n", 0722);
    script("Complain.shell", "#!/bin/sh\necho 'something is wrong' >&2\n");
    std::string logged;
    // Appends, so the comparison at the end covers everything logged, whether it arrives in one
    // piece or several.
    corvix::ShellWindowOpeners::shared().showInLog = [&](const std::string& text) { logged += text; };
    show();
    selectRows({"letter.txt"});
    // Called for its effect of filling the menu; the rows themselves are not needed here.
    rows(menu());

    item(menu(), "Shared")->trigger();
    QWidget* alert = nullptr;
    ASSERT_TRUE(runUiUntil([&] { return (alert = shownAlert("scriptFailedAlert")) != nullptr; }));
    alert->close();
    // Checked after the alert has appeared, when the decision about the script has already been
    // made.
    EXPECT_FALSE(fs::exists(folder->path() / "ran")) << "a script others may change is never run";

    item(menu(), "Complain")->trigger();
    // The log entry opens with an empty line and the script's title, followed by what it wrote to
    // its error stream.
    ASSERT_TRUE(runUiUntil([&] { return logged == "\nComplain:\nsomething is wrong\n"; })) << logged;
}

TEST_F(ScriptsMenu, ScriptsMenuToPNG) {
    const auto picture = buildDirectory() / "ScriptsMenu.png";
    if (!isPictureRun()) {
        // Removes the picture of an earlier run, so that its existence afterwards proves that this
        // run made one.
        fs::remove(picture);
        if (!startPictureRun("ScriptsMenu.ScriptsMenuToPNG")) GTEST_SKIP() << "xvfb-run is not installed";
        if (!HasFailure()) {
            EXPECT_TRUE(fs::exists(picture));
        }
        return;
    }
    for (const char* name : {"Resize Photos.shell", "Make Archive", "Sync.remote.shell"}) script(name, "#!/bin/sh\n");
    show();
    window->window()->resize(900, 560);
    selectRows({"letter.txt"});
    // popup() expects screen coordinates, hence the mapping from a point inside the window.
    const QPoint origin = window->window()->mapToGlobal(QPoint(500, 60));
    // popup() returns at once, where exec() would hold the test until the menu closed.
    menu().popup(origin);
    runUiUntil([&] { return menu().isVisible(); }, platform::Seconds(5));
    pump();
    QScreen* screen = QGuiApplication::primaryScreen();
    // The menu is a top-level window of its own, so grabbing the search window would miss it. The
    // whole screen is taken and cut to the window's frame, with 200 more to the right and below
    // for a menu that reaches past the edge.
    ASSERT_TRUE(screen->grabWindow(0).copy(window->window()->frameGeometry().adjusted(0, 0, 200, 200))
                    .save(QString::fromStdString(picture.string()), "PNG"));
    menu().hide();
}

}  // namespace
}  // namespace quorvel::testing
