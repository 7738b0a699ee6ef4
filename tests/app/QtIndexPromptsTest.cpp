// The content index's save panel, answered as a user would: a name typed
// without the extension still gives an index file, and a cancel gives none; an
// alert shows a file name as it stands.

#include "Corvix/app/QtIndexPrompts.h"
#include "tests/support/AlertAnswerer.h"
#include "tests/support/UiTestSupport.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

namespace quorvel::testing {
namespace {

// Runs `answer` on the save panel once it is up.
void whenThePanelIsUp(const std::function<void(QFileDialog&)>& answer) {
    // Polling starts before the panel exists, because the caller blocks in the prompt right after
    // this returns. Only a timer that fires while the prompt is waiting can reach the panel then.
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, answer] {
        for (auto* widget : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QFileDialog*>(widget);
            // A file dialog can exist without being on screen, so the poll goes on until one is
            // visible.
            if (!dialog || !dialog->isVisible()) continue;
            // Stopped before the answer is given, since the answer may let events run and a
            // further tick would answer a second time. The timer is deleted later, not at once,
            // because this code runs inside the timer's own signal.
            timer->stop();
            timer->deleteLater();
            answer(*dialog);
            return;
        }
    });
    timer->start(5);
}

TEST(QtIndexPrompts, TheSavePanelGivesAnIndexFileInTheHomeFolderOrNothing) {
    uiApplication();
    corvix::QtIndexPrompts prompts;
    const corvix::IndexPrompts::SaveChoice choice{"Documents", {"qvcache"}};
    const std::filesystem::path home = std::getenv("HOME");

    struct Case {
        const char* name;
        QString typed;  // empty: the suggested name is kept
        bool cancels;
        std::optional<std::filesystem::path> expected;
    };
    for (const auto& c : {Case{"the suggested name", "", false, home / "Documents.qvcache"},
                          Case{"a name without the extension", "shared", false, home / "shared.qvcache"},
                          Case{"cancelled", "", true, std::nullopt}}) {
        whenThePanelIsUp([&c](QFileDialog& dialog) {
            // The line edit and the button box are widgets of Qt's own file dialog. These look-ups
            // find nothing if the panel is a native one.
            if (!c.typed.isEmpty()) dialog.findChild<QLineEdit*>("fileNameEdit")->setText(c.typed);
            if (c.cancels) {
                dialog.reject();
            } else {
                dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Save)->click();
            }
        });
        const auto chosen = prompts.chooseSaveLocation(choice);
        // Once both sides agree on whether there is a value, `expected` can be read below whenever
        // `chosen` is set.
        ASSERT_EQ(chosen.has_value(), c.expected.has_value()) << c.name;
        if (chosen) {
            EXPECT_EQ(std::filesystem::path(chosen->path()), *c.expected) << c.name;
        }
    }
}

TEST(QtIndexPrompts, AnAlertNamingAFileShowsTheNameAsItStands) {
    uiApplication();
    corvix::QtIndexPrompts prompts;
    AlertAnswerer answerer({"Rebuild"});
    // Both texts hold tags that a rich text label would render as bold type and a picture, so
    // showing them unchanged proves they are taken literally.
    const auto answer = prompts.runAlert({"The cache file “<b>x</b>.qvcache” could not be adopted.",
                                          "It lies in <img src=\"/tmp/picture.png\">.", {"Update", "Rebuild"}});
    // The answer is the button's place in the list given, counted from 0: "Rebuild" in {"Update",
    // "Rebuild"} is 1.
    EXPECT_EQ(answer, 1u);
    ASSERT_EQ(answerer.seen.size(), 1u);
    EXPECT_EQ(answerer.seen[0].text, "The cache file “<b>x</b>.qvcache” could not be adopted.");
    EXPECT_EQ(answerer.seen[0].informativeText, "It lies in <img src=\"/tmp/picture.png\">.");
    EXPECT_TRUE(answerer.seen[0].plainTexts);
}

}  // namespace
}  // namespace quorvel::testing
