// The script command: script and Shortcut names read from query text against a
// real scripts folder, its canonical texts, and a run on files.

#include "Corvix/Language/QueryContainer.h"
#include "Corvix/commands/ScriptCommand.h"
#include "Corvix/scripts/Scripter.h"
#include "platform/foundation/MainRunLoop.h"
#include "tests/commands/CommandsTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

namespace corvix {
namespace {

namespace fs = std::filesystem;

// Puts two shell scripts and one stand-alone shortcut into the shared Scripter's folder once for
// the whole suite, then parses query text against them. One test checks which names are recognised
// and that canonical texts parse back to the same command; the other runs a script and reads what
// it received from an output file. Both depend on the set-up having written the files before the
// shared objects reload, since those objects serve every test here.
class ScriptCommandTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const auto folder = *Scripter::shared().folder();
        // The script prints one argument per line into the path held by RESIZE_OUT. The quoted
        // "$@" keeps an argument with spaces on a single line.
        writeExecutable(folder / "Resize Photos.shell", "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > \"$RESIZE_OUT\"\n");
        writeExecutable(folder / "Mail.shell", "#!/bin/sh\n");
        fs::create_directories(folder / ShortcutsEventsHelper::kShortcutsFolderName);
        ::chmod((folder / ShortcutsEventsHelper::kShortcutsFolderName).c_str(), 0700);
        writeExecutable(folder / ShortcutsEventsHelper::kShortcutsFolderName / "Music Quiz", "#!/bin/sh\n");
        // The reloads come last, so that both lists are read with all the files in place and
        // already executable.
        Scripter::shared().reloadScripts();
        ShortcutsEventsHelper::shared().reloadShortcuts();
    }
    static void writeExecutable(const fs::path& path, const std::string& body) {
        // The unnamed stream is closed at the end of this statement, so the script is complete and
        // no longer open for writing before it is made executable and later started.
        std::ofstream(path) << body;
        ::chmod(path.c_str(), 0700);
    }
};

TEST_F(ScriptCommandTest, NamesFromQueryTextAndTheirCanonicalTexts) {
    struct Case {
        std::string commandPart;
        std::optional<std::string> canonical;  // none: no script command
    };
    const std::vector<Case> cases = {
        {"resizephotos", "resizephotos "},
        {"RESIZEPHOTOS small \"two words\"", "resizephotos small \"two words\""},
        {"run resizephotos 50%", "resizephotos 50%"},
        {"resize photos", std::nullopt},  // a script is named by its command name, one word
        {"mail", std::nullopt},           // never a script after the word mail, even one so named
        {"shortcut music quiz", "shortcut Music Quiz"},
        {"shortcut \"music quiz\"", "shortcut Music Quiz"},
        {"shortcut music", std::nullopt},  // every word of the name must be there
    };
    for (const auto& c : cases) {
        const auto command = testing::onlyCommand<ScriptCommand>(c.commandPart);
        // Compares presence on both sides first, so a refused name ends its turn at the next line
        // and only a found command is dereferenced.
        ASSERT_EQ(command != nullptr, c.canonical.has_value()) << c.commandPart;
        if (!command) continue;
        EXPECT_EQ(command->commandToString(), *c.canonical) << c.commandPart;
        // Feeds the canonical text back in: type and arguments must survive. The quotes around
        // "two words" are needed for this, or one argument would return as two.
        const auto again = testing::onlyCommand<ScriptCommand>(command->commandToString());
        ASSERT_TRUE(again) << command->commandToString();
        EXPECT_EQ(again->type(), command->type());
        EXPECT_EQ(again->arguments(), command->arguments());
    }
    const auto script = testing::onlyCommand<ScriptCommand>("resizephotos");
    ASSERT_TRUE(script);
    EXPECT_TRUE(script->commandStopsWordBasedSearches());
    // The command filters nothing: it accepts a path without the file having to exist.
    EXPECT_EQ(testing::apply(*script, testing::resultWith("/any/file")), CommandApplyResult::accept);
    EXPECT_EQ(ScriptCommandFactory::scriptNameCompletor(SentenceWords("res")), "resizephotos");
    EXPECT_EQ(ScriptCommandFactory::scriptNameCompletor(SentenceWords("mus")), "Music Quiz");
    // A name already typed in full has nothing left to complete.
    EXPECT_FALSE(ScriptCommandFactory::scriptNameCompletor(SentenceWords("resizephotos")));
}

TEST_F(ScriptCommandTest, RunHandsTheFilesThenTheArgumentsToTheScript) {
    QUORVEL_SKIP_WHERE_QPROCESS_CANNOT_BE_TRACED();
    quorvel::testing::TemporaryDirectory folder;
    const auto out = folder.path() / "args.txt";
    ::setenv("RESIZE_OUT", out.c_str(), 1);
    const QueryContainer query(": resizephotos small \"two words\"");
    const auto command = query.findCommand<ScriptCommand>();
    ASSERT_TRUE(command);
    EXPECT_EQ(query.origin(), QueryOrigin::user);
    // The photo need not exist, as the script only echoes its arguments. RESIZE_OUT must be set
    // before this call for the script to see it.
    command->run({platform::URL::fileURL("/photos/a b.jpg", false)});
    // Waits for the last line rather than for the file alone, because the shell creates the output
    // file before the first echo has written to it.
    ASSERT_TRUE(quorvel::testing::runMainUntil([&] {
        return fs::exists(out) && quorvel::testing::readFile(out).ends_with("two words\n");
    }));
    EXPECT_EQ(quorvel::testing::readFile(out), "/photos/a b.jpg\nsmall\ntwo words\n");
    ::unsetenv("RESIZE_OUT");

    // The origin is taken from the settings; without them, as in the query above, it is the user.
    QueryContainer::Settings fromOutside;
    fromOutside.origin = QueryOrigin::outside;
    EXPECT_EQ(QueryContainer(": resizephotos", std::nullopt, false, fromOutside).origin(), QueryOrigin::outside);
}

}  // namespace
}  // namespace corvix
