// The "Text Search" window and the inline content editor: the buttons'
// enabling, the keys, what reaches the handler, and the two-way binding.

#include "Corvix/commands/ContentSearchCommand.h"
#include "Corvix/core/PreferenceKeys.h"
#include "Corvix/querywindow/TextContentView.h"
#include "tests/support/AlertAnswerer.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UiTestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <iostream>

namespace quorvel::testing {
namespace {

using corvix::ContentSearchCommand;
using corvix::ContentSearchVC;
using corvix::TextContentView;

// Exercises the content search form in its two settings, the modal ContentSearchVC window and the
// inline TextContentView row, both editing a shared ContentSearchCommand. Typing changes the
// command and a change to the command shows in the fields. OK and Remove close the window and pass
// the command to a handler, which here records its remove flag; Escape closes without that call.
// Where run() blocks until the window closes, a ModalScript set up beforehand does the typing and
// clicking.
struct HandlerCalls {
    std::vector<bool> removeFlags;
    // The returned function holds a pointer to this object, so the object has to outlive the
    // window that may call it; the tests declare it first.
    ContentSearchVC::Handler handler() {
        return [this](const std::shared_ptr<ContentSearchCommand>& command) { removeFlags.push_back(command->removeCommand()); };
    }
};

class TextSearchWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        uiApplication();
        // A remembered frame would override the default size, which the first test checks as 640
        // by 380.
        corvix::Preferences::defaults().removeObject(ContentSearchVC::kFrameName);
    }
};

TEST_F(TextSearchWindowTest, OkFollowsTheWordsRemoveTheCriterionsOriginAndReturnOnlyPressesAnEnabledOk) {
    auto command = std::make_shared<ContentSearchCommand>();
    HandlerCalls calls;
    // Opened with show() and not run(), so control returns at once and the test can work the
    // window directly, although it is application modal.
    ContentSearchVC window(nullptr, command, calls.handler());
    window.show();
    processUiEvents();
    auto* view = window.contentView();
    EXPECT_FALSE(window.windowFlags() & Qt::WindowCloseButtonHint) << "no close control";
    EXPECT_TRUE(window.windowModality() == Qt::ApplicationModal);
    EXPECT_EQ(window.windowTitle(), "Text Search");
    EXPECT_EQ(window.size(), QSize(640, 380));
    EXPECT_EQ(view->containsField()->text(), "");
    for (auto* box : view->findChildren<QCheckBox*>()) EXPECT_FALSE(box->isChecked()) << box->text().toStdString();
    EXPECT_FALSE(view->okButton()->isEnabled());
    EXPECT_FALSE(view->removeButton()->isEnabled());
    EXPECT_TRUE(view->cancelButton()->isEnabled());
    EXPECT_TRUE(view->containsField()->hasFocus()) << "the insertion point starts in the first field";

    QTest::keyClick(view->containsField(), Qt::Key_Return);
    EXPECT_TRUE(calls.removeFlags.empty()) << "Return does nothing while OK is off";
    EXPECT_TRUE(window.isVisible());

    QTest::keyClicks(view->containsField(), "x");
    EXPECT_TRUE(view->okButton()->isEnabled()) << "one character enables OK at once";
    QTest::keyClick(view->containsField(), Qt::Key_Backspace);
    EXPECT_FALSE(view->okButton()->isEnabled());
    // OK depends on whether the field is empty, without trimming: a single blank is enough, and
    // deleting the last character turns it off again.
    QTest::keyClicks(view->containsField(), " ");
    EXPECT_TRUE(view->okButton()->isEnabled()) << "blanks count as words";

    // A change made elsewhere shows, and decides the buttons too.
    command->setWordsToSearchForString("");
    // The form is brought up to date from the command only after events are processed, so this
    // call must come before the checks.
    processUiEvents();
    EXPECT_FALSE(view->okButton()->isEnabled());
    command->setWordsToSearchForString("invoice");
    processUiEvents();
    EXPECT_EQ(view->containsField()->text(), "invoice");
    ASSERT_TRUE(view->okButton()->isEnabled());

    QTest::keyClick(view->containsField(), Qt::Key_Return);
    EXPECT_EQ(calls.removeFlags, std::vector<bool>{false});
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.result(), QDialog::Accepted);

    // A criterion that came from the query can be removed.
    command->setWasExistingCommand(true);
    // The second window reuses the command and the recorder. The list therefore grows from {false}
    // to {false, true}: OK passed the command on with its remove flag clear, Remove with it set.
    ContentSearchVC again(nullptr, command, calls.handler());
    again.show();
    ASSERT_TRUE(again.contentView()->removeButton()->isEnabled());
    again.contentView()->removeButton()->click();
    EXPECT_EQ(calls.removeFlags, (std::vector<bool>{false, true}));
    EXPECT_FALSE(again.isVisible());
}

