// The query editor's command rows: one per command class, each editing its own
// command and following it; the date row's days; the content options in the
// "Text Search" window.

#include "Corvix/Language/QueryContainer.h"
#include "Corvix/commands/ContentSearchCommand.h"
#include "Corvix/commands/DateCalendar.h"
#include "Corvix/commands/DateCommand.h"
#include "Corvix/commands/ImageVisionCommand.h"
#include "Corvix/commands/MailSearchCommand.h"
#include "Corvix/querywindow/CommandRows.h"
#include "Corvix/querywindow/QueryEditor.h"
#include "Corvix/querywindow/TextContentView.h"
#include "tests/support/UiTestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace quorvel::testing {
namespace {

using corvix::Command;
using corvix::CommandRowRegistry;

// The empty part before the colon makes the whole text command text.
std::vector<std::shared_ptr<Command>> commandsOf(const std::string& commandPart) {
    return corvix::QueryContainer(": " + commandPart).commandsFoundInQueryForDisplay();
}

// Gives null both when the count is not one and when the command is of another class, so one check
// covers both.
template <class T>
std::shared_ptr<T> onlyCommand(const std::string& commandPart) {
    auto commands = commandsOf(commandPart);
    return commands.size() == 1 ? std::dynamic_pointer_cast<T>(commands.front()) : nullptr;
}

class CommandRowsTest : public ::testing::Test {
protected:
    // Widgets cannot be built without the application object, so it is set up before each test
    // body.
    void SetUp() override { uiApplication(); }
};

TEST_F(CommandRowsTest, EveryCommandGetsItsRowAndShowingOneChangesNothing) {
    const std::vector<std::string> phrases = {
        "modified last 3 hours", "larger than 2 MB", "tag red", "is pdf", ".txt", "exact", "max name length 20",
        "min path length 10", "locked", "inside /tmp", "excluding folder old", "max depth 3", "whole words",
        "case sensitive", "show invisible items", "regex ^img", "mailsearch invoice to bob", "image includes cat",
        "content total", "is folder", "show all files"};
    for (const auto& phrase : phrases) {
        SCOPED_TRACE(phrase);
        const auto commands = commandsOf(phrase);
        ASSERT_EQ(commands.size(), 1u);
        // Taken before the row exists, so an edit made while the row is built, shown or handling
        // its first events would show as a difference.
        const std::string before = commands.front()->commandToString();
        std::unique_ptr<QWidget> row(CommandRowRegistry::program().makeRow(commands.front()));
        ASSERT_TRUE(row);
        row->show();
        processUiEvents();
        EXPECT_EQ(commands.front()->commandToString(), before) << "showing a row edits nothing";
        if (phrase == "show all files") {
            // No row of its own: the default row shows the canonical text.
            EXPECT_FALSE(CommandRowRegistry::program().hasRowFor(*commands.front()));
            EXPECT_EQ(row->findChild<QLabel*>()->text().toStdString(), before);
        } else {
            EXPECT_TRUE(CommandRowRegistry::program().hasRowFor(*commands.front()));
        }
    }
}

TEST_F(CommandRowsTest, ARowEditsItsOwnCommandAndFollowsItsChanges) {
    const auto mail = onlyCommand<corvix::MailSearchCommand>("mailsearch invoice");
    ASSERT_TRUE(mail);
    // Copied before any typing, so that it would reveal an edit reaching beyond the row's own
    // command.
    const auto copy = std::dynamic_pointer_cast<corvix::MailSearchCommand>(mail->copy());
    int edits = 0;
    std::unique_ptr<QWidget> row(CommandRowRegistry::program().makeRow(mail, [&] { ++edits; }));
    const auto fields = row->findChildren<QLineEdit*>();
    ASSERT_EQ(fields.size(), 3);
    EXPECT_EQ(fields[0]->text(), "invoice");
    // With everything selected, the first key replaces "invoice" instead of adding to it.
    fields[0]->selectAll();
    QTest::keyClicks(fields[0], "paid");
    QTest::keyClicks(fields[1], "bob");
    EXPECT_EQ(mail->content(), "paid");
    EXPECT_EQ(mail->to(), "bob");
    EXPECT_EQ(copy->content(), "invoice") << "a copy is not the row's command";
    // One call for each key: four for "paid" and three for "bob". Typing over the selection counts
    // once, not as a deletion and an insertion.
    EXPECT_EQ(edits, 7);
    // A change made elsewhere shows in the row.
    mail->setContent("budget");
    // Runs the event loop first, so that a refresh queued by the change has reached the field.
    processUiEvents();
    EXPECT_EQ(fields[0]->text(), "budget");

    const auto image = onlyCommand<corvix::ImageVisionCommand>("image includes cat");
    std::unique_ptr<QWidget> imageRow(CommandRowRegistry::program().makeRow(image));
    const auto pickers = imageRow->findChildren<QComboBox*>();
    ASSERT_EQ(pickers.size(), 2);
    // Qt emits activated only when a user picks an item, not when code sets the index, so the
    // signal is sent by hand. The date tests do the same.
    pickers[1]->setCurrentIndex(1);
    emit pickers[1]->activated(1);
    EXPECT_TRUE(image->notTag());
    EXPECT_EQ(image->commandToString(), "image excludes \"cat\"");
}

TEST_F(CommandRowsTest, PickedDaysStartAtMidnight) {
    const auto command = onlyCommand<corvix::DateCommand>("modified last 3 hours");
    ASSERT_TRUE(command);
    const auto lastHours = command->when();
    std::unique_ptr<QWidget> row(CommandRowRegistry::program().makeRow(command));
    processUiEvents();
    // Building the row must not round the span of hours to whole days, although its editors show
    // days only.
    EXPECT_EQ(command->when(), lastHours);
    auto* when = row->findChild<QComboBox*>("dateWhen");
    auto* day = row->findChild<QDateEdit*>("dateSpecificDay");
    auto* from = row->findChild<QDateEdit*>("dateRangeStart");
    auto* to = row->findChild<QDateEdit*>("dateRangeEnd");
    ASSERT_TRUE(when && day && from && to);
    // A span of hours has no entry of its own in the picker and appears as a range.
    EXPECT_EQ(when->currentText(), "date range");

    // The result is dereferenced unchecked, so the date passed must be one the calendar can
    // resolve.
    auto midnight = [](int year, int month, int dayOfMonth) {
        return *corvix::DateCalendar::startOfDay(corvix::CalendarDay{year, month, dayOfMonth});
    };
    when->setCurrentIndex(5);
    emit when->activated(5);  // specific day
    day->setDate(QDate(2024, 3, 5));
    ASSERT_EQ(command->when().when(), corvix::WhenType::specificDay);
    EXPECT_EQ(*command->when().specificDay(), midnight(2024, 3, 5));
    // Writes the command out and parses it again, so a picked day must survive the trip through
    // the query text.
    const auto text = command->commandToString();
    const auto again = onlyCommand<corvix::DateCommand>(text);
    ASSERT_TRUE(again) << text;
    EXPECT_EQ(again->when(), command->when()) << "the day reads back as the same span";

    when->setCurrentIndex(6);
    emit when->activated(6);  // date range
    from->setDate(QDate(2024, 1, 5));
    to->setDate(QDate(2024, 2, 6));
    ASSERT_TRUE(command->when().dateRange());
    EXPECT_EQ(command->when().dateRange()->lowerBound, midnight(2024, 1, 5));
    // The upper bound is the midnight that opens the picked day, not the one that closes it.
    EXPECT_EQ(command->when().dateRange()->upperBound, midnight(2024, 2, 6));
    to->setDate(QDate(2023, 12, 1));  // before "from": an empty range at "from"
    EXPECT_EQ(command->when().dateRange()->upperBound, midnight(2024, 1, 5));

    when->setCurrentIndex(2);
    emit when->activated(2);
    EXPECT_EQ(command->when().when(), corvix::WhenType::today);
}

// A span open at one end shows its one bound in words, never the far date
// that stands for no limit, and editing that bound keeps the other end open.
TEST_F(CommandRowsTest, OpenSpansShowOnlyTheirBoundAndSizesReadInLowerCase) {
    // Each case names the date editors that must be visible and the word beside them. The last
    // phrase has both bounds and serves as the contrast to the two open spans.
    const struct {
        const char* phrase;
        bool startShown, endShown;
        const char* joiner;
    } cases[] = {
        {"modified after 2023", true, false, "onwards"},
        {"modified before 2020", false, true, "before"},
        {"modified last 3 hours", true, true, "to"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.phrase);
        const auto command = onlyCommand<corvix::DateCommand>(each.phrase);
        ASSERT_TRUE(command);
        // Kept from before the row exists, to compare the hidden bound with after the edit. Every
        // phrase in the table must therefore parse to a range.
        const auto span = *command->when().dateRange();
        std::unique_ptr<QWidget> row(CommandRowRegistry::program().makeRow(command));
        // isVisible is false for the children of a window that is not shown, so the visibility
        // checks below need this.
        row->show();
        processUiEvents();
        auto* from = row->findChild<QDateEdit*>("dateRangeStart");
        auto* to = row->findChild<QDateEdit*>("dateRangeEnd");
        auto* joiner = row->findChild<QLabel*>("dateRangeTo");
        ASSERT_TRUE(from && to && joiner);
        EXPECT_EQ(from->isVisible(), each.startShown);
        EXPECT_EQ(to->isVisible(), each.endShown);
        EXPECT_EQ(joiner->text(), each.joiner);
        for (auto* shown : {from, to}) {
            if (shown->isVisible()) {
                EXPECT_LT(shown->date().year(), 3000) << "no far-future date shown";
            }
        }
        // An edit of the bound shown leaves the hidden end open.
        (each.startShown ? from : to)->setDate(QDate(2022, 6, 1));
        ASSERT_TRUE(command->when().dateRange());
        // Only a hidden end is compared. When both are shown neither check applies, and the case
        // asks only that a range remains.
        if (!each.endShown) {
            EXPECT_EQ(command->when().dateRange()->upperBound, span.upperBound);
        }
        if (!each.startShown) {
            EXPECT_EQ(command->when().dateRange()->lowerBound, span.lowerBound);
        }
    }

    // Asking for the base class accepts whichever command the phrase gives.
    const auto size = onlyCommand<Command>("larger than 2 MB");
    std::unique_ptr<QWidget> sizeRow(CommandRowRegistry::program().makeRow(size));
    // value(0) gives a null pointer for an empty list, where an index would fail, so the assertion
    // below can report a missing picker.
    auto* picker = sizeRow->findChildren<QComboBox*>().value(0);
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->itemText(0), "smaller than");
    EXPECT_EQ(picker->itemText(1), "larger than");
}

