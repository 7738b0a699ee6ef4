// The query editor sheet with the real parser, commands and row editors on the
// offscreen platform: its rows, its add-criteria menu, its OK and Cancel paths,
// and a picture of it under Xvfb.

#include "Corvix/commands/ContentSearchCommand.h"
#include "Corvix/queryediting/QueryEditor.h"
#include "Corvix/querywindow/QueryEditor.h"
#include "Corvix/querywindow/SearchArgumentsMenu.h"
#include "tests/querywindow/QueryWindowTestSupport.h"
#include "tests/support/UiTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>

namespace quorvel::testing {
namespace {

using corvix::QueryEditorSheet;

// The item of a menu (or of one of its submenus) with this title, the menu opened as the user opens it.
QAction* menuItem(QMenu* menu, const QString& title) {
    emit menu->aboutToShow();
    for (auto* action : menu->actions()) {
        if (action->text() == title) return action;
        if (auto* sub = action->menu()) {
            if (auto* found = menuItem(sub, title)) return found;
        }
    }
    return nullptr;
}

void hover(QWidget* widget, bool inside) {
    if (inside) {
        QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
        QApplication::sendEvent(widget, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(widget, &leave);
    }
}

qreal buttonsOpacity(QWidget* row) {
    auto* remove = row->findChild<QToolButton*>("removeCommandButton");
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(remove->parentWidget()->graphicsEffect());
    return effect ? effect->opacity() : -1;
}

class QueryEditorSheetTest : public QueryWindowFixture {};

TEST_F(QueryEditorSheetTest, RowsHintAndHoverButtonsFollowTheQuery) {
    QueryEditorSheet sheet("report -draft -Old : content \"total\" locked", nullptr);
    EXPECT_EQ(sheet.model()->excludeText(), "draft Old");
    EXPECT_EQ(sheet.nameArguments()->nameField()->text(), "report");
    EXPECT_EQ(sheet.nameArguments()->label()->text(), "Name contains:");
    ASSERT_EQ(sheet.commandRows().size(), 2u);  // no row for the minus words
    EXPECT_TRUE(sheet.hint()->isHidden());
    // Content last, and taller.
    EXPECT_EQ(sheet.commandRows()[1]->height(), QueryEditorSheet::kContentRowHeight);
    EXPECT_EQ(sheet.commandRows()[0]->height(), QueryEditorSheet::kRowHeight);
    EXPECT_TRUE(sheet.commandRows()[1]->findChild<QToolButton*>("commandHelpButton"));

    // The buttons show only while the pointer is over their row.
    auto* row = sheet.commandRows()[0];
    EXPECT_EQ(buttonsOpacity(row), 0.0);
    hover(row, true);
    EXPECT_EQ(buttonsOpacity(row), 1.0);
    EXPECT_EQ(buttonsOpacity(sheet.commandRows()[1]), 0.0);
    hover(row, false);
    EXPECT_EQ(buttonsOpacity(row), 0.0);

    // Removing rows takes their commands out of the text; the last one brings the hint back.
    row->findChild<QToolButton*>("removeCommandButton")->click();
    processUiEvents();
    EXPECT_EQ(sheet.query().baseString(), "report -draft -Old : content \"total\"");
    ASSERT_EQ(sheet.commandRows().size(), 1u);
    sheet.commandRows()[0]->findChild<QToolButton*>("removeCommandButton")->click();
    processUiEvents();
    EXPECT_EQ(sheet.query().baseString(), "report -draft -Old");
    EXPECT_TRUE(sheet.commandRows().empty());
    EXPECT_FALSE(sheet.hint()->isHidden());
}

TEST_F(QueryEditorSheetTest, TheMenuInTheSheetAddsRowsAtOnce) {
    QueryEditorSheet sheet("invoice", nullptr);
    auto* locked = menuItem(sheet.addCriteriaMenu(), "Locked");
    ASSERT_TRUE(locked);
    EXPECT_FALSE(locked->isChecked());
    locked->trigger();
    processUiEvents();
    EXPECT_EQ(sheet.query().baseString(), "invoice : locked");  // the markers resolved
    ASSERT_EQ(sheet.commandRows().size(), 1u);
    // The sheet's variant of the menu: text content as a criterion of its own.
    EXPECT_TRUE(menuItem(sheet.addCriteriaMenu(), "Locked")->isChecked());
    EXPECT_FALSE(menuItem(sheet.addCriteriaMenu(), "Text Content..."));
    menuItem(sheet.addCriteriaMenu(), "Text Content")->trigger();
    processUiEvents();
    EXPECT_EQ(sheet.commandRows().size(), 2u);
    // The tags submenu ends with Other; tag names go in quoted.
    auto* other = menuItem(sheet.addCriteriaMenu(), "Other");
    ASSERT_TRUE(other);
    other->trigger();
    EXPECT_EQ(corvix::QueryEditor::parse(sheet.query().baseString()).commandsFoundInQuery.size(), 3u);
}

TEST_F(QueryEditorSheetTest, AnEditThatWouldChangeTheCommandsIsNotAppliedAndBlocksOK) {
    QueryEditorSheet sheet("holiday : larger than 2mb locked", nullptr);
    ASSERT_EQ(sheet.commandRows().size(), 2u);
    // A row edit goes into the text on the next turn, and the focus stays in the row.
    QWidget* sizeRow = nullptr;
    for (auto* row : sheet.commandRows()) {
        if (row->findChild<QLineEdit*>()) sizeRow = row;
    }
    ASSERT_TRUE(sizeRow);
    auto* size = sizeRow->findChild<QLineEdit*>();
    const int sizeIndex = sizeRow->property("commandRow").toInt();
    sheet.show();
    size->setFocus();
    size->selectAll();
    QTest::keyClicks(size, "5mb");
    processUiEvents();
    EXPECT_EQ(sheet.query().baseString(), "holiday : larger than 5mb locked");
    EXPECT_TRUE(sheet.okButton()->isEnabled());
    ASSERT_EQ(sheet.commandRows().size(), 2u);
    EXPECT_TRUE(sheet.commandRows()[static_cast<std::size_t>(sizeIndex)]->isAncestorOf(sheet.focusWidget()));

    // A setting whose text no longer reads as its command: the text stays, the row says so.
    const auto before = sheet.query().baseString();
    QueryEditorSheet contentSheet("a : content \"x\"", nullptr);
    auto shown = contentSheet.query().commandsFoundInQueryForDisplay().front();
    auto edited = std::dynamic_pointer_cast<corvix::ContentSearchCommand>(shown);
    ASSERT_TRUE(edited);
    edited->setWordsToSearchForString("");
    contentSheet.commandDidChange(0);
    EXPECT_FALSE(contentSheet.rowIsApplied(0));
    EXPECT_FALSE(contentSheet.okButton()->isEnabled());
    EXPECT_EQ(contentSheet.query().baseString(), "a : content \"x\"");
    EXPECT_FALSE(contentSheet.commandRows()[0]->findChild<QLabel*>("rowNotApplied")->isHidden());
    // Mended, the edit goes in and OK is back.
    edited->setWordsToSearchForString("y");
    contentSheet.commandDidChange(0);
    EXPECT_TRUE(contentSheet.okButton()->isEnabled());
    EXPECT_EQ(contentSheet.query().baseString(), "a : content \"y\"");
    EXPECT_EQ(sheet.query().baseString(), before);
}

TEST_F(QueryEditorSheetTest, OnlyOKPutsTheTextIntoTheFieldAndNoSearchStarts) {
    typeQuery("invoice -old : locked");
    content().presentQueryEditor();
    auto* sheet = window->window()->findChild<QueryEditorSheet*>();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    QTest::keyClicks(sheet->nameArguments()->excludeField(), " tmp");
    sheet->commandRows()[0]->findChild<QToolButton*>("removeCommandButton")->click();
    processUiEvents();
    EXPECT_EQ(content().queryTextFieldsVC()->stringValue(), "invoice -old : locked");
    sheet->cancelButton()->click();
    pump();
    EXPECT_EQ(content().queryTextFieldsVC()->stringValue(), "invoice -old : locked");

    content().presentQueryEditor();
    processUiEvents();
    sheet = nullptr;
    for (auto* candidate : window->window()->findChildren<QueryEditorSheet*>()) {
        if (candidate->isVisible()) sheet = candidate;
    }
    ASSERT_TRUE(sheet);
    QTest::keyClicks(sheet->nameArguments()->excludeField(), " Tmp");
    sheet->okButton()->click();
    pump();
    EXPECT_EQ(content().queryTextFieldsVC()->stringValue(), "invoice -old -Tmp : locked");
    EXPECT_FALSE(content().currentSearchManager());
}

TEST_F(QueryEditorSheetTest, InsertWildcardRewritesTheNameWordsAndTheExactNameCommand) {
    QueryEditorSheet sheet("report OR memo : locked", nullptr);
    auto* names = sheet.nameArguments();
    names->choose(corvix::MatchKind::startsWith);
    EXPECT_EQ(sheet.query().baseString(), "report* OR memo* : locked");
    EXPECT_EQ(names->label()->text(), "Name:");
    names->choose(corvix::MatchKind::isExactly);
    EXPECT_EQ(sheet.query().baseString(), "report OR memo : locked exact");
    EXPECT_EQ(names->label()->text(), "Name is:");
    names->choose(corvix::MatchKind::endsWith);
    EXPECT_EQ(sheet.query().baseString(), "*report OR *memo : locked");
    // Typing in the field goes straight into the query.
    names->nameField()->clear();
    QTest::keyClicks(names->nameField(), "x y");
    EXPECT_EQ(sheet.query().baseString(), "x y : locked");
}

std::filesystem::path picturePath() { return buildDirectory() / "QueryEditorSheet.png"; }

TEST(QueryEditorSheetRender, ASheetWithDateSizeAndContentRowsToPNG) {
    if (!isPictureRun()) {
        std::filesystem::remove(picturePath());
        if (!startPictureRun("QueryEditorSheetRender.ASheetWithDateSizeAndContentRowsToPNG")) {
            GTEST_SKIP() << "xvfb-run is not installed (scripts/packages/ui.txt): no picture is made";
        }
        if (HasFailure()) return;
        QImage picture(QString::fromStdString(picturePath().string()));
        ASSERT_FALSE(picture.isNull());
        EXPECT_GE(picture.width(), 740);
        std::cout << "query editor sheet picture: " << picturePath().string() << "\n";
        return;
    }
    uiApplication();
    QueryEditorSheet sheet("report OR summary -draft : modified this month larger than 2mb content \"total\"", nullptr);
    sheet.resize(sheet.minimumSize().expandedTo(sheet.sizeHint()));
    sheet.show();
    runUiUntil([&] { return sheet.isVisible(); }, platform::Seconds(5));
    hover(sheet.commandRows()[1], true);
    processUiEvents();
    ASSERT_TRUE(sheet.grab().save(QString::fromStdString(picturePath().string()), "PNG"));
}

}  // namespace
}  // namespace quorvel::testing

namespace quorvel::testing {
namespace {

class SearchArgumentsBridgeTest : public QueryWindowFixture {};

TEST_F(SearchArgumentsBridgeTest, TheWindowsMenuModelReadsAndWritesTheWindow) {
    typeQuery("invoice");
    auto model = content().makeSearchArgumentsViewModel();
    EXPECT_EQ(model->env().context, corvix::SearchArgumentsContext::searchWindow);
    EXPECT_FALSE(model->env().isAppStore);
    model->toggle(": is folder");
    // The markers go, the marked part is selected, and no search starts.
    EXPECT_EQ(content().queryTextFieldsVC()->stringValue(), "invoice : is folder");
    EXPECT_EQ(content().queryTextFieldsVC()->lineEdit()->selectedText(), "folder");
    EXPECT_FALSE(content().currentSearchManager());
    EXPECT_TRUE(model->isActive(": is folder"));

    const bool invisible = model->isOn(corvix::SearchOption::showInvisibleItems);
    model->set(corvix::SearchOption::showInvisibleItems, !invisible);
    EXPECT_EQ(model->isOn(corvix::SearchOption::showInvisibleItems), !invisible);
    model->set(corvix::SearchOption::soundex, true);
    EXPECT_TRUE(content().searchArgumentsPopupVC()->soundexOn());
    EXPECT_EQ(content().queryTextFieldsVC()->stringValue(), "invoice : is folder");

    // Labels first with their colours, then the known tags that are no label.
    const auto tags = corvix::searchArgumentTags({"red", "Project X", "Blue"});
    ASSERT_EQ(tags.size(), 8u);
    EXPECT_TRUE(tags.front().color.has_value());
    EXPECT_EQ(tags.back(), (corvix::SearchArgumentTag{"Project X", std::nullopt}));

    // The model does not keep the window: once it is gone the getters answer empty.
    closeAllWindows();
    window.reset();
    pump();
    EXPECT_EQ(model->env().currentQuery(), "");
    model->toggle(": locked");
}

}  // namespace
}  // namespace quorvel::testing
