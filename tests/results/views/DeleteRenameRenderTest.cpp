// Pictures of the rename window at its second of three items and of the
// delete confirmation, as PNGs beside the test binary for a person to look at:
//   <build>/tests/results/views/rename-window-2-of-3.png
//   <build>/tests/results/views/delete-confirmation.png
// They are taken on a real X server (Xvfb): each test starts itself again under
// xvfb-run.

#include "Corvix/results/views/Deletor.h"
#include "Corvix/results/views/RenameVC.h"
#include "tests/results/views/ViewsTestSupport.h"
#include "tests/support/AlertAnswerer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>

#include <iostream>

using namespace quorvel::testing;

namespace {

// Each test plays two roles, told apart by isPictureRun(). In the ordinary run it hands its own
// full name and the PNG path to takePictureIn, which starts the picture run and then checks the
// file that run left. In the picture run it displays rows, opens the modal window and lets a
// ModalScript grab it before dismissing it. The path is the link between the roles, so it is
// computed before they part.
std::filesystem::path picturePath(const char* name) { return buildDirectory() / name; }

// Outside the picture run: starts it and checks the picture it left.
void takePictureIn(const char* testName, const std::filesystem::path& path, QSize atLeast) {
    // The old picture goes first, so one left by an earlier run can't pass for this one.
    std::filesystem::remove(path);
    if (!startPictureRun(testName)) GTEST_SKIP() << "xvfb-run is not installed: the picture is not made";
    // A failure already recorded for this test ends the check, so a missing picture is not
    // reported on top of it.
    if (::testing::Test::HasFailure()) return;
    const QImage picture(QString::fromStdString(path.string()));
    ASSERT_FALSE(picture.isNull()) << path;
    EXPECT_GE(picture.width(), atLeast.width());
    EXPECT_GE(picture.height(), atLeast.height());
    std::cout << "picture: " << path.string() << "\n";
}

class DeleteRenameRender : public ListFixture {};

TEST_F(DeleteRenameRender, RenameWindowAtTwoOfThreeToPng) {
    const auto path = picturePath("rename-window-2-of-3.png");
    // The skip and asserts in takePictureIn leave only that function; this return is what keeps
    // the window code out of the ordinary run.
    if (!isPictureRun()) return takePictureIn("DeleteRenameRender.RenameWindowAtTwoOfThreeToPng", path, {400, 80});

    auto rows = makeRows({"Annual Report 2024.pdf", "holiday photo.jpg", "notes.txt"});
    display(rows);
    bool saved = false;
    // The script is in place before show() and must be finished when it returns. A step answers
    // false until the window is in the state it needs, and true once it has acted.
    ModalScript script({
        [&] {
            auto* window = corvix::RenameVC::windowController();
            if (!window || !window->isVisible()) return false;
            window->nameField()->setText("Annual Report 2024 final.pdf");
            window->renameButton()->click();
            return true;
        },
        [&] {
            auto* window = corvix::RenameVC::windowController();
            // "2 of 3" proves that the first step's rename went through and the window moved on.
            if (!window || window->progressLabel()->text() != "2 of 3" || !window->isActiveWindow()) return false;
            // Pending layout and paint events run first, so the grab has the settled window.
            processUiEvents();
            saved = window->grab().save(QString::fromStdString(path.string()), "PNG");
            window->cancelButton()->click();
            return true;
        },
    });
    corvix::RenameVC::show(model->displayItems(), model);
    EXPECT_TRUE(script.done());
    EXPECT_TRUE(saved);
}

TEST_F(DeleteRenameRender, DeleteConfirmationToPng) {
    const auto path = picturePath("delete-confirmation.png");
    if (!isPictureRun()) return takePictureIn("DeleteRenameRender.DeleteConfirmationToPng", path, {300, 100});

    auto rows = makeRows({"Quarterly Report.pdf", "budget.csv", "Old Projects/"});
    display(rows);
    bool saved = false;
    ModalScript script({[&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) return false;
        processUiEvents();
        saved = box->grab().save(QString::fromStdString(path.string()), "PNG");
        // Clicked after the grab, since it ends the dialog.
        for (auto* button : box->buttons()) {
            if (button->text() == "Cancel") button->click();
        }
        return true;
    }});
    corvix::Deletor().deleteUI(rows, model);
    EXPECT_TRUE(script.done());
    EXPECT_TRUE(saved);
    // Cancel must leave all three; the folder row was made with a trailing slash but is looked up
    // without it.
    for (const char* name : {"Quarterly Report.pdf", "budget.csv", "Old Projects"}) {
        EXPECT_TRUE(std::filesystem::exists(folder.path() / name)) << name;
    }
}

}  // namespace
