// A query that names a script runs it on the window's items instead of
// searching; one from a link or the command line asks first. A mail query's
// rows read their mail header.

#include "Corvix/commands/EmlxParse.h"
#include "Corvix/commands/MailSearchCommand.h"
#include "Corvix/commands/ScriptCommand.h"
#include "Corvix/results/NodeQuery.h"
#include "Corvix/scripts/Scripter.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/querywindow/QueryWindowTestSupport.h"
#include "tests/support/UiTestSupport.h"

#include <QApplication>
#include <QLabel>

#include <sys/stat.h>

#include <fstream>

namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;

// Installs a script, Stamp.shell, that writes "ran" and its number of arguments to a marker file.
// Tests tell from the marker whether the script ran and on how many items.
class ScriptQuery : public QueryWindowFixture {
protected:
    void SetUp() override {
        QueryWindowFixture::SetUp();
        marker = folder->path() / "ran.txt";
        const auto script = *corvix::Scripter::shared().folder() / "Stamp.shell";
        // The temporary stream closes at the end of the statement, so the script is complete on
        // disk before it is made executable and listed.
        std::ofstream(script) << "#!/bin/sh\necho \"ran $#\" > '" << marker.string() << "'\n";
        ::chmod(script.c_str(), 0700);
        // The shared Scripter must list the new file before a query can name it. The queries below
        // write "stamp", without the extension and in lower case.
        corvix::Scripter::shared().reloadScripts();
    }
    bool scriptRan() {
        // The shell creates the marker when it opens the redirection, before echo writes to it.
        // Waiting for the final newline avoids reading an empty file.
        return runUiUntil([&] { return fs::exists(marker) && readFile(marker).ends_with("\n"); });
    }
    fs::path marker;
};

TEST_F(ScriptQuery, TheUsersQueryRunsTheScriptAndStartsNoSearch) {
    searchInFolder();
    typeQuery(": stamp");
    content().queryTextFieldsVC()->returnPressed();
    // Checked straight after Return, before any waiting, so a search that started and ended
    // quickly would not go unnoticed.
    EXPECT_FALSE(content().currentSearchManager()) << "a script query is no search";
    ASSERT_TRUE(scriptRan());
    EXPECT_EQ(readFile(marker), "ran 0\n") << "nothing selected: no files";
}

// The shortcut is written after SetUp() has listed the scripts and no reload follows, so the query
// names something unknown until the window lists again and parses the query a second time.
TEST_F(ScriptQuery, AQueryNamingAShortcutNotListedYetListsThemAndRunsIt) {
    const auto shortcuts = *corvix::Scripter::shared().folder() / corvix::ShortcutsEventsHelper::kShortcutsFolderName;
    fs::create_directories(shortcuts);
    ::chmod(shortcuts.c_str(), 0700);
    std::ofstream(shortcuts / "Music Quiz") << "#!/bin/sh\necho \"ran $#\" > '" << marker.string() << "'\n";
    ::chmod((shortcuts / "Music Quiz").c_str(), 0700);
    searchInFolder();
    typeQuery(": shortcut music quiz");
    content().queryTextFieldsVC()->returnPressed();
    ASSERT_TRUE(content().currentParsedQuery());
    EXPECT_TRUE(content().currentParsedQuery()->findCommand<corvix::ScriptCommand>()) << "read again once listed";
    ASSERT_TRUE(scriptRan());
    EXPECT_EQ(readFile(marker), "ran 0\n");
}

// Mode 0600 leaves out the execute permission, so the script is listed but cannot be started.
TEST_F(ScriptQuery, AScriptThatCannotRunSaysWhy) {
    const auto script = *corvix::Scripter::shared().folder() / "Broken.shell";
    std::ofstream(script) << "#!/bin/sh\n";
    ::chmod(script.c_str(), 0600);
    corvix::Scripter::shared().reloadScripts();
    searchInFolder();
    typeQuery(": broken");
    content().queryTextFieldsVC()->returnPressed();
    QWidget* alert = nullptr;
    ASSERT_TRUE(runUiUntil([&] {
        // The alert is a top-level widget of its own, not a child of the search window, and is
        // recognised by its object name.
        for (auto* widget : QApplication::topLevelWidgets()) {
            if (widget->objectName() == "scriptFailedAlert" && widget->isVisible()) alert = widget;
        }
        return alert != nullptr;
    }));
    EXPECT_NE(alert->findChildren<QLabel*>().size(), 0);
    bool saysWhy = false;
    for (auto* label : alert->findChildren<QLabel*>()) {
        // The text is matched only up to the opening quote, because the path of the script follows
        // it.
        saysWhy = saysWhy || label->text().contains("Add executable permissions to the script.\nchmod +x '");
    }
    EXPECT_TRUE(saysWhy);
    alert->close();
    fs::remove(script);
}

