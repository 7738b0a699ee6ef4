// The search window's Export Results command: the shown rows, in their order,
// go to the file chosen in the save dialog.

#include "Corvix/results/UINodeModel.h"
#include "Corvix/results/views/ResultsExporter.h"
#include "tests/querywindow/QueryWindowTestSupport.h"
#include "tests/support/AlertAnswerer.h"
#include "tests/support/UiTestSupport.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenuBar>

#include <fstream>
#include <sstream>

namespace quorvel::testing {
namespace {

// Puts two rows straight into the node model, without a search, triggers the menu item, answers
// the save dialog and reads the written file back line by line. The dialog script is set up before
// the trigger, so that it is in place when the dialog opens.
class ExportCommandTest : public QueryWindowFixture {};

TEST_F(ExportCommandTest, ExportResultsWritesTheShownRowsToTheChosenFile) {
    content();
    auto controller = window;
    folder->write("b.txt", "bb");
    folder->write("a,1.txt", "a");
    // b.txt stands before a,1.txt on purpose: an export that sorted by name would swap the two
    // lines checked at the end.
    content().nodeModel()->setDisplayItems({corvix::UINode::make(resultAt((folder->path() / "b.txt").string()), nullptr),
                                            corvix::UINode::make(resultAt((folder->path() / "a,1.txt").string()), nullptr)});
    pump();
    ASSERT_EQ(content().nodeModel()->displayItems().size(), 2u);
    QAction* exportItem = nullptr;
    for (auto* action : controller->window()->menuBar()->findChildren<QAction*>()) {
        if (action->text() == "Export Results...") exportItem = action;
    }
    ASSERT_TRUE(exportItem) << "the window's Search menu offers the export";

    const auto destination = folder->path() / "found.csv";
    // The step answers false as long as the active modal widget is not the save panel, and true
    // once it has filled in the name and accepted.
    ModalScript script({[&] {
        auto* panel = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!panel || panel->objectName() != "exportSavePanel") return false;
        panel->findChild<QLineEdit*>("fileNameEdit")->setText(QString::fromStdString(destination.string()));
        // accept() is protected in QFileDialog, but as a slot it can be invoked by name.
        QMetaObject::invokeMethod(panel, "accept");
        return true;
    }});
    exportItem->trigger();
    ASSERT_TRUE(script.done());
    ASSERT_TRUE(runUiUntil([&] { return std::filesystem::exists(destination); }));
    pump();
    std::ifstream in(destination);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // One header line and one line for each of the two rows.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(lines[0].starts_with("name,path,")) << lines[0];
    EXPECT_TRUE(lines[1].starts_with("b.txt,")) << lines[1];
    // The comma in the file name would split the field in two, so the name has to be quoted.
    EXPECT_TRUE(lines[2].starts_with("\"a,1.txt\",")) << lines[2];
}

}  // namespace
}  // namespace quorvel::testing