TEST_F(CommandRowsTest, TheTextSearchWindowEditsTheCommandAndCanBeCancelledOrRemove) {
    auto command = onlyCommand<corvix::ContentSearchCommand>("content total");
    ASSERT_TRUE(command);
    // One entry for each time a window hands its command back, holding whether removal was asked
    // for.
    std::vector<bool> handed;
    auto window = std::make_unique<corvix::ContentSearchVC>(
        nullptr, command, [&](const std::shared_ptr<corvix::ContentSearchCommand>& done) { handed.push_back(done->removeCommand()); });
    auto fields = window->findChildren<QLineEdit*>();
    ASSERT_EQ(fields.size(), 2);
    // The second field holds the words to exclude and the first the words to search for.
    QTest::keyClicks(fields[1], "draft");
    window->findChild<QCheckBox*>()->setChecked(true);  // All Words
    // The window writes to the command as the user types, before OK is pressed, so cancelling has
    // to put the old values back.
    EXPECT_EQ(command->wordsToExcludeString(), "draft");
    EXPECT_TRUE(command->allWords());
    window->cancelAction();
    EXPECT_EQ(command->wordsToExcludeString(), "");
    EXPECT_FALSE(command->allWords());
    // Cancelling restores the command without calling back, so the owner never hears of the
    // abandoned edit.
    EXPECT_TRUE(handed.empty());

    window = std::make_unique<corvix::ContentSearchVC>(
        nullptr, command, [&](const std::shared_ptr<corvix::ContentSearchCommand>& done) { handed.push_back(done->removeCommand()); });
    // The earlier field pointers died with the first window, so the fields are looked up again.
    // The typed ",sum" lands after the existing text and gives "total,sum".
    QTest::keyClicks(window->findChildren<QLineEdit*>()[0], ",sum");
    window->okAction();
    EXPECT_EQ(command->wordsToSearchForString(), "total,sum");
    window = std::make_unique<corvix::ContentSearchVC>(
        nullptr, command, [&](const std::shared_ptr<corvix::ContentSearchCommand>& done) { handed.push_back(done->removeCommand()); });
    window->removeAction();
    // OK hands the command back with false and Remove with true; the cancelled window added
    // nothing.
    EXPECT_EQ(handed, (std::vector<bool>{false, true}));
}

