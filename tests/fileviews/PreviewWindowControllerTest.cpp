// The text preview window on real files, read through the real client (small
// plain text in process, the rest by the service program).

#include "Corvix/fileviews/PreviewWindowController.h"
#include "Corvix/textextraction/WordsiftXPC.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UiTestSupport.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTextBlock>
#include <QPlainTextEdit>

#include <QTextCursor>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <vector>

namespace {

using corvix::PreviewWindowController;
using Range = PreviewWindowController::TextRange;

// Checks the text preview first through its static text functions, then as a window on files in a
// temporary folder. There is one window at a time, reached through shared(); it reads files
// through the client that the fixture installs and reports a finished load through a hook that
// adds the path to `loaded`. Tests therefore wait for that list to grow before they look at the
// view. Answers that come after a newer request or after closing must leave no trace, which two
// tests bring about by controlling when queued events are handled.
TEST(TextPreviewText, CleanupKeepsAtMostOneBlankLineAndDropsOnlyUnassignedCharacters) {
    // Only line feeds that follow each other directly count: five become two. A carriage return in
    // between starts the count again, so text with \r\n line ends keeps all its blank lines.
    const struct {
        QString input;
        QString expected;
    } cases[] = {
        {QStringLiteral("a\n\n\n\n\nb"), QStringLiteral("a\n\nb")},
        {QStringLiteral("a\r\n\r\n\r\n\r\nb"), QStringLiteral("a\r\n\r\n\r\n\r\nb")},
        {QStringLiteral("a\n\nb\n\n\nc"), QStringLiteral("a\n\nb\n\nc")},
        // Noncharacters and unassigned code points go; newer characters (emoji) stay.
        {QString::fromUtf8("x\uFDD0y\U0010FFFFz"), QStringLiteral("xyz")},
        {QString::fromUtf8("smile \U0001F600 \u0378end"), QString::fromUtf8("smile \U0001F600 end")},
        // A dropped character between line feeds leaves the count running.
        {QString::fromUtf8("a\n\n\uFDD0\nb"), QStringLiteral("a\n\nb")},
        {QString(), QString()},
    };
    for (const auto& c : cases) EXPECT_EQ(PreviewWindowController::cleanupText(c.input), c.expected) << c.input.toStdString();
}

TEST(TextPreviewText, SearchFindsEveryWordInTurnAndNeverLoopsOnEmptyWords) {
    const struct {
        QString text;
        std::vector<QString> words;
        // Ranges are location and length, listed word by word rather than by position: both
        // "alpha" matches come before "beta", though it stands between them. The search goes on
        // after the end of a match, so "aa" is found in "aaaa" at 0 and 2 but not at 1. A word
        // given twice yields its ranges twice.
        std::vector<Range> expected;
    } cases[] = {
        {QStringLiteral("aaaa"), {QStringLiteral("aa")}, {{0, 2}, {2, 2}}},
        {QStringLiteral("Alpha beta ALPHA"),
         {QStringLiteral("alpha"), QStringLiteral("beta")},
         {{0, 5}, {11, 5}, {6, 4}}},
        {QStringLiteral("abc"), {QString(), QStringLiteral("b"), QString()}, {{1, 1}}},
        {QStringLiteral(""), {QStringLiteral("a")}, {}},
        {QStringLiteral("ab ab"), {QStringLiteral("ab"), QStringLiteral("ab")}, {{0, 2}, {3, 2}, {0, 2}, {3, 2}}},
    };
    for (const auto& c : cases) EXPECT_EQ(PreviewWindowController::search(c.text, c.words), c.expected) << c.text.toStdString();
}

TEST(TextPreviewText, PercentAndCap) {
    EXPECT_EQ(PreviewWindowController::percentInto(50, 100), 50);
    // The share is rounded down: 200 / 3 gives 66.
    EXPECT_EQ(PreviewWindowController::percentInto(2, 3), 66);
    // An empty text has length zero, which must not be divided by.
    EXPECT_EQ(PreviewWindowController::percentInto(0, 0), 0);

    // Starts as true, so the check below shows that capText() also writes the flag when nothing is
    // cut.
    bool truncated = true;
    EXPECT_EQ(PreviewWindowController::capText("short", 10, truncated), "short");
    EXPECT_FALSE(truncated);
    // "é" is two bytes: a cut inside it keeps the whole character out.
    EXPECT_EQ(PreviewWindowController::capText("ab\xC3\xA9z", 3, truncated), "ab");
    EXPECT_TRUE(truncated);
    // The limit counts bytes: "ab" and the two bytes of "é" fill it exactly, and only "z" is
    // dropped.
    EXPECT_EQ(PreviewWindowController::capText("ab\xC3\xA9z", 4, truncated), "ab\xC3\xA9");
}

class TextPreviewWindow : public ::testing::Test {
protected:
    TextPreviewWindow() {
        quorvel::testing::uiApplication();
        corvix::WordsiftXPC::Configuration configuration;
        configuration.serviceExecutable = WORDSIFT_EXECUTABLE;
        client = corvix::WordsiftXPC::make(configuration);
        PreviewWindowController::setTextClientForTests(client);
        // The hook holds this fixture's address, which is why the destructor has to take it away.
        PreviewWindowController::setDidLoadForTests([this](const platform::URL& file) { loaded.push_back(file.path()); });
    }
    ~TextPreviewWindow() override {
        // The order matters: close the window, wait for reads still under way, let their answers
        // on the main queue run out, and only then remove the hook and the client they may use.
        if (auto* window = PreviewWindowController::shared()) window->close();
        PreviewWindowController::waitForExtractionsForTests();
        quorvel::testing::processUiEvents();
        PreviewWindowController::setDidLoadForTests(nullptr);
        PreviewWindowController::setTextClientForTests(nullptr);
    }

