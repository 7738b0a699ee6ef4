// The rename window: real files in a temporary folder, the real result model
// and list; the window and its alerts are driven by a timer of its modal loop,
// as a user would.

#include "Corvix/results/views/RenameVC.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/results/views/ViewsTestSupport.h"
#include "tests/support/AlertAnswerer.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace quorvel::testing;
using corvix::RenameVC;
namespace fs = std::filesystem;

namespace {

// What the window showed for one item.
struct Seen {
    std::string title, field, placeholder, progress, cancel;
    // The label's text is copied even while the label is hidden, so progress means something to
    // the user only when progressShown is true.
    bool progressShown = false, renameEnabled = false, fieldHasFocus = false;
};

// Copies everything into plain values, because the checks run after the modal loop has ended and
// the window is no longer there to be asked.
Seen look(const RenameVC& window) {
    return {window.windowTitle().toStdString(),
            window.nameField()->text().toStdString(),
            window.nameField()->placeholderText().toStdString(),
            window.progressLabel()->text().toStdString(),
            window.cancelButton()->text().toStdString(),
            window.progressLabel()->isVisibleTo(&window),
            window.renameButton()->isEnabled(),
            // The window's own focus widget: hasFocus() also needs the window
            // to be active, which the platform may make it only a little later.
            window.focusWidget() == window.nameField()};
}

// Gives null until the window is visible and is itself the active modal widget. While an alert
// stands above it, the alert is the active one, and the steps keep waiting.
RenameVC* shownWindow() {
    auto* window = RenameVC::windowController();
    return window && window->isVisible() && QApplication::activeModalWidget() == window ? window : nullptr;
}

// A step that waits for the window to show the item named `name`, notes what
// it shows, then acts on it.
std::function<bool()> atItem(const std::string& name, std::vector<Seen>& seen, std::function<void(RenameVC&)> act) {
    // The name is held by value but seen by reference, so the vector has to outlive the script;
    // the tests declare it first. Returning false means the step has not happened yet.
    return [name, &seen, act = std::move(act)] {
        auto* window = shownWindow();
        // The placeholder identifies the item because typeName() replaces only the text, which
        // says nothing reliable about which item is shown.
        if (!window || window->nameField()->placeholderText().toStdString() != name) return false;
        // Noted before acting, since the action may close the window or move it on to the next
        // item.
        seen.push_back(look(*window));
        act(*window);
        return true;
    };
}

// setText() replaces the whole name and emits textChanged but not textEdited, so the window has to
// react to the former for its button to follow.
void typeName(RenameVC& window, const std::string& name) { window.nameField()->setText(QString::fromStdString(name)); }

// Delivered directly and handled before the call returns. A press that the widget ignores goes on
// to its parent, which is how Return in the field can reach the window's default button.
void pressKey(QWidget& widget, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(&widget, &press);
}

class RenameVCTest : public ListFixture {
protected:
    // The model's rows by name, in display order.
    std::vector<std::string> modelNames() const { return namesOf(model->displayItems()); }
    bool onDisk(const std::string& name) const { return fs::exists(folder.path() / name); }
};

TEST_F(RenameVCTest, OneItemIsRenamedInPlaceAndTheWindowCloses) {
    // The renamed item sits between two others, so a new row put at either end would show up in
    // the order checked below.
    auto rows = makeRows({"a.txt", "report.pdf", "z.txt"});
    display(rows);
    // A copy of the pointer, not a reference into the model: the row is replaced by the rename,
    // and its id is still needed afterwards.
    const auto old = model->displayItems()[1];
    ASSERT_EQ(old->displayName(), "report.pdf");
    std::vector<Seen> seen;
    ModalScript script({atItem("report.pdf", seen, [](RenameVC& window) {
        typeName(window, "report 2024.pdf");
        pressKey(*window.nameField(), Qt::Key_Return);  // the default button
    })});
    // Blocks in the modal loop until the window closes. The script has to exist before this call,
    // and the checks can follow it directly.
    RenameVC::show({old}, model);
    EXPECT_TRUE(script.done());
    EXPECT_EQ(RenameVC::windowController(), nullptr);

    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].title, "Rename \"report.pdf\"");
    EXPECT_EQ(seen[0].field, "report.pdf");  // the whole name, extension included
    EXPECT_FALSE(seen[0].progressShown);
    EXPECT_EQ(seen[0].cancel, "Cancel");
    EXPECT_TRUE(seen[0].renameEnabled);
    EXPECT_TRUE(seen[0].fieldHasFocus);

    // The old content under the new name shows that the file was moved, not created afresh.
    EXPECT_EQ(readFile(folder.path() / "report 2024.pdf"), "content of report.pdf");
    EXPECT_FALSE(onDisk("report.pdf"));
    // The new row takes the old one's place and carries its identity.
    ASSERT_TRUE(runUiUntil([&] { return modelNames()[1] == "report 2024.pdf"; })) << ::testing::PrintToString(modelNames());
    EXPECT_EQ(modelNames(), (std::vector<std::string>{"a.txt", "report 2024.pdf", "z.txt"}));
    EXPECT_EQ(model->displayItems()[1]->replacedID(), old->id());
    EXPECT_TRUE(platform::UserDefaults::standard().dataForKey(RenameVC::kFrameAutosaveName));
}

