// The query row of a real search window, offscreen, with the manual clock:
// colours, red words after the pause, undo steps, keys, the mode button, the
// placeholder, the add-criteria pop-up and the examples view.

#include "Corvix/Language/QueryDisplay.h"
#include "Corvix/core/PreferenceKeys.h"
#include "Corvix/querywindow/ExamplesView.h"
#include "Corvix/querywindow/QueryFieldViews.h"
#include "Corvix/querywindow/QueryTextFields.h"
#include "Corvix/querywindow/SearchArgumentsMenu.h"
#include "Corvix/querywindow/SearchArgumentsPopup.h"
#include "Corvix/results/UINodeIconCache.h"
#include "Corvix/stores/History.h"
#include "platform/ui/SymbolIcons.h"
#include "tests/querywindow/QueryWindowTestSupport.h"
#include "tests/support/UiTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QStyle>
#include <QToolButton>
#include <QMenu>
#include <QTest>
#include <QUndoStack>

#include <cstdlib>

#include <set>

using corvix::Preferences;
using corvix::QueryTextFieldsVC;
using quorvel::testing::QueryWindowFixture;

namespace {

// Puts text into the query row, moves the clock past the row's delays and checks the text,
// colours, selection, suggestions and searches that result. Delayed work such as red words, undo
// steps and automatic searches is reached through advance(), so the checks just before and just
// after a limit pin down its length. Searches are compared by their manager object: the same one
// after a wait means that no new search began. Preferences, the shared history, the input-source
// override and the icon theme live outside the fixture's members, so a test has to set what it
// relies on.
class QueryField : public QueryWindowFixture {
protected:
    corvix::QueryTextFieldWithBlobs& edit() { return *queryField().lineEdit(); }

    // The text of every span drawn in `colour`.
    std::set<QString> wordsIn(corvix::QueryDisplayColor colour) {
        // A set drops order and repeats, so a word drawn twice in the colour counts once.
        std::set<QString> words;
        for (const auto& span : edit().colourSpans()) {
            if (span.colour == QColor(colour.red, colour.green, colour.blue)) words.insert(edit().text().mid(span.start, span.length));
        }
        return words;
    }