TEST_F(TextSearchWindowTest, EscapeCancelsTheModalWindowWithoutCallingTheHandler) {
    auto command = std::make_shared<ContentSearchCommand>();
    command->setWordsToSearchForString("total");
    HandlerCalls calls;
    bool sawWindow = false;
    // run() blocks in its own event loop, so the steps are prepared first. The step returns false
    // until the window is the visible modal one, then acts and returns true.
    ModalScript script({[&] {
        auto* window = dynamic_cast<ContentSearchVC*>(QApplication::activeModalWidget());
        if (!window || !window->isVisible()) return false;
        sawWindow = true;
        auto* view = window->contentView();
        // These edits reach the command straight away, so Escape cannot just drop them; it has to
        // put back the earlier values.
        QTest::keyClicks(view->excludesField(), "draft");
        view->findChildren<QCheckBox*>().at(2)->click();  // Whole Words
        EXPECT_EQ(command->wordsToExcludeString(), "draft") << "the window edits the command itself";
        EXPECT_TRUE(command->wholeWord());
        QTest::keyClick(view->excludesField(), Qt::Key_Escape);
        return true;
    }});
    ContentSearchVC::run(nullptr, command, calls.handler());  // returns once the window has closed
    EXPECT_TRUE(sawWindow);
    EXPECT_TRUE(script.done());
    EXPECT_TRUE(calls.removeFlags.empty());
    // Excluded words go from "draft" back to empty and Whole Words is off again, while "total",
    // set before the window opened, is untouched.
    EXPECT_EQ(command->wordsToExcludeString(), "");
    EXPECT_FALSE(command->wholeWord());
    EXPECT_EQ(command->wordsToSearchForString(), "total");
}

TEST_F(TextSearchWindowTest, TheInlineEditorHasNoButtonsAndEditsTheCommandAtOnce) {
    auto command = std::make_shared<ContentSearchCommand>();
    int edits = 0;
    TextContentView row(command, [&] { ++edits; }, 20.0);
    row.show();
    EXPECT_FALSE(row.inWindow());
    EXPECT_FALSE(row.okButton());
    EXPECT_TRUE(row.findChildren<QPushButton*>().isEmpty());
    QTest::keyClicks(row.containsField(), "ab");
    row.findChildren<QCheckBox*>().at(4)->click();  // Use OCR
    EXPECT_EQ(command->wordsToSearchForString(), "ab");
    EXPECT_TRUE(command->useOCR());
    // Two typed characters and one checkbox click make three calls, so the callback runs once for
    // each edit.
    EXPECT_EQ(edits, 3);
    // The test switch shows the window's form without a window.
    TextContentView framed(nullptr, command, true, nullptr);
    EXPECT_TRUE(framed.inWindow());
    ASSERT_TRUE(framed.okButton());
    framed.okButton()->click();  // no controller: nothing happens
    // The remove flag must still be clear: without a controller, OK neither closes anything nor
    // marks the criterion for removal.
    EXPECT_FALSE(command->removeCommand());
}

// A picture of the window for a person to look at:
//   <build>/tests/querywindow/text-search-window.png
TEST_F(TextSearchWindowTest, TextSearchWindowToPng) {
    // The test runs in two roles. The ordinary run starts the same test again as a picture run and
    // checks the file it leaves; the picture run skips this block and draws the window.
    const auto path = buildDirectory() / "text-search-window.png";
    if (!isPictureRun()) {
        // An old picture is deleted first, so the image loaded below can only come from this run.
        std::filesystem::remove(path);
        if (!startPictureRun("TextSearchWindowTest.TextSearchWindowToPng")) GTEST_SKIP() << "xvfb-run is not installed";
        // Stops if starting the picture run recorded a failure, so that the image check does not
        // add a second one.
        if (HasFailure()) return;
        ASSERT_FALSE(QImage(QString::fromStdString(path.string())).isNull()) << path;
        std::cout << "picture: " << path.string() << "\n";
        return;
    }
    auto command = std::make_shared<ContentSearchCommand>();
    command->setWordsToSearchForString("invoice, quarterly report");
    command->setWordsToExcludeString("draft");
    command->setAllWords(true);
    command->setWasExistingCommand(true);
    bool saved = false;
    ModalScript script({[&] {
        auto* window = dynamic_cast<ContentSearchVC*>(QApplication::activeModalWidget());
        // Waits for an active window, not just a visible one, then processes events so that the
        // grab shows the finished state.
        if (!window || !window->isActiveWindow()) return false;
        processUiEvents();
        saved = window->grab().save(QString::fromStdString(path.string()), "PNG");
        // Cancelling is what lets run() return, and it also means that no handler is needed.
        window->contentView()->cancelButton()->click();
        return true;
    }});
    ContentSearchVC::run(nullptr, command, nullptr);
    EXPECT_TRUE(saved);
}

}  // namespace
}  // namespace quorvel::testing
