// Renders the query editor's row of every command type to a PNG beside the test
// binary, for a person to look at. The picture is taken on a real X server
// (Xvfb): the test starts itself again under xvfb-run.

#include "Corvix/Language/QueryContainer.h"
#include "Corvix/querywindow/CommandRows.h"
#include "Corvix/scripts/Scripter.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UiTestSupport.h"

#include <QFormLayout>
#include <QImage>
#include <QLabel>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iostream>

namespace quorvel::testing {
namespace {

// Both runs use this path: the one under xvfb-run writes the picture and the outer one reads it
// back.
std::filesystem::path picturePath() { return buildDirectory() / "CommandRows.png"; }

TEST(CommandRowsRender, ARowOfEveryCommandTypeToPNG) {
    // The outer run starts this same test again by its full name and then checks the file it left.
    // The inner run skips this branch and does the drawing.
    if (!isPictureRun()) {
        // A picture left by an earlier run would pass the checks below even if nothing were drawn
        // now.
        std::filesystem::remove(picturePath());
        if (!startPictureRun("CommandRowsRender.ARowOfEveryCommandTypeToPNG")) {
            GTEST_SKIP() << "xvfb-run is not installed (scripts/packages/ui.txt): no picture is made";
        }
        if (HasFailure()) return;
        QImage picture(QString::fromStdString(picturePath().string()));
        ASSERT_FALSE(picture.isNull());
        EXPECT_GE(picture.width(), 600);
        std::cout << "command rows picture: " << picturePath().string() << "\n";
        return;
    }

    // Qt needs its application object before the first widget is built.
    uiApplication();
    // The phrase "resizephotos small" parses to a command only if a script of that name is known,
    // so the file is written and the scripts reloaded before the phrases are parsed.
    const auto script = *corvix::Scripter::shared().folder() / "Resize Photos.shell";
    std::ofstream(script) << "#!/bin/sh\n";
    ::chmod(script.c_str(), 0700);
    corvix::Scripter::shared().reloadScripts();

    const std::vector<std::string> phrases = {
        "modified last 3 hours", "created 3/5/24", "modified 2023", "larger than 2.5 MB", "tag red",
        "is pdf", "not .txt", "exact", "max name length 20", "min path length 10", "not locked", "is folder",
        "inside /tmp", "excluding folder old", "max depth 3", "whole words", "case sensitive",
        "show invisible items", "show all files", "regex ^img not", "mailsearch invoice to bob",
        "image excludes all \"cat,dog\"", "resizephotos small", "content \"total\" without draft whole words"};
    QWidget sheet;
    sheet.setWindowTitle("Command rows");
    auto* form = new QFormLayout(&sheet);
    form->setLabelAlignment(Qt::AlignRight);
    // Keeps the commands alive until the picture is taken, whatever hold their rows have on them.
    std::vector<std::shared_ptr<corvix::Command>> keep;
    for (const auto& phrase : phrases) {
        const auto commands = corvix::QueryContainer(": " + phrase).commandsFoundInQueryForDisplay();
        // Each line of the form shows one row, so a phrase must give one command. The last phrase
        // tests this: "whole words" is a command by itself but belongs to the content search
        // there.
        ASSERT_EQ(commands.size(), 1u) << phrase;
        keep.push_back(commands.front());
        auto* label = new QLabel(QString::fromStdString(phrase));
        // A disabled label is drawn greyed, which sets the phrase apart from the row's own
        // controls.
        label->setEnabled(false);
        form->addRow(label, corvix::CommandRowRegistry::program().makeRow(commands.front(), nullptr, &sheet));
    }
    // The height is asked for after all rows are added, so none is cut off.
    sheet.resize(1100, sheet.sizeHint().height());
    sheet.show();
    // Showing a window is asynchronous on X, so wait for it, then let pending layout and painting
    // finish before grabbing.
    runUiUntil([&] { return sheet.isVisible(); }, platform::Seconds(5));
    processUiEvents();
    ASSERT_TRUE(sheet.grab().save(QString::fromStdString(picturePath().string()), "PNG"));
}

}  // namespace
}  // namespace quorvel::testing