TEST_F(RenameVCTest, SeveralItemsOneAfterAnotherAndStopLeavesTheRest) {
    auto rows = makeRows({"one.txt", "two.txt", "three.txt"});
    display(rows);
    std::vector<Seen> seen;
    ModalScript script({
        atItem("one.txt", seen, [](RenameVC& window) {
            typeName(window, "first.txt");
            window.renameButton()->click();
        }),
        atItem("two.txt", seen, [](RenameVC& window) {
            typeName(window, "second.txt");  // typed, but not renamed
            window.cancelButton()->click();
        }),
    });
    // Three items, two steps: the first is renamed, the second is stopped at, and the third must
    // not be offered at all.
    RenameVC::show(rows, model);
    ASSERT_TRUE(script.done());
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].progress, "1 of 3");
    EXPECT_EQ(seen[1].progress, "2 of 3");
    EXPECT_EQ(seen[1].title, "Rename \"two.txt\"");
    EXPECT_TRUE(seen[0].progressShown);
    EXPECT_EQ(seen[0].cancel, "Stop");
    EXPECT_TRUE(seen[1].fieldHasFocus);
    EXPECT_TRUE(onDisk("first.txt"));
    EXPECT_FALSE(onDisk("one.txt"));
    EXPECT_TRUE(onDisk("two.txt"));
    EXPECT_FALSE(onDisk("second.txt"));
    EXPECT_TRUE(onDisk("three.txt"));

    // Escape is Stop too; a name left as it is moves nothing.
    std::vector<Seen> again;
    const auto shownRows = model->displayItems();
    // Looked up by name because the rename of one.txt has changed the model's rows, so positions
    // from before can't be relied on.
    const auto three = *std::find_if(shownRows.begin(), shownRows.end(),
                                     [](const auto& node) { return node->displayName() == "three.txt"; });
    ModalScript escape({atItem("three.txt", again, [](RenameVC& window) { window.renameButton()->click(); }),
                        atItem("two.txt", again, [](RenameVC& window) { pressKey(window, Qt::Key_Escape); })});
    // Items are offered in the order given, three.txt before two.txt, and the script's steps
    // follow the same order.
    RenameVC::show({three, rows[1]}, model);
    EXPECT_TRUE(escape.done());
    EXPECT_EQ(again.size(), 2u);
    EXPECT_TRUE(onDisk("three.txt"));
    EXPECT_TRUE(onDisk("two.txt"));
}