    PreviewWindowController& openWindow() {
        PreviewWindowController::show();
        auto* window = PreviewWindowController::shared();
        EXPECT_NE(window, nullptr);
        return *window;
    }
    void showAndWait(PreviewWindowController& window, const std::filesystem::path& file, std::vector<std::string> words) {
        // Earlier loads stay in the list, so the wait is for growth and not for a certain size. It
        // also ends for a file without text, because that load is reported too.
        const std::size_t before = loaded.size();
        window.show(platform::URL::fileURL(file.string()), words);
        ASSERT_TRUE(quorvel::testing::runUiUntil([&] { return loaded.size() > before; }, platform::Seconds(60)));
    }
    static QString status(const PreviewWindowController& window) {
        // Asks whether the label would be seen if the window were, so a hidden status reads as
        // empty whether or not the window is on screen.
        return window.statusText()->isVisibleTo(const_cast<PreviewWindowController*>(&window)) ? window.statusText()->text()
                                                                                               : QString();
    }

    quorvel::testing::TemporaryDirectory folder;
    std::shared_ptr<corvix::WordsiftXPC> client;
    std::vector<std::string> loaded;
};

TEST_F(TextPreviewWindow, ShowsTextWithMatchesSteppingAndFinding) {
    auto& window = openWindow();
    EXPECT_TRUE(window.textView()->toPlainText().isEmpty());
    EXPECT_TRUE(status(window).isEmpty());

    const auto file = folder.write("notes.txt", "alpha one beta\n\n\n\n\nALPHA two beta alpha\n");
    showAndWait(window, file, {"alpha", "beta"});
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Text Preview: notes.txt"));
    // The cleaned text is what counts from here on: the five line feeds are now two, so "ALPHA"
    // starts at 16 and the whole is 37 units long.
    EXPECT_EQ(window.textView()->toPlainText(), QStringLiteral("alpha one beta\n\nALPHA two beta alpha\n"));
    EXPECT_EQ(window.searchField()->text(), QStringLiteral("alpha beta"));
    // Three for "alpha" at 0, 16 and 31, then two for "beta" at 10 and 26.
    ASSERT_EQ(window.foundRanges().size(), 5u);
    EXPECT_EQ(window.currentRangeIndex(), 0);
    EXPECT_EQ(window.textView()->textCursor().selectedText(), QStringLiteral("alpha"));
    // The match's place in the list, the number of matches, and how far into the text it starts.
    EXPECT_EQ(status(window), QStringLiteral("1/5 0%"));

    window.leftSearchAction(0);  // from the first back to the last: the second "beta"
    EXPECT_EQ(window.currentRangeIndex(), 4);
    const auto last = window.foundRanges()[4];
    EXPECT_EQ(last.location, 26);
    // The share counts in the displayed text (37 units), not the extracted one.
    EXPECT_EQ(status(window), QStringLiteral("5/5 %1%").arg(26 * 100 / 37));
    // 1 steps forward and wraps from the last match to the first; 0 steps back.
    window.leftSearchAction(1);
    EXPECT_EQ(window.currentRangeIndex(), 0);
    // Values other than 0 and 1 leave the position alone.
    window.leftSearchAction(7);
    EXPECT_EQ(window.currentRangeIndex(), 0);

    // Spaces around the word are dropped; "two" starts at 22, which is 59% of 37.
    window.searchField()->setText(QStringLiteral("  two  "));
    window.startSearchAction();
    ASSERT_EQ(window.foundRanges().size(), 1u);
    EXPECT_EQ(status(window), QStringLiteral("1/1 %1%").arg(22 * 100 / 37));

    // An empty search takes away matches and status but leaves the text on view.
    window.searchField()->clear();
    window.startSearchAction();
    EXPECT_TRUE(window.foundRanges().empty());
    EXPECT_TRUE(status(window).isEmpty());
    EXPECT_FALSE(window.textView()->toPlainText().isEmpty());
}

// Only the matches are marked, also in a file shown after another (the view
// would otherwise give the new text the format of the old caret's match).
TEST_F(TextPreviewWindow, OnlyTheMatchesAreHighlightedFileAfterFile) {
    auto& window = openWindow();
    // Turns the marking into text that can be compared: a marked character stands for itself, an
    // unmarked one becomes a dot.
    const auto marked = [&window] {
        QString text;
        const QTextDocument* document = window.textView()->document();
        // characterCount() includes the paragraph end that a QTextDocument always has, so the last
        // position is left out.
        for (int at = 0; at + 1 < document->characterCount(); ++at) {
            QTextCursor cursor(const_cast<QTextDocument*>(document));
            cursor.setPosition(at + 1);  // the format of the character before the cursor
            const bool yellow = cursor.charFormat().background().style() != Qt::NoBrush;
            text += yellow ? document->characterAt(at) : QChar(u'.');
        }
        return text;
    };
    showAndWait(window, folder.write("first.txt", "one two alpha"), {"alpha"});
    EXPECT_EQ(marked(), QStringLiteral("........alpha"));
    // The first file ends in its match, where the caret was left. The second has to start without
    // that format, or its unmatched text would be marked as well.
    showAndWait(window, folder.write("second.txt", "beta and more beta then alpha"), {"beta"});
    EXPECT_EQ(marked(), QStringLiteral("beta..........beta..........."));
    window.searchField()->setText(QStringLiteral("then"));
    window.startSearchAction();
    // A new search in the same text also takes the marks off the earlier matches.
    EXPECT_EQ(marked(), QStringLiteral("...................then......"));
}

TEST_F(TextPreviewWindow, AFileWithoutTextEmptiesTheViewAndNamesTheFile) {
    auto& window = openWindow();
    showAndWait(window, folder.write("first.txt", "first words"), {"first"});
    EXPECT_FALSE(status(window).isEmpty());

    // The bytes FF and FE cannot occur in UTF-8, so the file yields no text, and "bad" is not
    // found although it stands there.
    showAndWait(window, folder.write("broken.txt", std::string("bad \xFF\xFE bytes")), {"bad"});
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Text Preview: broken.txt"));
    // Nothing of the first file may stay under the new title.
    EXPECT_TRUE(window.textView()->toPlainText().isEmpty());
    EXPECT_TRUE(window.foundRanges().empty());
    EXPECT_TRUE(status(window).isEmpty());
}

TEST_F(TextPreviewWindow, ALateAnswerForAnOlderSelectionIsDropped) {
    auto& window = openWindow();
    const auto older = folder.write("older.txt", "older text");
    const auto newer = folder.write("newer.txt", "newer text");
    // No events are handled between the two requests, so the first answer cannot reach the window
    // before the second file is asked for.
    window.show(platform::URL::fileURL(older.string()), {});
    // The older answer is read and waits on the main queue while the newer file is asked for.
    PreviewWindowController::waitForExtractionsForTests();
    window.show(platform::URL::fileURL(newer.string()), {});
    ASSERT_TRUE(quorvel::testing::runUiUntil([&] { return !loaded.empty() && !window.isLoading(); }));
    // Waits and handles events once more, giving a late answer the chance to show up before the
    // checks.
    PreviewWindowController::waitForExtractionsForTests();
    quorvel::testing::processUiEvents();
    // The dropped answer is not reported either: the hook ran only for the newer file.
    EXPECT_EQ(loaded, std::vector<std::string>{newer.string()});
    EXPECT_EQ(window.textView()->toPlainText(), QStringLiteral("newer text"));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Text Preview: newer.txt"));
}

TEST_F(TextPreviewWindow, ClosingDropsTheAnswerAndReopeningStartsEmpty) {
    auto& window = openWindow();
    window.show(platform::URL::fileURL(folder.write("a.txt", "some text").string()), {});
    // Closes while the read may still be going on.
    window.close();
    quorvel::testing::processUiEvents();
    // The window is gone once the events are handled, so the reference above must not be used any
    // more.
    EXPECT_EQ(PreviewWindowController::shared(), nullptr);
    // Lets the read finish and its answer arrive with no window there to take it.
    PreviewWindowController::waitForExtractionsForTests();
    quorvel::testing::processUiEvents();
    EXPECT_TRUE(loaded.empty());

    auto& reopened = openWindow();
    EXPECT_TRUE(reopened.textView()->toPlainText().isEmpty());
    // The new window does not take over the file of the closed one.
    EXPECT_FALSE(reopened.file().has_value());
}

TEST_F(TextPreviewWindow, AHugeTextIsCutAndMarked) {
    QUORVEL_SKIP_WHERE_QPROCESS_CANNOT_BE_TRACED();
    auto& window = openWindow();
    // Past the in-process limit, so the service reads it.
    std::string text;
    // Lines are added until the text is over 4096 bytes past the cap, so it has to be cut.
    const std::string line = "a line of plain words that repeats and repeats\n";
    while (text.size() <= PreviewWindowController::kMaxTextBytes + 4096) text += line;
    showAndWait(window, folder.write("huge.txt", text), {});
    EXPECT_TRUE(window.isTruncated());
    const QString shown = window.textView()->toPlainText();
    // The text is plain ASCII, so one unit in the view is one byte, and the size can be compared
    // with a limit in bytes.
    EXPECT_LE(std::size_t(shown.size()), PreviewWindowController::kMaxTextBytes);
    // The lower bound tells a cut text from one that was mostly lost.
    EXPECT_GT(std::size_t(shown.size()), PreviewWindowController::kMaxTextBytes / 2);

    showAndWait(window, folder.write("small.txt", "small"), {});
    // The mark belongs to the file on view and has to go when a short one follows.
    EXPECT_FALSE(window.isTruncated());
}

}  // namespace
