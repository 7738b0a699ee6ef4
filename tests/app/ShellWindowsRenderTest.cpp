// Renders the settings window on its Ignore Items pane, the help window on a
// page and the two custom buttons in light and dark colours to PNGs beside the
// test binary, for a person to look at. The pictures are taken on a real X
// server (Xvfb): the test starts itself again under xvfb-run.

#include "Corvix/app/HelpWindow.h"
#include "Corvix/app/IgnoreItemsVC.h"
#include "Corvix/app/SettingsWindowController.h"
#include "Corvix/search/IgnoreItems.h"
#include "platform/ui/PopUpButtonTracking.h"
#include "tests/app/ShellTestFixture.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UiTestSupport.h"

#include <QApplication>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QVBoxLayout>

#include <filesystem>
#include <iostream>

namespace {

// The test picks these names by position: 0 is the settings window, 1 the help window, 2 and 3 the
// buttons in light and dark. Reordering them would save pictures under the wrong names. The outer
// run passes the whole list on as the files to be made.
const char* const kPictures[] = {"Settings-ignore-items.png", "Help-date-searches.png", "Buttons-light.png",
                                 "Buttons-dark.png"};

std::filesystem::path picturePath(const char* name) { return quorvel::testing::buildDirectory() / name; }

class ShellWindowsRender : public quorvel::testing::ShellTest {};

// Being visible is not enough, since an inactive window may be painted in other colours. After the
// wait the queued events are handled once more, so that a grab shows the finished layout. The
// result of the wait is not checked: after five seconds the picture is taken as the window then
// stands.
void waitUntilShown(QWidget& window) {
    quorvel::testing::runUiUntil([&] { return window.isVisible() && window.isActiveWindow(); }, platform::Seconds(5));
    quorvel::testing::processUiEvents();
}

// A pull-down (hovered) and a plain pop-up, in the given window colours.
void saveButtons(const char* name, QColor window, QColor text) {
    QWidget panel;
    // Child widgets inherit the panel's palette, so setting four roles here recolours the captions
    // and buttons made below without touching them one by one.
    QPalette palette = panel.palette();
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::Button, window);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::WindowText, text);
    panel.setPalette(palette);
    panel.setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(&panel);
    QMenu criteria, locations;
    for (const char* title : {"Add Criteria", "Date", "Size"}) criteria.addAction(title);
    for (const char* title : {"Home", "This Computer", "Documents and Everything Else Below"}) locations.addAction(title);
    // The new row has no owner until addLayout hands it to the panel's layout, and the caption is
    // a child of the panel, so nothing here is deleted by hand. The fixed sizes keep the rows
    // comparable.
    auto addRow = [&](const char* label, platform::PopUpButtonTracking* button) {
        auto* row = new QHBoxLayout;
        auto* caption = new QLabel(label, &panel);
        caption->setFixedWidth(120);
        row->addWidget(caption);
        button->setFixedSize(170, 37);
        row->addWidget(button);
        row->addStretch(1);
        layout->addLayout(row);
    };
    auto* pullDown = new platform::PopUpButtonTracking(&panel, true);
    pullDown->setItemsMenu(&criteria);
    addRow("Pull-down:", pullDown);
    auto* hovered = new platform::PopUpButtonTracking(&panel, true);
    hovered->setItemsMenu(&criteria);
    addRow("Pointer inside:", hovered);
    auto* popUp = new platform::PopUpButtonTracking(&panel);
    popUp->setItemsMenu(&locations);
    // The index counts from zero: 1 shows "This Computer", and 2 on the next button shows the
    // longest title, to see how it fits into 170 pixels.
    popUp->setSelectedIndex(1);
    addRow("Pop-up:", popUp);
    auto* longTitle = new platform::PopUpButtonTracking(&panel);
    longTitle->setItemsMenu(&locations);
    longTitle->setSelectedIndex(2);
    addRow("Long title:", longTitle);
    auto* pointer = new platform::PointerButton("Pointer Button", &panel);
    layout->addWidget(pointer);
    panel.resize(340, 240);
    panel.show();
    waitUntilShown(panel);
    // The real pointer is not moved. An enter event sent to this one button gives it the hover
    // look beside an equal button without it. It goes out after the window has settled, and the
    // events handled next let the repaint happen before the grab.
    QEnterEvent enter(QPointF(20, 20), QPointF(20, 20), QPointF(20, 20));
    QApplication::sendEvent(hovered, &enter);
    quorvel::testing::processUiEvents();
    // A failed assertion leaves this helper only; the test is marked as failed, but the caller
    // goes on to its next picture.
    ASSERT_TRUE(panel.grab().save(QString::fromStdString(picturePath(name).string()), "PNG"));
}

}  // namespace

TEST_F(ShellWindowsRender, SettingsHelpAndButtonsToPNG) {
    // This body runs in two processes. The outer one starts the test again by its full name and
    // returns; the inner one passes this branch and draws. Renaming the suite or the test means
    // changing the string below too.
    if (!quorvel::testing::isPictureRun()) {
        std::vector<std::filesystem::path> pictures;
        for (const char* name : kPictures) pictures.push_back(picturePath(name));
        if (!quorvel::testing::makePicturesInPictureRun("ShellWindowsRender.SettingsHelpAndButtonsToPNG", pictures)) {
            GTEST_SKIP() << "xvfb-run is not installed (scripts/packages/ui.txt): the pictures are not made";
        }
        return;
    }

    // The picture run, on the virtual X server.
    {
        // This object is gone before the window opens, so the pane can show the entries only
        // because they are kept outside it.
        corvix::IgnoreItems items;
        for (const char* folder : {"node_modules", "/home/user/Build", "src/generated", "/home/user/.cache"}) {
            items.addPath(folder);
        }
        for (const char* extension : {"o", "tmp", "tar.gz", "iso"}) items.addFileExtension(extension);
    }
    corvix::SettingsWindowController::show();
    auto* settings = corvix::SettingsWindowController::shared();
    ASSERT_TRUE(settings);
    settings->selectPane<corvix::IgnoreItemsVC>();
    waitUntilShown(*settings);
    ASSERT_TRUE(settings->grab().save(QString::fromStdString(picturePath(kPictures[0]).string()), "PNG"));
    settings->close();

    // The override is shared by the whole process, so it is set before the window opens and reset
    // once the picture is taken.
    corvix::HelpWindow::helpFilesFolderOverride() =
        std::filesystem::path(QUORVEL_SOURCE_ROOT) / "resources" / "HelpFiles";
    corvix::HelpWindow::show(std::string("Date Searches.html"));
    auto* help = corvix::HelpWindow::shared();
    ASSERT_TRUE(help);
    waitUntilShown(*help);
    ASSERT_TRUE(help->grab().save(QString::fromStdString(picturePath(kPictures[1]).string()), "PNG"));
    help->close();
    corvix::HelpWindow::helpFilesFolderOverride().reset();

    saveButtons(kPictures[2], QColor(239, 239, 239), Qt::black);
    saveButtons(kPictures[3], QColor(45, 45, 45), QColor(230, 230, 230));
    quorvel::testing::processUiEvents();
}