TEST_F(RenameVCTest, NamesThatCannotBeGivenKeepRenameDisabledWithAReason) {
    auto rows = makeRows({"notes.txt"});
    display(rows);
    struct Answer {
        std::string name;
        bool enabled;
        std::string reason;
    };
    std::vector<Answer> answers;
    // All names are tried within one step, without going back to the event loop, so the button and
    // the reason must be up to date as soon as setText() returns.
    ModalScript script({[&] {
        auto* window = shownWindow();
        if (!window) return false;
        // 256 bytes is one more than allowed. The explicit length 3 keeps the NUL and the letter
        // after it, which a plain literal would lose. The last name looks like markup but is a
        // valid name.
        for (const std::string& name :
             {std::string(), std::string("x"), std::string("a/b"), std::string(".."), std::string("."),
              std::string(256, 'n'), std::string("a\0b", 3), std::string("<b>fine &amp; good")}) {
            window->nameField()->setText(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
            // A hidden label is recorded as an empty reason, whatever text it may still hold.
            answers.push_back({name, window->renameButton()->isEnabled(),
                               window->problemLabel()->isVisibleTo(window) ? window->problemLabel()->text().toStdString()
                                                                          : std::string()});
        }
        // Ends the modal loop. The last name typed is valid, yet cancelling must leave the file
        // alone.
        window->cancel();
        return true;
    }});
    RenameVC::show(rows, model);
    ASSERT_TRUE(script.done());
    // In the order of the names above. The empty name is the one case that disables the button
    // without giving a reason.
    const std::vector<std::pair<bool, std::string>> expected{
        {false, ""},
        {true, ""},
        {false, "A name can’t contain “/”."},
        {false, "“.” and “..” can’t be used as names."},
        {false, "“.” and “..” can’t be used as names."},
        {false, "The name is too long: 256 bytes, at most 255."},
        {false, "A name can’t contain the NUL character."},
        {true, ""},
    };
    ASSERT_EQ(answers.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(answers[i].enabled, expected[i].first) << answers[i].name;
        EXPECT_EQ(answers[i].reason, expected[i].second) << answers[i].name;
    }
    EXPECT_TRUE(onDisk("notes.txt"));
    // Counts the folder's entries: exactly one, so no attempt left a second file behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
}

TEST_F(RenameVCTest, ASameNamedItemIsLeftIntactAndTheWindowClosesWithAnAlert) {
    auto rows = makeRows({"a.txt", "b.txt", "c.txt"});
    display(rows);
    std::vector<Seen> seen;
    // Has to be in place before show(), because the alert comes up while that call is still
    // running.
    AlertAnswerer answerer({"OK"});
    ModalScript script({atItem("a.txt", seen, [](RenameVC& window) {
        typeName(window, "b.txt");
        window.renameButton()->click();
    })});
    RenameVC::show(rows, model);
    EXPECT_TRUE(script.done());
    ASSERT_EQ(answerer.seen.size(), 1u);
    EXPECT_EQ(answerer.seen[0].text, "“a.txt” could not be renamed to “b.txt”.");
    EXPECT_EQ(answerer.seen[0].informativeText, "An item named “b.txt” already exists in this folder.");
    EXPECT_EQ(answerer.seen[0].alertsUp, 1);
    EXPECT_EQ(readFile(folder.path() / "a.txt"), "content of a.txt");
    EXPECT_EQ(readFile(folder.path() / "b.txt"), "content of b.txt");
    EXPECT_EQ(seen.size(), 1u);  // the next item was not offered
    // Gives a late change to the model the chance to arrive before the rows are compared.
    processUiEvents();
    EXPECT_EQ(modelNames(), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
    // Compares the node itself, not its name: a failed rename must not replace the row.
    EXPECT_EQ(model->displayItems()[0], rows[0]);
}

TEST_F(RenameVCTest, OneWindowAtATimeAndNoneForNoItems) {
    auto rows = makeRows({"first.txt", "second.txt"});
    display(rows);
    // No script is needed here, as an empty list returns without entering a modal loop.
    RenameVC::show({}, model);
    EXPECT_EQ(RenameVC::windowController(), nullptr);

    std::vector<Seen> seen;
    int windows = 0;
    ModalScript script({atItem("first.txt", seen, [&](RenameVC& window) {
        // A nested call from inside the first window's loop. It has to return at once, or the step
        // could never go on to cancel the window.
        RenameVC::show({rows[1]}, model);  // brought to the front; the new item is ignored
        for (auto* widget : QApplication::topLevelWidgets()) windows += dynamic_cast<RenameVC*>(widget) ? 1 : 0;
        EXPECT_EQ(window.nameField()->text(), "first.txt");
        window.cancel();
    })});
    RenameVC::show({rows[0]}, model);
    EXPECT_TRUE(script.done());
    EXPECT_EQ(windows, 1);
    EXPECT_TRUE(onDisk("first.txt"));
    EXPECT_TRUE(onDisk("second.txt"));
}

}  // namespace
