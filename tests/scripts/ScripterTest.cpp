// The scripts runner over a real scripts folder: which files it lists, which it
// refuses to run, and runs of real programs with an argument vector.

#include "Corvix/scripts/Scripter.h"
#include "platform/foundation/MainRunLoop.h"
#include "platform/foundation/NotificationCenter.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>

namespace corvix {
namespace {

using quorvel::testing::TemporaryDirectory;
using Strings = std::vector<std::string>;
namespace fs = std::filesystem;

class ScripterTest : public ::testing::Test {
protected:
    ScripterTest() : folder_(scripts_.path() / "Scripts") {
        fs::create_directory(folder_);
        ::chmod(folder_.c_str(), 0700);
    }

    fs::path script(const std::string& name, const std::string& body, mode_t mode = 0700) const {
        const auto path = folder_ / name;
        scripts_.write(path.lexically_relative(scripts_.path()), body);
        ::chmod(path.c_str(), mode);
        return path;
    }
    Strings listed(Scripter& scripter) const {
        Strings names;
        for (const auto& path : scripter.scripts()) names.push_back(path.filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    TemporaryDirectory scripts_;
    fs::path folder_;
};

TEST_F(ScripterTest, ListsScriptsAndNamesThemAsQueriesDo) {
    script("Resize Photos.sh", "#!/bin/sh\n");
    script("tidy", "#!/bin/sh\n");
    script(".hidden.sh", "#!/bin/sh\n");
    script("Old.scpt", "compiled");
    fs::create_directory(folder_ / "Shortcuts");
    Scripter scripter(folder_);
    EXPECT_EQ(listed(scripter), (Strings{"Resize Photos.sh", "tidy"}));
    EXPECT_EQ(scriptDisplayName(folder_ / "Resize Photos.sh"), "Resize Photos");
    EXPECT_EQ(scriptCommandName(folder_ / "Resize Photos.sh"), "resizephotos");

    // A folder others may write to holds nothing that may run.
    ::chmod(folder_.c_str(), 0777);
    scripter.reloadScripts();
    EXPECT_TRUE(scripter.scripts().empty());
    ASSERT_TRUE(scripter.folderRefusal());
    EXPECT_NE(scripter.folderRefusal()->find("writable by other users"), std::string::npos);
    const auto refused = scripter.runScriptAndWait(folder_ / "tidy", {}, {});
    EXPECT_FALSE(refused.started);
    ::chmod(folder_.c_str(), 0700);
    EXPECT_FALSE(scripter.folderRefusal());
}

TEST_F(ScripterTest, RefusesWhatItMustNotRun) {
    const auto outside = scripts_.write("elsewhere.sh", "#!/bin/sh\necho outside\n");
    ::chmod(outside.c_str(), 0700);
    fs::create_symlink(outside, folder_ / "link.sh");
    script("shared.sh", "#!/bin/sh\n", 0722);
    script("plain.sh", "#!/bin/sh\n", 0600);
    Scripter scripter(folder_);
    struct Case {
        fs::path file;
        std::string reason;
    };
    for (const auto& c : std::vector<Case>{{folder_ / "link.sh", "not a script of the scripts folder"},
                                           {outside, "not a script of the scripts folder"},
                                           {folder_ / "../elsewhere.sh", "not a script of the scripts folder"},
                                           {folder_ / "shared.sh", "writable by other users"},
                                           {folder_ / "plain.sh", "chmod u+x"},
                                           {folder_ / "absent.sh", "not a script of the scripts folder"}}) {
        const auto result = scripter.runScriptAndWait(c.file, {}, {});
        EXPECT_FALSE(result.started) << c.file;
        EXPECT_NE(result.error.find(c.reason), std::string::npos) << c.file << ": " << result.error;
    }
    EXPECT_TRUE(Scripter(std::nullopt).refusalFor(outside));
}

TEST_F(ScripterTest, RunsWithFilesThenArgumentsAndReadsAllOutputWhileRunning) {
    QUORVEL_SKIP_WHERE_QPROCESS_CANNOT_BE_TRACED();
    // Each argument on a line of its own, as the script received it: no shell
    // splits or expands anything on the way.
    const auto echo = script("args.sh", "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done\nexit 3\n");
    Scripter scripter(folder_);
    const auto result = scripter.runScriptAndWait(echo, {"/tmp/a b.txt", "$(touch /tmp/x)"}, {"*", "--", "two words"});
    ASSERT_TRUE(result.started) << result.error;
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_FALSE(result.crashed);
    EXPECT_EQ(result.output, "[/tmp/a b.txt]\n[$(touch /tmp/x)]\n[*]\n[--]\n[two words]\n");

    // Far more than a pipe holds: a runner that waited for the end before
    // reading would wait for ever.
    const auto loud = script("loud.sh", "#!/bin/sh\nhead -c 300000 /dev/zero | tr '\\000' x\necho done >&2\n");
    const auto big = scripter.runScriptAndWait(loud, {}, {});
    ASSERT_TRUE(big.started) << big.error;
    EXPECT_EQ(big.output.size(), 300000u + 5u);
    EXPECT_EQ(big.output.substr(big.output.size() - 5), "done\n");

    // The asynchronous run reports on the main queue.
    std::optional<ScriptRunResult> reported;
    std::vector<std::string> failures;
    scripter.setFailurePresenter([&](const std::string& name, const std::string&) { failures.push_back(name); });
    scripter.runScript(echo, {"one"}, {}, [&](const ScriptRunResult& done) { reported = done; });
    ASSERT_TRUE(quorvel::testing::runMainUntil([&] { return reported.has_value(); }));
    EXPECT_EQ(reported->output, "[one]\n");
    EXPECT_TRUE(failures.empty());
    reported.reset();
    const auto broken = script("broken.sh", "#!/bin/sh\n", 0600);
    scripter.runScript(broken, {}, {}, [&](const ScriptRunResult& done) { reported = done; });
    ASSERT_TRUE(quorvel::testing::runMainUntil([&] { return reported.has_value(); }));
    EXPECT_EQ(failures, Strings{"broken"});
}

TEST_F(ScripterTest, ShortcutsAreTheExecutablesOfTheShortcutsFolder) {
    QUORVEL_SKIP_WHERE_QPROCESS_CANNOT_BE_TRACED();
    fs::create_directory(folder_ / "Shortcuts");
    ::chmod((folder_ / "Shortcuts").c_str(), 0700);
    const auto marker = scripts_.path() / "ran";
    script("Shortcuts/Music Quiz", "#!/bin/sh\necho ran > '" + marker.string() + "'\n");
    Scripter scripter(folder_);
    ShortcutsEventsHelper shortcuts(scripter);
    EXPECT_TRUE(shortcuts.shortcutNames().empty()) << "listed only once engaged";
    shortcuts.engageShortcuts();
    EXPECT_EQ(shortcuts.shortcutNames(), Strings{"Music Quiz"});

    // A background reload finds what was added since, and says so.
    script("Shortcuts/Later", "#!/bin/sh\n");
    script("later.sh", "#!/bin/sh\n");
    bool told = false;
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        Scripter::kScriptsDidChangeNotification, nullptr, nullptr, [&](const platform::Notification&) { told = true; });
    scripter.reloadInBackground(&shortcuts);
    ASSERT_TRUE(quorvel::testing::runMainUntil([&] { return told; }));
    platform::NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(shortcuts.shortcutNames().size(), 2u);
    EXPECT_EQ(scripter.scripts().size(), 1u);

    std::vector<std::string> notFound;
    shortcuts.run("Music Quiz", [&](const std::string& name) { notFound.push_back(name); });
    ASSERT_TRUE(quorvel::testing::runMainUntil([&] { return fs::exists(marker); }));
    shortcuts.run("Absent", [&](const std::string& name) { notFound.push_back(name); });
    ASSERT_TRUE(quorvel::testing::runMainUntil([&] { return !notFound.empty(); }));
    EXPECT_EQ(notFound, Strings{"Absent"});
}

}  // namespace
}  // namespace corvix