    // Looks at the menu's own rows and does not enter submenus, so a tag row has to be searched
    // for in the tags submenu. Gives null if no row has the title.
    QAction* menuRow(QMenu& menu, const QString& title) {
        for (auto* action : menu.actions()) {
            if (action->text() == title) return action;
        }
        return nullptr;
    }
};

TEST_F(QueryField, SpansLandOnTheirWordsAfterAccentsAndEmoji) {
    // Span positions have to be in UTF-16 units, as QString counts. The two emoji are 8 bytes in
    // UTF-8 but 4 units, so byte offsets would push the colour 4 places too far. The last text has
    // no name words, so its first span can begin at 0.
    for (const char* text : {"caf\u00e9 : is image", "\U0001F600\U0001F600 na\u00efve : is image", ": is image"}) {
        typeQuery(text);
        // The command may be coloured as one span or word by word, and both forms are accepted.
        EXPECT_TRUE(wordsIn(corvix::kUsedColor).count("is image") || wordsIn(corvix::kUsedColor).count("image")) << text;
        // A shifted span would pick up pieces of neighbouring words, which this check on the
        // coloured text is there to notice.
        for (const auto& word : wordsIn(corvix::kUsedColor)) EXPECT_TRUE(word.contains("is") || word.contains("image") || word == ":") << text << " coloured " << word.toStdString();
    }
}

TEST_F(QueryField, InvalidWordsTurnRedOnlyAfterAThreeSecondPause) {
    typeQuery("\u00e9t\u00e9 : is image zzqx");
    advance(2);
    EXPECT_FALSE(queryField().showsErrorColours());
    typeQuery("\u00e9t\u00e9 : is image zzqxy");  // an edit restarts the pause
    // By now 4.9 s have passed since the first text but 2.9 s since the edit. Red words here would
    // mean that the edit had not restarted the pause.
    advance(2.9);
    EXPECT_FALSE(queryField().showsErrorColours());
    advance(0.2);
    EXPECT_TRUE(queryField().showsErrorColours());
    // Comparing the whole set also shows that no valid word turned red.
    EXPECT_EQ(wordsIn(corvix::kErrorColor), std::set<QString>{"zzqxy"});
}

TEST_F(QueryField, PastedTabsAndLineBreaksBecomeOneBlankAndTheCaretStays) {
    // A caret behind a shortened run moves back by what the run lost. In "a\r\n\tb c" three
    // characters become one blank, so caret 6, just before "c", becomes 4. A caret in front of the
    // run keeps its place, and two ordinary blanks are left as they are.
    struct Case {
        const char* typed;
        int caret;
        const char* shown;
        int caretAfter;
    } cases[] = {
        {"invoice\treceipt", 15, "invoice receipt", 15},
        {"a\t\t\nb c", 1, "a b c", 1},
        {"a\r\n\tb c", 6, "a b c", 4},
        {"two  blanks", 3, "two  blanks", 3},
    };
    for (const auto& c : cases) {
        edit().setText(QString::fromUtf8(c.typed));
        // setText() moves the caret to the end, so the caret has to be placed after it.
        edit().setCursorPosition(c.caret);
        queryField().controlTextDidChange(false);
        EXPECT_EQ(edit().text().toStdString(), c.shown) << c.typed;
        EXPECT_EQ(edit().cursorPosition(), c.caretAfter) << c.typed;
    }
}

TEST_F(QueryField, EditsBecomeUndoStepsAtPausesAndUndoSearchesNothing) {
    searchInFolder();
    // These edits come 0.1 s apart, too close for a step each. The one-second pause after the loop
    // closes them into the single step "inv", and "invo" becomes the second.
    for (const char* text : {"i", "in", "inv"}) {
        typeQuery(text);
        advance(0.1);
    }
    advance(1);
    typeQuery("invo");
    advance(1);
    auto* undo = queryField().queryUndoManager();
    EXPECT_EQ(window->windowWillReturnUndoManager(), undo) << "the window's Edit menu undoes the query text";
    ASSERT_EQ(undo->count(), 2);
    undo->undo();
    EXPECT_EQ(edit().text(), "inv");
    undo->undo();
    EXPECT_EQ(edit().text(), "");
    undo->redo();
    EXPECT_EQ(edit().text(), "inv");
    advance(1);
    EXPECT_FALSE(content().currentSearchManager()) << "undo and redo start no search";

    // Text put in from outside commits the typing first, then is one step of its own.
    typeQuery("invoice");
    // "invoice" has had no pause yet, so it is still uncommitted when this call arrives. It
    // becomes a step first and ": locked" another, which is why the first undo gives "invoice" and
    // the next one "inv".
    queryField().setStringValue(": locked", false);
    undo->undo();
    EXPECT_EQ(edit().text(), "invoice");
    // Ctrl+Z in the field is the same stack.
    QTest::keyClick(&edit(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(edit().text(), "inv");
}

TEST_F(QueryField, ABurstOfRealKeysStartsOneSearch) {
    Preferences::defaults().set(QueryTextFieldsVC::kStartSearchesAutomaticallyKey, true);
    searchInFolder();
    QTest::keyClicks(&edit(), "inv");
    // The start waits for a pause after the last key: nothing at 0.6 s, a search at 0.7 s.
    advance(0.6);
    EXPECT_FALSE(content().currentSearchManager());
    advance(0.1);
    const auto first = content().currentSearchManager();
    ASSERT_TRUE(first);
    EXPECT_EQ(content().currentParsedQuery()->baseString(), "inv");
    advance(1);
    // A second start left over from one of the three keys would have put another manager here.
    EXPECT_EQ(content().currentSearchManager(), first);
}

TEST_F(QueryField, ReturnSearchesOnceAndDropsThePendingStart) {
    Preferences::defaults().set(QueryTextFieldsVC::kStartSearchesAutomaticallyKey, true);
    searchInFolder();
    typeQuery("invoice");
    QTest::keyClick(&edit(), Qt::Key_Return);
    // The clock has not moved since Return, so this search did not wait for the typing pause. The
    // second that follows is longer than that pause and would bring out a start still pending from
    // typeQuery().
    const auto first = content().currentSearchManager();
    ASSERT_TRUE(first);
    advance(1);
    EXPECT_EQ(content().currentSearchManager(), first);
    // The list holds the query once, so the dropped start left no second entry either.
    EXPECT_EQ(historyQueries(), std::vector<std::string>{"invoice"});
}

TEST_F(QueryField, AltKeysEditWordsOutsideAPathAndMoveUpInsideOne) {
    typeQuery("invoice receipt");
    // 15 is the end of the text. Alt+Backspace removes "receipt" but keeps the blank before it,
    // and Alt+Left then goes from 8 over the blank and "invoice" to 0.
    edit().setCursorPosition(15);
    QTest::keyClick(&edit(), Qt::Key_Backspace, Qt::AltModifier);
    EXPECT_EQ(edit().text(), "invoice ");
    QTest::keyClick(&edit(), Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(edit().cursorPosition(), 0);

    // In a typed path the window's step up decides the text; the caret goes to the end.
    typeQuery("/tmp/some/where");
    QTest::keyClick(&edit(), Qt::Key_Backspace, Qt::AltModifier);
    EXPECT_TRUE(queryField().userCanceledCompletion());
    EXPECT_EQ(edit().cursorPosition(), edit().text().size());
}

TEST_F(QueryField, ATypedPathOffersTheMatchingNameAndAltBackspaceMovesUp) {
    // The folder has to exist before its name is typed, since the suggestion comes from what is on
    // disk.
    folder->makeFolder("Quarterly");
    const std::string base = folder->path().string() + "/";
    // Wide enough for the whole path: a scrolled text shows no suggestion.
    content();
    window->window()->resize(2400, 700);
    window->window()->show();
    pump();
    typeQuery(base + "Quar");
    EXPECT_EQ(queryField().suggestionTail(), "terly/") << "the folder's name, then its slash";
    QTest::keyClick(&edit(), Qt::Key_Tab);
    // rfind() with position 0 tests for a prefix, so this check leaves open what follows the
    // completed name.
    EXPECT_EQ(edit().text().toStdString().rfind(base + "Quarterly", 0), 0u) << edit().text().toStdString();

    typeQuery(base + "Quarterly/");
    QTest::keyClick(&edit(), Qt::Key_Backspace, Qt::AltModifier);
    EXPECT_EQ(edit().text().toStdString(), base) << "one folder up";
}

TEST_F(QueryField, TabTakesTheSuggestionAndEscapeDismissesIt) {
    corvix::HistoryController::shared().addQuery("holiday photos");
    advance(6);
    typeQuery("holi");
    // A suggestion can appear as a tail behind the typed text or as a separate extra text. Either
    // one counts here, and both have to be gone once it is dismissed.
    const bool suggested = !queryField().suggestionTail().isEmpty() || !queryField().extraTextSuggestion().empty();
    ASSERT_TRUE(suggested);
    QTest::keyClick(&edit(), Qt::Key_Escape);
    EXPECT_TRUE(queryField().suggestionTail().isEmpty());
    EXPECT_TRUE(queryField().extraTextSuggestion().empty());
    QTest::keyClick(&edit(), Qt::Key_Tab);
    EXPECT_EQ(edit().text(), "holi") << "after Escape, Tab does not complete";

    // Typing the same text again brings the suggestion back, so Escape dismisses the current one
    // and does not block later ones.
    typeQuery("holi");
    QTest::keyClick(&edit(), Qt::Key_Tab);
    EXPECT_EQ(edit().text(), "holiday photos");
    // A suggestion goes away 5 s after it was last refreshed.
    typeQuery("holi");
    // The two steps add up to 5.1 s, which puts the checks on both sides of the 5 s limit.
    advance(4.9);
    EXPECT_TRUE(!queryField().suggestionTail().isEmpty() || !queryField().extraTextSuggestion().empty());
    advance(0.2);
    EXPECT_TRUE(queryField().suggestionTail().isEmpty() && queryField().extraTextSuggestion().empty());
}

TEST_F(QueryField, ThePlaceholderFollowsTheInputMethodAndTheModeButtonOnlyItsTitle) {
    corvix::InputSourceObserver::setEnglishBasedInputSourceForTesting([] { return false; });
    typeQuery("");
    EXPECT_EQ(queryField().placeholder(), "");
    corvix::InputSourceObserver::setEnglishBasedInputSourceForTesting([] { return true; });
    queryField().showSearchPromptPlaceholder();
    EXPECT_EQ(queryField().placeholder(), "Search");
    // The override is set through a static function and would outlast this test, so it is emptied
    // here.
    corvix::InputSourceObserver::setEnglishBasedInputSourceForTesting({});

    auto* mode = queryField().modeButton();
    std::vector<QString> titles{mode->text()};
    // Three switches go once round the cycle, so the fourth title is the first again.
    for (int i = 0; i < 3; ++i) {
        queryField().switchModeAction();
        titles.push_back(mode->text());
    }
    EXPECT_EQ(titles, (std::vector<QString>{"name", "content", "any", "name"}));
    // Mode 7 is not one of the three in the cycle. The next switch has to lead back to "name" and
    // not on to a mode without a title.
    mode->setMode(7);
    queryField().switchModeAction();
    EXPECT_EQ(mode->text(), "name");
    EXPECT_FALSE(content().currentSearchManager());
}

TEST_F(QueryField, TheAddCriteriaPopupInsertsAndRemovesWithoutSearching) {
    // With automatic searches on, a criterion that counted as typing would start one, so the later
    // check for an unchanged manager has something to catch.
    Preferences::defaults().set(QueryTextFieldsVC::kStartSearchesAutomaticallyKey, true);
    searchInFolder();
    typeQuery("caf\u00e9");
    // Lets the search for the typed word start first. Its manager is the one that has to survive
    // the menu changes.
    advance(1);
    const auto before = content().currentSearchManager();
    auto* popup = content().searchArgumentsPopupVC();
    ASSERT_EQ(popup->displayedTitle(), corvix::SearchArgumentsPopupVC::kTitle);
    auto* menu = popup->criteriaMenu();
    ASSERT_TRUE(menu);
    // The menu is not really opened, so the signal that lets it update its rows is sent by hand.
    // It has to come before rows are looked up or their check marks read.
    emit menu->aboutToShow();
    QAction* locked = menuRow(*menu, "Locked");
    ASSERT_TRUE(locked);
    EXPECT_FALSE(locked->isChecked());
    locked->trigger();
    // The first criterion brings the colon with it, and removing the last one below takes the
    // colon away again.
    EXPECT_EQ(edit().text(), "caf\u00e9 : locked");
    EXPECT_EQ(edit().selectedText(), "locked");

    emit menu->aboutToShow();
    // The row is looked up afresh, because a menu that rebuilds itself on aboutToShow would leave
    // the old pointer dangling.
    locked = menuRow(*menu, "Locked");
    EXPECT_TRUE(locked->isChecked());
    locked->trigger();
    EXPECT_EQ(edit().text(), "caf\u00e9");

    // The marker pair of an example goes, and what it held is selected in UTF-16 units.
    corvix::putQueryText(queryField(), "caf\u00e9 : inside **D\u00e9j\u00e0**", "");
    EXPECT_EQ(edit().text(), "caf\u00e9 : inside D\u00e9j\u00e0");
    // "Déjà" is 4 UTF-16 units but 6 bytes in UTF-8, so a length counted in bytes would not match
    // the selection that is wanted.
    EXPECT_EQ(edit().selectedText(), "D\u00e9j\u00e0");
    advance(1);
    EXPECT_EQ(content().currentSearchManager(), before) << "no criterion change starts a search";

    // A tag row puts the name in as one quoted token, whatever it holds, and is checked then.
    QMenu* tags = nullptr;
    for (auto* action : menu->actions()) {
        if (action->menu() && action->text() == "Labels and Tags") tags = action->menu();
    }
    ASSERT_TRUE(tags);
    QAction* red = menuRow(*tags, "Red");
    ASSERT_TRUE(red);
    red->trigger();
    EXPECT_EQ(edit().text().toStdString(), "caf\u00e9 : inside D\u00e9j\u00e0 tag red");
    emit menu->aboutToShow();
    // The submenu is found again for the same reason as the rows: the signal may have replaced it.
    for (auto* action : menu->actions()) {
        if (action->menu() && action->text() == "Labels and Tags") tags = action->menu();
    }
    EXPECT_TRUE(menuRow(*tags, "Red")->isChecked());
    EXPECT_FALSE(menuRow(*tags, "Blue")->isChecked());
    menuRow(*tags, "Red")->trigger();
    EXPECT_EQ(edit().text(), "caf\u00e9 : inside D\u00e9j\u00e0");

    emit menu->aboutToShow();
    QAction* soundex = menuRow(*menu, "Match Similar Sounding Words (Slow)");
    ASSERT_TRUE(soundex);
    EXPECT_FALSE(popup->soundexOn());
    soundex->trigger();
    EXPECT_TRUE(popup->soundexOn());
}

TEST_F(QueryField, TheExamplesCycleShowsEveryEntryOnceAtTheirPace) {
    for (const bool caching : {false, true}) {
        Preferences::defaults().set("diskCatalogCaching", caching);
        corvix::ExamplesViewModel model;
        int changes = 0;
        model.changed = [&] { ++changes; };
        model.start();
        // Caching adds one entry to the pool. The count of the cache viewer tip at the end of the
        // loop shows which one it is.
        EXPECT_EQ(model.pool().size(), caching ? 30u : 29u);
        advance(14.9);
        EXPECT_EQ(changes, 0);
        advance(0.2);
        ASSERT_EQ(changes, 1);
        std::vector<std::string> seen{model.currentEntry()};
        // The loop runs once per pool entry after the first was seen, so seen ends up one longer
        // than the pool and its last entry should be the first again. At the top of each round i
        // also equals the number of changes so far.
        for (std::size_t i = 1; i < model.pool().size() + 1; ++i) {
            const double wait = model.isTip() ? corvix::ExamplesViewModel::kTipSeconds : corvix::ExamplesViewModel::kExampleSeconds;
            // Step until the next entry comes, and see that it came on time
            // (to a step of the clock).
            double waited = 0;
            // The limit of 20 s ends the wait if no entry comes, and the check on the waited time
            // then fails instead of the loop running forever.
            while (changes == static_cast<int>(i) && waited < 20) {
                advance(0.05);
                waited += 0.05;
            }
            // The clock moves in steps of 0.05 s, so 0.11 allows two steps and a little rounding.
            EXPECT_NEAR(waited, wait, 0.11) << "after " << seen.back();
            seen.push_back(model.currentEntry());
        }
        EXPECT_EQ(seen.front(), seen.back()) << "the cycle starts again in the same order";
        // The repeated first entry goes, so that the set below has as many members as the pool
        // exactly when no entry came twice.
        seen.pop_back();
        EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()).size(), model.pool().size());
        EXPECT_EQ(std::count(seen.begin(), seen.end(), corvix::ExamplesViewModel::cacheViewerTip()), caching ? 1 : 0);
    }
    // An example is coloured as the field colours it, errors included.
    const QString styled = corvix::ExamplesViewModel::attributedExample("cat : is image zzqx");
    EXPECT_TRUE(styled.contains(QColor(corvix::kErrorColor.red, corvix::kErrorColor.green, corvix::kErrorColor.blue).name()));
    EXPECT_TRUE(styled.contains(QColor(corvix::kUsedColor.red, corvix::kUsedColor.green, corvix::kUsedColor.blue).name()));
}

// The visual-editor and Search buttons show a drawn symbol on any desktop,
// none set included: with the icon theme installed with the program and
// with no theme at all. Neither may be empty, a filled square (a tinted
// opaque image) or the style's plain page (what stood for a missing icon).
TEST_F(QueryField, TheEditAndSearchButtonsHaveIconsWithoutADesktop) {
    // Qt and desktop plug-ins can take a platform theme from these variables, and that theme could
    // supply the icons this test wants to do without.
    for (const char* variable : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID"}) {
        unsetenv(variable);
    }
    // Gives the share of pixels that are at least half opaque. A null image counts as 0, so it
    // fails the lower bound below.
    const auto drawnFraction = [](const QIcon& icon) {
        const QImage image = icon.pixmap(QSize(32, 32)).toImage();
        if (image.isNull()) return 0.0;
        int opaque = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) opaque += qAlpha(image.pixel(x, y)) >= 128 ? 1 : 0;
        }
        return static_cast<double>(opaque) / (image.width() * image.height());
    };
    const QImage plainPage =
        QApplication::style()->standardIcon(QStyle::SP_FileIcon).pixmap(QSize(32, 32)).toImage();
    // A failed ASSERT returns from this lambda, not from the test, so the remaining symbols are
    // still checked and the theme name is still put back at the end.
    const auto expectSymbol = [&](const QIcon& icon, const char* what) {
        SCOPED_TRACE(what);
        ASSERT_FALSE(icon.isNull());
        const double drawn = drawnFraction(icon);
        // On a 32 by 32 image of 1024 pixels the two bounds admit 52 to 870 opaque ones. That
        // rules out an empty icon at one end and a filled square at the other.
        EXPECT_GT(drawn, 0.05);
        EXPECT_LT(drawn, 0.85);
        EXPECT_NE(icon.pixmap(QSize(32, 32)).toImage(), plainPage);
    };

    corvix::useInstalledIconTheme();
    auto* editButton = content().window()->findChild<corvix::QueryEditButton*>();
    ASSERT_NE(editButton, nullptr);
    QToolButton* searchButton = queryField().stopStartButton();
    EXPECT_EQ(searchButton->toolTip(), "Search");
    expectSymbol(editButton->icon(), "the visual-editor button");
    expectSymbol(searchButton->icon(), "the Search button");
    // Two different drawings are wanted. One shared fallback picture could pass the checks above
    // for both buttons.
    EXPECT_NE(editButton->icon().pixmap(QSize(32, 32)).toImage(), searchButton->icon().pixmap(QSize(32, 32)).toImage());

    // The theme name is a setting of the whole application, so it is kept here and restored after
    // the check with a theme that does not exist.
    const QString theme = QIcon::themeName();
    QIcon::setThemeName(QStringLiteral("no-such-theme"));
    expectSymbol(platform::symbolIcon("square.and.pencil"), "the visual-editor symbol without a theme");
    expectSymbol(platform::symbolIcon("return"), "the Search symbol without a theme");
    QIcon::setThemeName(theme);
}

}  // namespace
