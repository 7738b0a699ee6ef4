// The scripts runner over a real scripts folder: which files it lists, which it
// refuses to run, runs of real programs with an argument vector, and what a
// paired device may run.

#include "Corvix/scripts/Scripter.h"
#include "platform/foundation/MainRunLoop.h"
#include "platform/foundation/NotificationCenter.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>

namespace corvix {
namespace {

using quorvel::testing::TemporaryDirectory;
using Strings = std::vector<std::string>;
namespace fs = std::filesystem;

// Gives each test a private scripts folder one level below a temporary directory, so a test can
// put files beside the folder, outside what the runner may run, and have them cleaned up too.
class ScripterTest : public ::testing::Test {
protected:
    // The path is built from scripts_, which must therefore stay declared before folder_. The mode
    // is set explicitly because the runner refuses a folder that others may write to, and the
    // umask could otherwise leave it so.
    ScripterTest() : folder_(scripts_.path() / "Scripts") {
        fs::create_directory(folder_);
        ::chmod(folder_.c_str(), 0700);
    }

    // Writes a script and gives it exactly the mode asked for, since chmod, unlike file creation,
    // ignores the umask. The name may hold a subfolder, as in "Shortcuts/Later", provided that
    // folder exists.
    fs::path script(const std::string& name, const std::string& body, mode_t mode = 0700) const {
        const auto path = folder_ / name;
        // The temporary directory takes paths relative to its own root, so "Tidy.shell" is passed
        // as "Scripts/Tidy.shell".
        scripts_.write(path.lexically_relative(scripts_.path()), body);
        ::chmod(path.c_str(), mode);
        return path;
    }
    // Sorted so that the expectations do not depend on the order in which the folder is read. The
    // order is by byte, which puts capitals before small letters: "Resize Photos.shell" comes
    // before "tidyshell".
    Strings listed(Scripter& scripter) const {
        Strings names;
        for (const auto& path : scripter.scripts()) names.push_back(path.filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    TemporaryDirectory scripts_;
    fs::path folder_;
};

// Of the nine text files three are listed. "tidyshell" counts without a dot, "Backup.SHELL" fails
// on letter case, ".hidden.shell" is left out although its ending fits, and the others end in
// something else.
TEST_F(ScripterTest, ListsScriptsByTheEndOfTheirNamesAndNamesThemAsQueriesDo) {
    // The end of the name decides, letter case counting, with or without a dot.
    for (const char* name : {"Resize Photos.shell", "Build.swift", "tidyshell", "clean.sh", "Backup.SHELL", "tidy",
                             "Report.applescript", "notes.txt", ".hidden.shell"}) {
        script(name, "#!/bin/sh\n");
    }
    for (const char* name : {"Old.scpt", "Tool.app"}) script(name, "compiled");
    fs::create_directory(folder_ / "Shortcuts");
    // Made after the files, so that its first listing already finds them.
    Scripter scripter(folder_);
    EXPECT_EQ(listed(scripter), (Strings{"Build.swift", "Resize Photos.shell", "tidyshell"}));
    Strings appleScripts;
    for (const auto& file : scripter.appleScripts()) appleScripts.push_back(file.filename().string());
    std::sort(appleScripts.begin(), appleScripts.end());
    EXPECT_EQ(appleScripts, (Strings{"Old.scpt", "Tool.app"})) << "shown as such, never run";
    // A file of no kind is no script: a run of it is refused, and the
    // asynchronous run says nothing to the user.
    const auto notAScript = scripter.runScriptAndWait(folder_ / "clean.sh", {}, {});
    EXPECT_FALSE(notAScript.started);
    EXPECT_NE(notAScript.error.find(Scripter::kNotAScript), std::string::npos) << notAScript.error;
    EXPECT_EQ(scriptDisplayName(folder_ / "Resize Photos.shell"), "Resize Photos");
    // The command name is the display name in small letters without its space, so "Resize
    // Photos.shell" is typed as "resizephotos".
    EXPECT_EQ(scriptCommandName(folder_ / "Resize Photos.shell"), "resizephotos");

    // A folder others may write to holds nothing that may run.
    ::chmod(folder_.c_str(), 0777);
    // The listing is read again here, because the folder's mode changed after the runner was made.
    scripter.reloadScripts();
    EXPECT_TRUE(scripter.scripts().empty());
    // Asserted, not just expected, since the next line dereferences the optional.
    ASSERT_TRUE(scripter.folderRefusal());
    EXPECT_NE(scripter.folderRefusal()->find("writable by other users"), std::string::npos);
    // Build.swift itself has mode 0700, so the refusal can come only from the mode of the folder.
    const auto refused = scripter.runScriptAndWait(folder_ / "Build.swift", {}, {});
    EXPECT_FALSE(refused.started);
    ::chmod(folder_.c_str(), 0700);
    // No reload comes between the chmod and this check, so the refusal has to follow the folder's
    // present mode and not a remembered one.
    EXPECT_FALSE(scripter.folderRefusal());
}

// Makes one file for each ground of refusal and checks that the run does not start and that its
// error names the real reason. The files are otherwise as harmless as possible, so that a case
// cannot pass for a different reason than the one it lists.
TEST_F(ScripterTest, RefusesWhatItMustNotRun) {
    QUORVEL_SKIP_WHERE_QPROCESS_CANNOT_BE_TRACED();
    const auto outside = scripts_.write("elsewhere.shell", "#!/bin/sh\necho outside\n");
    ::chmod(outside.c_str(), 0700);
    // The target is an executable script with a fitting name, so it is being a link out of the
    // folder that rules it out.
    fs::create_symlink(outside, folder_ / "link.shell");
    // Mode 0722 lets group and others write, while the owner may still run it.
    script("shared.shell", "#!/bin/sh\n", 0722);
    script("plain.shell", "#!/bin/sh\n", 0600);
    const auto quote = script("it's.shell", "#!/bin/sh\n", 0600);
    script("Tidy.scpt", "compiled", 0700);
    // The file exists and is executable, but the interpreter named in its first line does not
    // exist, so the system reports the missing file when the program is started.
    script("lost.shell", "#!/nonexistent/interpreter\n");
    // Without a #! line the system cannot tell how to run the file. Some ways of starting a
    // program then hand the file to a shell; the error expected below shows that this does not
    // happen. The escape \x01 ends at the g, which is no hex digit.
    script("noline.shell", "\x7f\x01garbage\n");
    Scripter scripter(folder_);
    EXPECT_EQ(listed(scripter), (Strings{"it's.shell", "lost.shell", "noline.shell", "plain.shell", "shared.shell"}))
        << "no link is listed; what may not run is listed so that choosing it says why";
    struct Case {
        fs::path file;
        std::string reason;
    };
    // The path with ".." leads to the same file as outside, written as though it began in the
    // scripts folder, so a comparison of leading path text would let it through.
    for (const auto& c : std::vector<Case>{{folder_ / "link.shell", "not a script of the scripts folder"},
                                           {outside, "not a script of the scripts folder"},
                                           {folder_ / "../elsewhere.shell", "not a script of the scripts folder"},
                                           {folder_ / "shared.shell", "writable by other users"},
                                           {folder_ / "plain.shell", "Add executable permissions to the script.\nchmod +x '"},
                                           {folder_ / "absent.shell", "not a script of the scripts folder"},
                                           // The command to paste does what it says, whatever the name.
                                           {quote, "chmod +x '" + folder_.string() + "/it'\\''s.shell'"},
                                           {folder_ / "Tidy.scpt", "AppleScript is not supported on this system"},
                                           // The real cause, not a blanket "permission denied".
                                           {folder_ / "lost.shell", "/nonexistent/interpreter, No such file or directory"},
                                           {folder_ / "noline.shell", "Exec format error"}}) {
        const auto result = scripter.runScriptAndWait(c.file, {}, {});
        EXPECT_FALSE(result.started) << c.file;
        EXPECT_NE(result.error.find(c.reason), std::string::npos) << c.file << ": " << result.error;
        // As the system says permission denied.
        EXPECT_EQ(result.errorDomain, "NSPOSIXErrorDomain") << c.file;
        // 13 is EACCES. It is expected for all the cases, even the missing interpreter, whose own
        // error would be ENOENT; the true cause is carried by the text.
        EXPECT_EQ(result.errorCode, 13) << c.file;
    }
    // A runner without a scripts folder has nothing it may run, so it gives a refusal even for an
    // existing executable script.
    EXPECT_TRUE(Scripter(std::nullopt).refusalFor(outside));
    // A single quote cannot be escaped inside single quotes, so the quoting closes, adds \' and
    // opens again: a'b becomes 'a', \' and 'b' joined together.
    EXPECT_EQ(shellQuoted("a'b"), "'a'\\''b'");
}

// Runs scripts by name, as a paired device asks for them: first the names that must be refused,
// then one that works, then the limits on simultaneous and long runs.
TEST_F(ScripterTest, APairedDeviceRunsOnlyListedRemoteScriptsOneAtATimeWithinTheLimit) {
    QUORVEL_SKIP_WHERE_QPROCESS_CANNOT_BE_TRACED();
    const auto marker = scripts_.path() / "synced";
    // Writes its argument count to the marker, which shows both that it ran and that it was given
    // nothing.
    script("Sync.remote.shell", "#!/bin/sh\necho \"$#\" > '" + marker.string() + "'\n");
    // Would leave a file named tidied if it ever ran, so the absence of that file proves more than
    // the reported refusal.
    script("Tidy.shell", "#!/bin/sh\ntouch '" + (scripts_.path() / "tidied").string() + "'\n");
    script(".Hidden.remote.shell", "#!/bin/sh\n");
    script("Old.remote.scpt", "compiled");
    const auto outside = scripts_.write("Out.remote.shell", "#!/bin/sh\n");
    ::chmod(outside.c_str(), 0700);
    fs::create_symlink(outside, folder_ / "Link.remote.shell");
    const auto started = scripts_.path() / "started";
    const auto childFile = scripts_.path() / "child";
    // Starts a sleep in the background, records its process id and then waits for it. The started
    // file is touched last, so once it exists the child's id is already written.
    script("Slow.remote.shell", "#!/bin/sh\nsleep 30 &\necho $! > '" + childFile.string() + "'\ntouch '" +
                                 started.string() + "'\nwait\n");
    Scripter scripter(folder_);
    // Left out are Tidy.shell, which lacks the remote ending, the hidden script, the link and the
    // compiled script.
    EXPECT_EQ(scripter.remoteScriptNames().size(), 2u) << "Sync and Slow";

    // Asks for a run and turns the main loop until its result comes. The 60 seconds outlast the
    // 30-second sleep of the slow script, so a limit that failed to work would show as a run
    // without timedOut. If nothing is reported, the check fails and an empty result is returned.
    auto run = [&](const std::string& name) {
        std::optional<ScriptRunResult> reported;
        scripter.performRemoteScript(name, "device-1", [&](const ScriptRunResult& done) { reported = done; });
        EXPECT_TRUE(quorvel::testing::runMainUntil([&] { return reported.has_value(); }, platform::Seconds(60)));
        return reported.value_or(ScriptRunResult{});
    };
    struct Case {
        std::string name;
        std::string reason;
    };
    // The reasons tell two refusals apart: a name of the wrong form is no script for paired
    // devices, while a well-formed name that is not on the list is not found.
    // "x/../Sync.remote.shell" is refused although it would shorten to a listed script.
    for (const auto& c : std::vector<Case>{{"Tidy.shell", "not a script for paired devices"},
                                           {"../Out.remote.shell", "not a script for paired devices"},
                                           {"x/../Sync.remote.shell", "not a script for paired devices"},
                                           {".Hidden.remote.shell", "there is no script named"},
                                           {"Link.remote.shell", "there is no script named"},
                                           {"Old.remote.scpt", "AppleScript is not supported"},
                                           {"Absent.remote.shell", "there is no script named"}}) {
        const auto result = run(c.name);
        EXPECT_FALSE(result.started) << c.name;
        EXPECT_NE(result.error.find(c.reason), std::string::npos) << c.name << ": " << result.error;
    }
    EXPECT_FALSE(fs::exists(scripts_.path() / "tidied"));

    const auto synced = run("Sync.remote.shell");
    EXPECT_TRUE(synced.started) << synced.error;
    EXPECT_EQ(quorvel::testing::readFile(marker), "0\n") << "no files, no arguments";

    // One run at a time, and one that runs too long is stopped with what it started.
    scripter.setRemoteTimeLimit(std::chrono::seconds(2));
    std::optional<ScriptRunResult> slow;
    scripter.performRemoteScript("Slow.remote.shell", "device-1", [&](const ScriptRunResult& done) { slow = done; });
    // Waits until the script is really under way, so the second request meets a running script and
    // not one still being started.
    ASSERT_TRUE(quorvel::testing::runMainUntil([&] { return fs::exists(started); }));
    // This has to be answered within the first run's 2 seconds; after that the script would be
    // free to run again.
    const auto second = run("Slow.remote.shell");
    EXPECT_FALSE(second.started);
    EXPECT_NE(second.error.find("already running"), std::string::npos) << second.error;
    ASSERT_TRUE(quorvel::testing::runMainUntil([&] { return slow.has_value(); }, platform::Seconds(60)));
    EXPECT_TRUE(slow->timedOut);
    EXPECT_NE(slow->error.find("ran longer than 2 seconds"), std::string::npos) << slow->error;
    // The file holds the number and a line end, at which stoi stops.
    const pid_t child = std::stoi(quorvel::testing::readFile(childFile));
    // Signal 0 sends nothing and only asks whether the process exists. It is polled because a
    // killed process keeps its id until its parent or the system has collected it.
    EXPECT_TRUE(quorvel::testing::runMainUntil([&] { return ::kill(child, 0) != 0; })) << "what it started is gone too";
    // Free again once stopped.
    fs::remove(started);
    scripter.setRemoteTimeLimit(std::chrono::milliseconds(300));
    // A run still counted as active would be refused as already running, without timedOut, so this
    // also proves that the stopped run gave up its place.
    EXPECT_TRUE(run("Slow.remote.shell").timedOut);
}

// Runs programs directly and through the asynchronous call, checking in turn the argument vector,
// output larger than a pipe, the cap on kept output and the way failures are presented.
TEST_F(ScripterTest, RunsWithFilesThenArgumentsAndReadsAllOutputWhileRunning) {
    QUORVEL_SKIP_WHERE_QPROCESS_CANNOT_BE_TRACED();
    // Each argument on a line of its own, as the script received it: no shell
    // splits or expands anything on the way.
    const auto echo = script("args.shell", "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done\nexit 3\n");
    Scripter scripter(folder_);
    // Files come before arguments whatever they look like: the "--" and "*" are passed on as plain
    // text. Exit code 3 still counts as a run that started and did not crash.
    const auto result = scripter.runScriptAndWait(echo, {"/tmp/a b.txt", "$(touch /tmp/x)"}, {"*", "--", "two words"});
    ASSERT_TRUE(result.started) << result.error;
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_FALSE(result.crashed);
    EXPECT_EQ(result.output, "[/tmp/a b.txt]\n[$(touch /tmp/x)]\n[*]\n[--]\n[two words]\n");

    // A real file whose name a shell would split, expand and run arrives as
    // one argument, unchanged.
    const std::string trap = "a; touch \"pwned\" $(touch pwned) `touch pwned` 'q'.txt";
    const auto trapFile = scripts_.write(trap, "x");
    const auto trapped = scripter.runScriptAndWait(echo, {trapFile.string()}, {});
    ASSERT_TRUE(trapped.started) << trapped.error;
    EXPECT_EQ(trapped.output, "[" + trapFile.string() + "]\n");
    EXPECT_FALSE(fs::exists(folder_ / "pwned"));
    EXPECT_FALSE(fs::exists(scripts_.path() / "pwned"));

    // Far more than a pipe holds, on both streams at once: a runner that read
    // one stream, or read only at the end, would wait for ever. What is shown
    // is the error stream, then the output.
    const auto loud = script("loud.shell",
                             "#!/bin/sh\nfor i in 1 2 3 4; do head -c 100000 /dev/zero | tr '\\000' e >&2;"
                             " head -c 100000 /dev/zero | tr '\\000' o; done\necho done >&2\n");
    const auto big = scripter.runScriptAndWait(loud, {}, {});
    ASSERT_TRUE(big.started) << big.error;
    // Four rounds of 100,000 bytes make 400,000 on each stream, and one round alone is more than
    // the 65,536 bytes a Linux pipe usually holds. The error stream has "done" and a line end
    // after that.
    EXPECT_EQ(big.standardOutput, std::string(400000, 'o'));
    EXPECT_EQ(big.standardError, std::string(400000, 'e') + "done\n");
    EXPECT_EQ(big.output, big.standardError + big.standardOutput);

    // Beyond what is kept, the rest is read and dropped, with a note.
    const auto flood = script("flood.shell", "#!/bin/sh\nhead -c 3000000 /dev/zero | tr '\\000' o\necho end\n");
    const auto flooded = scripter.runScriptAndWait(flood, {}, {});
    ASSERT_TRUE(flooded.started) << flooded.error;
    // The script writes 3,000,000 bytes and then "end". Exit code 0 shows that it could write to
    // the last byte; had the reader closed the pipe at the cap, the writers would have been cut
    // off.
    EXPECT_EQ(flooded.exitCode, 0);
    EXPECT_EQ(flooded.standardOutput.substr(0, Scripter::kMaxKeptOutput), std::string(Scripter::kMaxKeptOutput, 'o'));
    EXPECT_NE(flooded.standardOutput.find("(output truncated after 1024 KiB)"), std::string::npos);

    // The asynchronous run reports on the main queue.
    std::optional<ScriptRunResult> reported;
    std::vector<std::string> failures;
    // Collects the names of scripts whose failure would be shown to the user. The list stays empty
    // after a good run and must hold one name after the refused one.
    scripter.setFailurePresenter([&](const std::string& name, const std::string&) { failures.push_back(name); });
    scripter.runScript(echo, {"one"}, {}, [&](const ScriptRunResult& done) { reported = done; });
    ASSERT_TRUE(quorvel::testing::runMainUntil([&] { return reported.has_value(); }));
    EXPECT_EQ(reported->output, "[one]\n");
    EXPECT_TRUE(failures.empty());
    // Cleared so that the next wait does not end at once on the result of the run before.
    reported.reset();
    const auto broken = script("broken.shell", "#!/bin/sh\n", 0600);
    scripter.runScript(broken, {}, {}, [&](const ScriptRunResult& done) { reported = done; });
    ASSERT_TRUE(quorvel::testing::runMainUntil([&] { return reported.has_value(); }));
    // The refused run does both: it calls its completion and tells the presenter, under the
    // display name without ".shell".
    EXPECT_EQ(failures, Strings{"broken"});
}

// What a script writes reaches the presenter while it still runs, under one
// heading, and a character split between two reads arrives whole.
TEST_F(ScripterTest, OutputIsShownAsItIsWritten) {
    QUORVEL_SKIP_WHERE_QPROCESS_CANNOT_BE_TRACED();
    // The script waits for this file before it writes "second", so the test decides when the run
    // may end. It gives up after 600 turns of 0.05 seconds, about 30 seconds, and so cannot hang
    // for ever.
    const auto go = scripts_.path() / "go";
    // \303 and \251 are the two UTF-8 bytes of one accented letter, written 0.3 seconds apart so
    // that they arrive in separate reads. The pause after the error line lets it be read first,
    // since the order between two streams is otherwise not fixed.
    const auto chatty = script("Chatty.shell", "#!/bin/sh\necho error >&2\nsleep 0.2\nprintf 'first \\303'\nsleep 0.3\nprintf '\\251\\n'\n"
                                               "i=0; while [ ! -e '" + go.string() + "' ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done\n"
                                               "echo second\n");
    Scripter scripter(folder_);
    std::string shown;
    std::vector<std::string> pieces;
    // Keeps the pieces as they came, for the check on split characters, and joined, for the check
    // on order and on the single heading.
    scripter.setOutputPresenter([&](const std::string& name, const std::string& text) {
        EXPECT_EQ(name, "Chatty");
        pieces.push_back(text);
        shown += text;
    });
    std::optional<ScriptRunResult> reported;
    scripter.runScript(chatty, {}, {}, [&](const ScriptRunResult& done) { reported = done; });
    // The whole text is compared, so a second heading or half a character shown early would keep
    // this from coming true.
    ASSERT_TRUE(quorvel::testing::runMainUntil([&] { return shown == "\nChatty:\nerror\nfirst \u00e9\n"; }, platform::Seconds(20)))
        << shown;
    EXPECT_FALSE(reported) << "shown while it runs";
    { std::ofstream touch(go); }
    ASSERT_TRUE(quorvel::testing::runMainUntil([&] { return reported.has_value(); }, platform::Seconds(60)));
    // The condition is never true, so this simply turns the main loop for a tenth of a second.
    // Text presented late or twice would arrive now and spoil the exact comparison below.
    quorvel::testing::runMainUntil([] { return false; }, platform::Seconds(0.1));
    EXPECT_EQ(shown, "\nChatty:\nerror\nfirst \u00e9\nsecond\n");
    for (const auto& piece : pieces) EXPECT_FALSE(piece.ends_with("\303")) << "no character split";
}

// Shortcuts go by folder and executable mode, not by ending: "Music Quiz" has none and is still
// listed, under its full file name.
TEST_F(ScripterTest, ShortcutsAreTheExecutablesOfTheShortcutsFolder) {
    QUORVEL_SKIP_WHERE_QPROCESS_CANNOT_BE_TRACED();
    fs::create_directory(folder_ / "Shortcuts");
    ::chmod((folder_ / "Shortcuts").c_str(), 0700);
    const auto marker = scripts_.path() / "ran";
    script("Shortcuts/Music Quiz", "#!/bin/sh\necho ran > '" + marker.string() + "'\n");
    Scripter scripter(folder_);
    // Works on top of the runner, which must outlive it; being declared later, it is destroyed
    // first.
    ShortcutsEventsHelper shortcuts(scripter);
    EXPECT_TRUE(shortcuts.shortcutNames().empty()) << "listed only once engaged";
    shortcuts.engageShortcuts();
    EXPECT_EQ(shortcuts.shortcutNames(), Strings{"Music Quiz"});

    // A background reload finds what was added since, and says so.
    script("Shortcuts/Later", "#!/bin/sh\n");
    script("later.shell", "#!/bin/sh\n");
    bool told = false;
    // Registered before the reload starts, since a notification posted with no observer is lost.
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        Scripter::kScriptsDidChangeNotification, nullptr, nullptr, [&](const platform::Notification&) { told = true; });
    // Passing the helper has its list renewed along with the runner's own, and both are checked
    // below.
    scripter.reloadInBackground(&shortcuts);
    ASSERT_TRUE(quorvel::testing::runMainUntil([&] { return told; }));
    platform::NotificationCenter::defaultCenter().removeObserver(token);
    // The two lists stay apart: Music Quiz and Later are shortcuts, while later.shell alone is a
    // script.
    EXPECT_EQ(shortcuts.shortcutNames().size(), 2u);
    EXPECT_EQ(scripter.scripts().size(), 1u);

    std::vector<std::string> notFound;
    shortcuts.run("Music Quiz", [&](const std::string& name) { notFound.push_back(name); });
    // The marker file is the sign of success here, as the handler passed to run() is for names
    // that are not found.
    ASSERT_TRUE(quorvel::testing::runMainUntil([&] { return fs::exists(marker); }));
    shortcuts.run("Absent", [&](const std::string& name) { notFound.push_back(name); });
    ASSERT_TRUE(quorvel::testing::runMainUntil([&] { return !notFound.empty(); }));
    // The same list was given to both runs, so holding Absent alone also shows that Music Quiz was
    // not reported as missing.
    EXPECT_EQ(notFound, Strings{"Absent"});
}

}  // namespace
}  // namespace corvix
