/*
 * Tests two pieces of the application's UI with real Qt widgets: the accessory window and the
 * alert that asks for a disk. The first test drives one shared window through the delegate's menu
 * action, direct picks and its own popup, and compares widget pointers to see what was reused. The
 * second checks the alert's wording, then runs it modally and reads its result code.
 */
#include "Corvix/app/AccessoriesWC.h"
#include "Corvix/app/AppDelegate.h"
#include "Corvix/app/SecuritySandboxAlert.h"
#include "Corvix/app/ShellHooks.h"
#include "tests/app/TestSearchWindows.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UiTestSupport.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

using corvix::AccessoriesWC;
using corvix::SecuritySandboxAlert;
using corvix::ShellHooks;

TEST(AccessoriesWC, OneWindowKeepsEachAccessoryItMade) {
    quorvel::testing::uiApplication();
    int playersMade = 0;
    // Stands in for the real player: the count shows how often one is made, and a QLabel is easy
    // to recognise by type below.
    ShellHooks::shared().makeAudioPlayer = [&] {
        ++playersMade;
        return new QLabel("player");
    };
    corvix::AppDelegate delegate(std::make_shared<quorvel::testing::TestSearchWindows>());

    // Chosen from the application menu while the window is closed.
    QAction player("Audio Player");
    player.setProperty(AccessoriesWC::kIdentifierProperty, "audioPlayer");
    delegate.accessoryMenuSelectionChangedAction(&player);
    auto* window = AccessoriesWC::shared();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->accessoryPopup()->currentData().toString(), "audioPlayer");
    auto* shownPlayer = window->currentAccessory();
    ASSERT_TRUE(dynamic_cast<QLabel*>(shownPlayer));
    EXPECT_EQ(shownPlayer->size(), window->accessoryContainer()->contentsRect().size());

    window->pickAccessory("none");
    EXPECT_TRUE(dynamic_cast<corvix::NoneAccessoryVC*>(window->currentAccessory()));
    EXPECT_EQ(window->accessoryPopup()->currentData().toString(), "none");
    // The popup's handler takes a row, not an identifier, so findData translates it first.
    window->accessoryMenuSelectionChangedAction(window->accessoryPopup()->findData("audioPlayer"));
    EXPECT_EQ(window->currentAccessory(), shownPlayer) << "the same player, not a new one";
    EXPECT_EQ(playersMade, 1);

    // An identifier of no accessory empties the container; a sender without one changes nothing.
    window->pickAccessory("telescope");
    EXPECT_EQ(window->currentAccessory(), nullptr);
    EXPECT_EQ(window->accessoryPopup()->currentData().toString(), "audioPlayer") << "no item matched";
    QAction plain("Plain");
    delegate.accessoryMenuSelectionChangedAction(&plain);
    delegate.accessoryMenuSelectionChangedAction(nullptr);
    // The popup still says "audioPlayer" here, so an empty container shows that neither call fell
    // back on the popup's choice.
    EXPECT_EQ(window->currentAccessory(), nullptr);

    window->close();
    EXPECT_EQ(AccessoriesWC::show(), window) << "the window is kept for the run";
    // The player and the none view; "telescope" added no entry.
    EXPECT_EQ(window->alreadyRunningAccessories().size(), 2u);
    window->close();
    // The hook holds a reference to the local playersMade, so it must not outlive this test.
    ShellHooks::shared() = ShellHooks();
}

TEST(SecuritySandboxAlert, NamesTheDiskAndEndsWithTheChosenButton) {
    quorvel::testing::uiApplication();
    {
        SecuritySandboxAlert alert;
        EXPECT_EQ(alert.textOne()->text(), SecuritySandboxAlert::kDefaultText);
    }
    quorvel::testing::TemporaryDirectory folder;
    const auto file = folder.write("a.txt", "x");
    // The disk's name depends on the machine, so only the fixed words around it are checked; the
    // whole text is compared below with a given name.
    SecuritySandboxAlert alert(platform::URL::fileURL(file.string()));
    const auto text = alert.textOne()->text().toStdString();
    EXPECT_TRUE(text.starts_with("Please choose the disk \"")) << text;
    EXPECT_NE(text.find("\".\n\nTo allow Quorvel to perform this search, choose the disk \""), std::string::npos);
    EXPECT_EQ(SecuritySandboxAlert::textForDisk("Backup"),
              "Please choose the disk \"Backup\".\n\nTo allow Quorvel to perform this search, choose the disk "
              "\"Backup\".");

    for (const auto& [button, code] : std::vector<std::pair<QString, int>>{{"Choose…", 1}, {"Cancel", 0}}) {
        SecuritySandboxAlert modal;
        // exec() blocks, so the click is queued beforehand and runs once the dialog's event loop
        // turns. The label must match exactly, or nothing ends the dialog.
        QTimer::singleShot(0, &modal, [&modal, button = button] {
            for (auto* candidate : modal.findChildren<QPushButton*>()) {
                if (candidate->text() == button) candidate->click();
            }
        });
        EXPECT_EQ(modal.exec(), code) << button.toStdString();
    }
}
