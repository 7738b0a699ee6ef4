// The help and log windows on the offscreen platform.

#include "Corvix/app/App.h"
#include "Corvix/app/AvailableHelpFileNames.h"
#include "Corvix/app/HelpWindow.h"
#include "Corvix/app/LogWindowController.h"
#include "Corvix/app/ShellHooks.h"
#include "Corvix/core/Logger.h"
#include "tests/app/ShellTestFixture.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UiTestSupport.h"

#include <QAction>
#include <QListWidget>
#include <QTextBrowser>
#include <QUrl>

#include <gtest/gtest.h>

#include <filesystem>

using corvix::App;
using corvix::HelpWindow;
using corvix::LogWindowController;
using corvix::Logger;
using quorvel::testing::TemporaryDirectory;

namespace {

class HelpWindowTest : public quorvel::testing::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        for (const char* name : {"B.2.html", "A.html", "C.1.html", "Version 2.0.html", "Notes.txt", "Guide.HTML",
                                 ".Hidden.html", "D.-1.html", "E.+3.html", "F.x1.html"}) {
            pages.write(name, std::string("<p>page ") + name + "</p>");
        }
        HelpWindow::helpFilesFolderOverride() = pages.path();
    }
    void TearDown() override {
        if (auto* window = HelpWindow::shared()) window->close();
        quorvel::testing::processUiEvents();
        HelpWindow::helpFilesFolderOverride().reset();
        ShellTest::TearDown();
    }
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
    EXPECT_EQ(HelpWindow::shared()->shownPage(), "D.-1.html") << "no page asked: the first";
    EXPECT_TRUE(HelpWindow::shared()->textView()->toPlainText().contains("page D.-1.html"));

    HelpWindow::show("B.2.html");
    EXPECT_EQ(HelpWindow::shared()->shownPage(), "D.-1.html") << "an open window keeps its page";
    HelpWindow::shared()->close();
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
    EXPECT_EQ(HelpWindow::shared()->shownPage(), "Version 2.0.html");
    emit HelpWindow::shared()->textView()->anchorClicked(QUrl("file:///etc/passwd"));
    EXPECT_EQ(HelpWindow::shared()->shownPage(), "Version 2.0.html");

    // The shell's hook opens it, as the Help menu does.
    HelpWindow::shared()->close();
    quorvel::testing::processUiEvents();
    HelpWindow::install();
    corvix::ShellHooks::shared().showHelp(std::string("C.1.html"));
    EXPECT_EQ(HelpWindow::shared()->shownPage(), "C.1.html");
}

TEST_F(HelpWindowTest, AMissingFolderListsNothingAndTheDividerStaysWithinItsLimits) {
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
    ASSERT_FALSE(HelpWindow::helpFilesFolderOverride());
    const auto folder = HelpWindow::helpFilesFolder();
    EXPECT_FALSE(HelpWindow::listHelpFiles(folder).empty()) << folder;
}

TEST(HelpPages, EveryPageTheProgramLinksToIsShippedAndNoTitleLosesADottedTail) {
    const std::filesystem::path shipped = std::filesystem::path(QUORVEL_SOURCE_ROOT) / "resources" / "HelpFiles";
    const auto listed = HelpWindow::listHelpFiles(shipped);
    std::vector<std::string> names;
    for (const auto& page : listed) names.push_back(page.filename().string());
    std::vector<std::string> wanted{HelpWindow::kDiskCachingPage};
    for (const auto topic : corvix::kAllHelpFileNames) wanted.push_back(corvix::rawValue(topic));
    for (const auto& name : wanted) {
        EXPECT_TRUE(std::find(names.begin(), names.end(), name) != names.end()) << name << " is missing";
    }
    for (const auto& name : names) {
        const std::string title = HelpWindow::pageTitle(name);
        // A dot in a page name is an ordering key, never part of the title.
        EXPECT_EQ(title.find('.'), std::string::npos) << name;
        EXPECT_EQ(name.substr(0, name.find('.')), title) << name;
    }
}

namespace {

class LogWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        quorvel::testing::uiApplication();
        wasPreRelease_ = App::isPreReleaseVersion;
        wasLogging_ = Logger::shouldLog;
    }
    void TearDown() override {
        if (auto* window = LogWindowController::shared()) {
            window->close();
            window->logTextView()->deleteAll();
        }
        quorvel::testing::processUiEvents();
        App::isPreReleaseVersion = wasPreRelease_;
        Logger::shouldLog = wasLogging_;
    }
    static QString text() { return LogWindowController::shared()->logTextView()->toPlainText(); }

private:
    bool wasPreRelease_ = false, wasLogging_ = false;
};

}  // namespace

TEST_F(LogWindowTest, LoggingIsOnWhileTheWindowIsOpenInAReleaseBuildAndAlwaysInAPreRelease) {
    for (const bool preRelease : {false, true}) {
        App::isPreReleaseVersion = preRelease;
        Logger::shouldLog = preRelease;
        auto* window = LogWindowController::show();
        ASSERT_TRUE(window);
        EXPECT_TRUE(Logger::shouldLog) << preRelease;
        EXPECT_TRUE(window->logTextView()->isReadOnly());
        window->close();
        quorvel::testing::processUiEvents();
        EXPECT_EQ(Logger::shouldLog, preRelease) << "closing turns logging off only in a release build";
        LogWindowController::show();
        EXPECT_TRUE(Logger::shouldLog);
        window->close();
        quorvel::testing::processUiEvents();
    }
}

TEST_F(LogWindowTest, TheTextOutlastsClosingTheNoticeComesOnceAndClearingEmptiesIt) {
    App::isPreReleaseVersion = false;
    auto* window = LogWindowController::show();
    window->logTextView()->deleteAll();
    window->close();
    quorvel::testing::processUiEvents();

    window->addToLogString("script output\n");
    EXPECT_FALSE(window->isVisible()) << "appending does not open the window";
    EXPECT_EQ(LogWindowController::show(), window) << "one window for the run";
    window->addToLogString("more");
    EXPECT_EQ(text(), "script output\nmore");
    EXPECT_FALSE(text().contains("Logging enabled")) << "the notice came once, when the window was made";

    QAction* clear = window->logTextView()->clearAction();
    EXPECT_EQ(clear->property("tag").toInt(), corvix::LogText::kClearTag);
    EXPECT_TRUE(clear->isEnabled()) << "although the text is read-only";
    clear->trigger();
    EXPECT_TRUE(text().isEmpty());
    window->addToLogString("fresh");
    EXPECT_EQ(text(), "fresh");
}

TEST_F(LogWindowTest, TheTextKeepsItsLastMegabyte) {
    auto* window = LogWindowController::show();
    window->logTextView()->deleteAll();
    const std::string line(99, 'x');
    std::string chunk;
    for (int lines = 0; lines < 1000; ++lines) chunk += line + "\n";  // 100,000 characters
    for (int chunks = 0; chunks < 12; ++chunks) window->addToLogString(chunk);
    window->addToLogString("last line\n");
    const QString kept = text();
    EXPECT_LE(kept.size(), LogWindowController::kMaximumTextLength);
    EXPECT_GT(kept.size(), LogWindowController::kMaximumTextLength - 200);
    EXPECT_TRUE(kept.startsWith(QString::fromStdString(line + "\n"))) << "whole lines are dropped";
    EXPECT_TRUE(kept.endsWith("last line\n"));
}