TEST_F(CommandRowsTest, AnEditInAnEditorRowRewritesTheQueryText) {
    corvix::QueryEditorSheet sheet("holiday : image includes cat", nullptr);
    // Checked before front() is called, which needs a row to exist.
    ASSERT_EQ(sheet.commandRows().size(), 1u);
    auto* terms = sheet.commandRows().front()->findChild<QLineEdit*>();
    ASSERT_TRUE(terms);
    terms->selectAll();
    // The same field pointer is used for all seven keys, so the sheet must keep this row's widget
    // alive while the query is being edited.
    QTest::keyClicks(terms, "cat,dog");
    processUiEvents();
    EXPECT_EQ(sheet.query().baseString(), "holiday : image includes \"cat,dog\"");
}

// The metadata, raw metadata query and author commands are edited in rows of
// their own: a label and the text, whose edit rewrites the query.
TEST_F(CommandRowsTest, TheMetadataQueryAndAuthorRowsEditTheirText) {
    // A typed text with a blank in it comes back in quotes, as "red car" does, and the word before
    // the colon stays untouched.
    const struct {
        const char* query;
        const char* label;
        const char* typed;
        const char* rewritten;
    } cases[] = {
        {"report : metadata car", "Metadata contains", "red car", "report : metadata \"red car\""},
        {"report : spotlight \"title == 'x'\"", "Metadata query", "authors == 'Mara'",
         "report : spotlight \"authors == 'Mara'\""},
        {"report : author mara", "Author is", "mara quell", "report : author \"mara quell\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        corvix::QueryEditorSheet sheet(c.query, nullptr);
        ASSERT_EQ(sheet.commandRows().size(), 1u);
        QWidget* row = sheet.commandRows().front();
        // Commands without a row of their own still get a default one, so the presence of a row
        // proves nothing; this asks for a registered one.
        EXPECT_TRUE(CommandRowRegistry::program().hasRowFor(*corvix::QueryContainer(c.query).commandsFoundInQueryForDisplay().front()));
        bool labelled = false;
        // A row may hold several labels, and one with the expected text is enough.
        for (const auto* label : row->findChildren<QLabel*>()) labelled = labelled || label->text().toStdString() == c.label;
        EXPECT_TRUE(labelled) << "no label " << c.label;
        auto* text = row->findChild<QLineEdit*>();
        ASSERT_TRUE(text);
        // Typing then replaces the old text, so the rewritten query holds only the new value.
        text->selectAll();
        QTest::keyClicks(text, c.typed);
        processUiEvents();
        EXPECT_EQ(sheet.query().baseString(), c.rewritten);
    }
}

}  // namespace
}  // namespace quorvel::testing
