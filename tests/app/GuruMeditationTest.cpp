/*
 * Checks the diagnostic text made from an error and the ways a reported error reaches the user.
 * The text is split into lines and compared by position, so the order of its seven lines is part
 * of what is tested. A reported error is delivered later on the main thread, either to the
 * installed alert or, with no presenter, to the system log. The trace, the presenter and the
 * clipboard are shared by the whole process, so tests set or clear what they rely on first. Alert
 * tests need the application object before the alert is installed, and then run events until the
 * scripted answers are used up.
 */
#include "Corvix/app/GuruMeditationAlert.h"
#include "Corvix/core/GMTrace.h"
#include "Corvix/core/GuruMeditation.h"
#include "QuorvelBuildInfo.h"
#include "platform/foundation/MainRunLoop.h"
#include "platform/foundation/SystemLog.h"
#include "tests/support/AlertAnswerer.h"
#include "tests/support/UiTestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QMessageBox>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <sstream>
#include <thread>

using corvix::Error;
using corvix::GMTrace;
using corvix::GuruMeditation;
using quorvel::testing::AlertAnswerer;

namespace {
// getline drops the newlines, and a newline at the very end adds no further element, so callers
// who care about one must look at the text itself.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

// The recovery suggestion becomes the alert's smaller text, and both user info entries appear in
// the diagnostic text.
Error fileError() {
    return Error("NSCocoaErrorDomain", 260, "The file “Notes” couldn’t be opened.")
        .withUserInfo("NSFilePath", "/home/u/Notes")
        .withUserInfo(Error::kRecoverySuggestionKey, "Check that the folder still exists.");
}

}  // namespace

TEST(GuruMeditation, TheDiagnosticTextIsSevenLinesWithTheErrorAndWhereItHappened) {
    const auto text = GuruMeditation::errorToDetailedString(fileError(), nullptr, "/src/Corvix/app/FileBrowserWC.cpp", 42);
    // Checked on the raw text, since splitting it into lines would hide a final newline.
    EXPECT_NE(text.back(), '\n');
    const auto lines = linesOf(text);
    ASSERT_EQ(lines.size(), 7u) << text;
    EXPECT_EQ(lines[0], std::string(program_invocation_short_name) + " v" + platform::buildinfo::kShortVersion +
                            " error details:");
    EXPECT_EQ(lines[1], "File: FileBrowserWC  Line: 42");
    // The folder and the extension are both dropped from the path.
    EXPECT_EQ(lines[2], "Trace: ");
    // A null trace still leaves its line in place, with the space after the colon, so the lines
    // that follow keep their positions.
    EXPECT_EQ(lines[3],
              "Error Domain=NSCocoaErrorDomain Code=260 \"The file “Notes” couldn’t be opened.\" "
              "UserInfo={NSFilePath=/home/u/Notes, NSLocalizedRecoverySuggestion=Check that the folder still exists.}");
    // The system and processor lines depend on the machine, so only their form is checked; the
    // pattern for the cores rules out a count of zero.
    EXPECT_TRUE(std::regex_match(lines[4], std::regex("OS: .+"))) << lines[4];
    EXPECT_TRUE(std::regex_match(lines[5], std::regex("CPU Cores: [1-9][0-9]*  Arch: [A-Za-z0-9_]+"))) << lines[5];
    EXPECT_EQ(lines[6], std::string(39, '-'));
    // "Arch: " is six characters long, so the substring starts at the architecture's name.
    EXPECT_EQ(GuruMeditation::cpuArchitecture(), lines[5].substr(lines[5].find("Arch: ") + 6));
}

TEST(GuruMeditation, OnlyOurSourceExtensionIsDroppedFromTheFileName) {
    // Folders are dropped in each case, but only .cpp and .h lose their extension; "export.sh" and
    // "Archive.tar.gz" keep theirs whole.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/src/Corvix/contentindex/ContentIndex.cpp", "File: ContentIndex  Line: 7"},
        {"/src/Corvix/core/Locks.h", "File: Locks  Line: 7"},
        {"/src/scripts/export.sh", "File: export.sh  Line: 7"},
        {"Archive.tar.gz", "File: Archive.tar.gz  Line: 7"},
    };
    for (const auto& [path, line] : cases) {
        EXPECT_EQ(linesOf(GuruMeditation::errorToDetailedString(Error::posix(2), nullptr, path, 7))[1], line);
    }
}

TEST(GuruMeditation, TheTraceLineCarriesTheBreadcrumbs) {
    auto& trace = GMTrace::shared();
    // The trace is shared, so crumbs left by earlier tests must go first.
    trace.clear();
    auto traceLine = [&] { return linesOf(GuruMeditation::errorToDetailedString(Error::posix(2), &trace, "x", 1))[2]; };
    EXPECT_EQ(traceLine(), "Trace: ");
    trace.add("open index");
    trace.add("read words");
    // Each crumb carries the file and line where it was added, not the path "x" given for the
    // error. Line numbers are matched as digits so that the test can move, and crumbs are joined
    // by a comma without a space.
    EXPECT_TRUE(std::regex_match(traceLine(), std::regex("Trace: GuruMeditationTest:[0-9]+ open index,"
                                                         "GuruMeditationTest:[0-9]+ read words")))
        << traceLine();
    // start drops the earlier crumbs, so only "export" remains.
    trace.start("export");
    EXPECT_TRUE(std::regex_match(traceLine(), std::regex("Trace: GuruMeditationTest:[0-9]+ export"))) << traceLine();
    trace.clear();
    EXPECT_EQ(traceLine(), "Trace: ");
}