TEST_F(ScriptQuery, AQueryFromOutsideAsksBeforeItRunsAScript) {
    searchInFolder();
    std::vector<std::string> asked;
    bool answer = false;
    // Takes the place of the question to the user: it records what would be asked and answers with
    // the current value of answer, which the test changes between the calls.
    content().confirmOutsideScriptRun = [&](const std::string& title, std::size_t count) {
        asked.push_back(title + " on " + std::to_string(count));
        return answer;
    };
    content().changeCurrentSearchTextAndSearch(": stamp", "", true, corvix::QueryOrigin::outside);
    ASSERT_TRUE(content().currentParsedQuery());
    EXPECT_EQ(content().currentParsedQuery()->origin(), corvix::QueryOrigin::outside);
    // The question is put during the call itself, so it is already recorded here without pumping.
    EXPECT_EQ(asked, std::vector<std::string>{"stamp on 0"});
    pump();
    EXPECT_FALSE(fs::exists(marker)) << "refused: not run";

    answer = true;
    content().changeCurrentSearchTextAndSearch(": stamp", "", true, corvix::QueryOrigin::outside);
    // A second entry shows that the earlier answer was not remembered: each query from outside
    // asks anew.
    EXPECT_EQ(asked.size(), 2u);
    ASSERT_TRUE(scriptRan());

    // The same window's own query asks nothing.
    fs::remove(marker);
    // Without the last argument the origin is the user. The old marker was removed first, or
    // scriptRan() would be satisfied by the run before.
    content().changeCurrentSearchTextAndSearch(": stamp", "", true);
    EXPECT_EQ(content().currentParsedQuery()->origin(), corvix::QueryOrigin::user);
    EXPECT_EQ(asked.size(), 2u);
    ASSERT_TRUE(scriptRan());
}

TEST_F(ScriptQuery, AMailQuerysRowsReadTheirHeaderWithAPlaceholderForNoSubject) {
    platform::UserDefaults::standard().set(corvix::MailSearchDataSource::kMailFolderKey, folder->path().string());
    platform::UserDefaults::standard().set(corvix::MailSearchDataSource::kShownAdviceKey, true);
    // The message has no subject line, which is what calls for the placeholder. The empty line
    // ends the header, and the searched word stands in the body.
    const auto message = folder->write("Maildir/cur/1.host:2,S", "From: a@example.org\nTo: b@example.org\n\nbudget\n");
    searchInFolder();
    typeQuery(": mail budget");
    content().queryTextFieldsVC()->returnPressed();
    const auto query = content().currentQuery();
    ASSERT_TRUE(query && query->mailHeaderReader);
    const auto header = query->mailHeaderReader(platform::URL::fileURL(message.string(), false));
    ASSERT_TRUE(header);
    EXPECT_EQ(header->subject, corvix::emlxParse::kNoSubjectPlaceholder);
    EXPECT_EQ(header->from, "a@example.org");
    // A file that cannot be read gives no header at all, as distinct from a header with the
    // placeholder.
    EXPECT_FALSE(query->mailHeaderReader(platform::URL::fileURL((folder->path() / "absent").string(), false)));
    ASSERT_TRUE(waitForSearchEnd());
    // Removed only after the search has ended, since that search was started with this folder.
    platform::UserDefaults::standard().removeObject(corvix::MailSearchDataSource::kMailFolderKey);

    typeQuery("invoice");
    content().queryTextFieldsVC()->returnPressed();
    ASSERT_TRUE(content().currentQuery());
    // The reader belongs to the query and not to the window, so an ordinary search after a mail
    // search has none.
    EXPECT_FALSE(content().currentQuery()->mailHeaderReader);
    ASSERT_TRUE(waitForSearchEnd());
}

}  // namespace
}  // namespace quorvel::testing
