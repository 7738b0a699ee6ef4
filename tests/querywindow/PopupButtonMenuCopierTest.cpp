// The action pop-up's menu mirrors the selection commands.

#include "Corvix/querywindow/PopupButtonMenuCopier.h"

#include "tests/support/UiTestSupport.h"

#include <QAction>
#include <QMenu>

#include <gtest/gtest.h>

using corvix::copyPopupMenuItems;

namespace quorvel::testing {
namespace {

// Copies a template menu into a pop-up twice and then copies with no template, checking that
// everything after the fixed item is replaced each time while the template keeps its own actions.
TEST(PopupButtonMenuCopier, ShowsTheTemplatesOwnActionsWithoutSubmenusAndNeverPilesUp) {
    uiApplication();
    QMenu templateMenu, popUp;
    popUp.addAction("Actions");  // a fixed first item
    auto* open = templateMenu.addAction("Open");
    open->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_X));
    templateMenu.addSeparator();
    auto* copy = templateMenu.addAction("Copy");
    copy->setEnabled(false);
    copy->setData(42);
    templateMenu.addMenu("Open With")->addAction("Editor");
    auto* untitled = templateMenu.addAction(QString());
    auto* last = templateMenu.addAction("Trash");

    // The second pass starts from a filled pop-up. Leftovers from the first would give 11 items
    // instead of 6.
    for (int opening = 0; opening < 2; ++opening) {
        copyPopupMenuItems(popUp, &templateMenu, 1);
        const auto items = popUp.actions();
        // Six is the fixed item plus five of the template's six entries, since the submenu is left
        // out.
        ASSERT_EQ(items.size(), 6) << "opening " << opening;
        EXPECT_EQ(items[0]->text(), "Actions");
        EXPECT_EQ(items[1], open) << "the same action: its shortcut keeps every modifier";
        EXPECT_TRUE(items[2]->isSeparator());
        EXPECT_EQ(items[3], copy);
        EXPECT_TRUE(items[4]->isSeparator()) << "an untitled item becomes a separator";
        // The separator is a new action. Turning the template's own action into one would change
        // the template.
        EXPECT_NE(items[4], untitled);
        EXPECT_EQ(items[5], last);
    }
    EXPECT_EQ(popUp.actions()[1]->shortcut(), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_X));
    EXPECT_FALSE(popUp.actions()[3]->isEnabled());
    EXPECT_EQ(templateMenu.actions().size(), 6) << "the template keeps its items";

    copyPopupMenuItems(popUp, nullptr, 1);
    EXPECT_EQ(popUp.actions().size(), 1) << "no template: only the fixed item";
}

}  // namespace
}  // namespace quorvel::testing
