// What the search window says to the user: Linux words for the desktop's own
// programs, and names from outside shown as they stand.

#include "Corvix/querywindow/ShortcutNotice.h"
#include "tests/querywindow/QueryWindowTestSupport.h"
#include "tests/support/UiTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QRegularExpression>

namespace quorvel::testing {
namespace {

using WindowTexts = QueryWindowFixture;

TEST_F(WindowTexts, MenusAndToolTipsNameNoProgramOfAnotherSystem) {
    content();
    pump();
    // The word boundaries around Mac and Dock let words such as "machine" or "docking" pass; the
    // other alternatives match anywhere in a text, in upper or lower case.
    const QRegularExpression otherSystem(QStringLiteral("Finder|Quick ?Look|\\bMac\\b|macOS|Spotlight|\\bDock\\b|⌘|⌥"),
                                         QRegularExpression::CaseInsensitiveOption);
    const auto actions = window->window()->findChildren<QAction*>();
    // Stops the test here when too few actions are found, since the loop below would pass without
    // having compared anything.
    ASSERT_GT(actions.size(), 20) << "the window's menus and toolbar are built";
    for (const auto* action : actions) {
        for (const QString& text : {action->text(), action->toolTip()}) {
            EXPECT_FALSE(otherSystem.match(text).hasMatch()) << action->objectName().toStdString() << ": "
                                                             << text.toStdString();
        }
    }
}

TEST_F(WindowTexts, AShortcutNameWithMarkupIsShownAsItStands) {
    content();
    corvix::notifyShortcutNotFound("<b>x</b><img src=\"/tmp/picture.png\">", window->window());
    pump();
    auto* box = window->window()->findChild<QMessageBox*>("shortcutNotFoundAlert");
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text().toStdString(), "Shortcut not found");
    EXPECT_EQ(box->informativeText().toStdString(),
              "There's no shortcut named \"<b>x</b><img src=\"/tmp/picture.png\">\" in the Shortcuts folder.");
    // A QLabel left at its default Qt::AutoText guesses from the tags that a text is rich and
    // would render the name as bold with a picture. Comparing the strings alone would not show
    // this, as text() returns the source either way, so the format of each label that has text is
    // checked as well.
    for (const auto* label : box->findChildren<QLabel*>()) {
        if (label->text().isEmpty()) continue;
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
    }
    box->close();
    pump();
}

}  // namespace
}  // namespace quorvel::testing