TEST(GuruMeditationAlert, AnErrorFromAWorkerThreadIsShownOnceOnTheMainThreadAndOKLeavesTheClipboard) {
    quorvel::testing::uiApplication();
    corvix::GuruMeditationAlert::install();
    QApplication::clipboard()->setText("what the user copied");

    std::thread worker([] { GuruMeditation::showErrorAlert(fileError(), "/src/Worker.cpp", 9); });
    // The main thread runs no events while it waits here, so a report that waited for its alert to
    // be answered would hang the test.
    worker.join();  // the caller was not held up by the alert

    AlertAnswerer answerer({"OK"});
    ASSERT_TRUE(quorvel::testing::runUiUntil([&] { return answerer.done(); }));
    // One more event pass gives a repeated alert the chance to appear before the count is checked.
    quorvel::testing::processUiEvents();
    ASSERT_EQ(answerer.seen.size(), 1u);
    EXPECT_EQ(answerer.seen[0].text, "The file “Notes” couldn’t be opened.");
    EXPECT_EQ(answerer.seen[0].informativeText, "Check that the folder still exists.");
    EXPECT_TRUE(answerer.seen[0].onGuiThread);
    EXPECT_EQ(QApplication::clipboard()->text(), "what the user copied");
}

TEST(GuruMeditationAlert, ErrorsReportedTogetherAppearOneAfterAnotherAndCopyPutsTheDetailsOnTheClipboard) {
    quorvel::testing::uiApplication();
    corvix::GuruMeditationAlert::install();
    GMTrace::shared().clear();
    QApplication::clipboard()->setText("old");

    const Error second("QuorvelExport", 3, "The results could not be exported.");
    // Both errors are reported before any event runs, so they are waiting together when the first
    // alert opens.
    GuruMeditation::showErrorAlert(Error::posix(13), "/src/Corvix/results/Exporter.cpp", 120);
    GuruMeditation::showErrorAlert(second, "/src/Corvix/results/Exporter.cpp", 121);

    // The answers are used in order: the first alert is dismissed, and the second has its details
    // copied.
    AlertAnswerer answerer({"OK", "Copy Details To Clipboard"});
    ASSERT_TRUE(quorvel::testing::runUiUntil([&] { return answerer.done(); }));
    quorvel::testing::processUiEvents();
    ASSERT_EQ(answerer.seen.size(), 2u);
    EXPECT_EQ(answerer.seen[0].text, QString::fromStdString(std::strerror(13)));
    EXPECT_EQ(answerer.seen[1].text, "The results could not be exported.");
    // A count of one each time shows that the second box waited for the first to close.
    for (const auto& alert : answerer.seen) EXPECT_EQ(alert.alertsUp, 1);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(),
              GuruMeditation::errorToDetailedString(second, &GMTrace::shared(), "/src/Corvix/results/Exporter.cpp", 121));
}

TEST(GuruMeditationAlert, AFileNameOrErrorTextWithMarkupIsShownAsItStands) {
    quorvel::testing::uiApplication();
    corvix::GuruMeditationAlert::install();
    // By default a QMessageBox guesses whether its text is rich text, so a file name like this
    // could be drawn as bold type and a picture. The entities in the suggestion must likewise stay
    // undecoded.
    const QString name = "<b>x</b> <img src=\"/tmp/picture.png\">.pdf";
    const Error error = Error("QuorvelExport", 4, "The file “" + name.toStdString() + "” couldn’t be opened.")
                            .withUserInfo(Error::kRecoverySuggestionKey, "<i>Check</i> the folder &lt;home&gt;.");
    GuruMeditation::showErrorAlert(error, "/src/Corvix/results/Exporter.cpp", 7);

    AlertAnswerer answerer({"OK"});
    ASSERT_TRUE(quorvel::testing::runUiUntil([&] { return answerer.done(); }));
    quorvel::testing::processUiEvents();
    ASSERT_EQ(answerer.seen.size(), 1u);
    EXPECT_EQ(answerer.seen[0].text, "The file “" + name + "” couldn’t be opened.");
    EXPECT_EQ(answerer.seen[0].informativeText, "<i>Check</i> the folder &lt;home&gt;.");
    EXPECT_TRUE(answerer.seen[0].plainTexts);
}

TEST(GuruMeditation, WithoutAnAlertTheDetailsGoToTheSystemLog) {
    GuruMeditation::setAlertPresenter(nullptr);
    std::vector<std::string> logged;
    platform::setSystemLogSink([&](const std::string& line) { logged.push_back(line); });
    // No path or line is passed, and the logged text is expected to name this file as the place of
    // the report.
    GuruMeditation::showErrorAlert(Error::posix(2));
    // The report is only queued for the main thread, so nothing is logged until the pending work
    // runs.
    platform::MainRunLoop::shared().runPending();
    // The sink captures a local vector, so it is removed before the ASSERT below can leave the
    // test.
    platform::setSystemLogSink(nullptr);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("File: GuruMeditationTest  Line: "), std::string::npos) << logged[0];
    EXPECT_NE(logged[0].find("Error Domain=NSPOSIXErrorDomain Code=2"), std::string::npos);
}
