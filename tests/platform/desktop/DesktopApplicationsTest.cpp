// Desktop entries, their Exec lines, the MIME associations of a temporary XDG
// tree and launching a real program with awkward file names.

#include "platform/desktop/ApplicationLauncher.h"
#include "platform/desktop/ApplicationRegistry.h"
#include "platform/desktop/DesktopEntry.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

using namespace platform::desktop;
using quorvel::testing::TemporaryDirectory;

namespace {

using Arguments = std::vector<std::string>;

// The values are pasted in as they are, so exec must already carry the escapes that belong in the
// file. The extra text comes last in the group and has to bring its own line ends.
std::string entryText(const std::string& name, const std::string& exec, const std::string& mimeTypes,
                      const std::string& extra = {}) {
    return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + exec + "\nMimeType=" + mimeTypes + "\n" +
           extra;
}

// Keeps the order of the entries, because the registry tests check the ranking as well as the
// members.
std::vector<std::string> ids(const std::vector<DesktopEntry>& entries) {
    std::vector<std::string> result;
    for (const auto& entry : entries) result.push_back(entry.id);
    return result;
}

// Looks up to 1,000 times with 10 ms between, about ten seconds in all. Giving up with false lets
// the calling test fail instead of hanging.
bool waitForFile(const std::filesystem::path& file) {
    // The helper renames its finished output into place, so presence means complete.
    for (int i = 0; i < 1000; ++i) {
        if (std::filesystem::exists(file)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

}  // namespace

// splitExecLine() only splits and removes quotes: field codes such as %F stay as they are until
// commandLinesForFiles() replaces them. Broken quoting gives no value at all rather than the
// arguments read so far.
TEST(DesktopEntryExec, SplitsByTheQuotingRules) {
    struct Case {
        std::string exec;
        std::optional<Arguments> expected;
    };
    // Inside double quotes a backslash protects a quote, a dollar sign, a backtick or another
    // backslash, and single quotes keep their text together unchanged. Quotes in the middle of a
    // word do not split it, so pre"fix"post is one argument. The last case ends in a single
    // backslash with nothing left to protect.
    const std::vector<Case> cases = {
        {"viewer %F", Arguments{"viewer", "%F"}},
        {"  viewer   --new  %u ", Arguments{"viewer", "--new", "%u"}},
        {R"("/opt/My App/run" "a \"quoted\" \$word \`x\` \\ end" %f)",
         Arguments{"/opt/My App/run", R"(a "quoted" $word `x` \ end)", "%f"}},
        {"sh -c 'echo $HOME; ls' x", Arguments{"sh", "-c", "echo $HOME; ls", "x"}},
        {R"(pre"fix"post)", Arguments{"prefixpost"}},
        {R"(viewer "unclosed %f)", std::nullopt},
        {"viewer 'unclosed %f", std::nullopt},
        {R"(viewer "ends in escape\)", std::nullopt},
        {"viewer trailing\\", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(splitExecLine(c.exec), c.expected) << c.exec;
}

TEST(DesktopEntryExec, EntriesThatCannotRunAreDropped) {
    struct Case {
        std::string text;
        bool valid;
    };
    // The entries marked Hidden, Missing and Present differ from the good one by a single extra
    // line, so that line decides the result. TryExec=sh is a bare program name and relies on a
    // shell being installed.
    const std::vector<Case> cases = {
        {entryText("Good", "good %F", "text/plain;"), true},
        {entryText("Unbalanced", "bad \"%F", "text/plain;"), false},
        {entryText("Hidden", "good %F", "text/plain;", "Hidden=true\n"), false},
        {entryText("Missing", "good %F", "text/plain;", "TryExec=/nonexistent/quorvel-test-program\n"), false},
        {entryText("Present", "good %F", "text/plain;", "TryExec=sh\n"), true},
        {"[Desktop Entry]\nType=Link\nName=Site\nURL=https://example.org\n", false},
        {"[Other Group]\nType=Application\nExec=x\n", false},
        {"[Desktop Entry]\nType=Application\nName=No exec\n", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DesktopEntry::parse(c.text, "/x/e.desktop", "e.desktop").has_value(), c.valid) << c.text;
    }
    // The general escapes come first, then the Exec quoting: "\\\\" in the file is one backslash.
    const auto entry = DesktopEntry::parse(
        "[Desktop Entry]\nType=Application\nName=Esc\\sape\nExec=run \"a\\\\\\\\b\" %F\n[Desktop Action x]\nExec=other\n",
        "/x/e.desktop", "e.desktop");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->name, "Esc ape");
    // Four backslashes stand in the text: the general escapes leave two and the Exec quoting
    // leaves one. The Exec line of the action group comes later and must not replace the one of
    // the main group.
    EXPECT_EQ(entry->execArguments, (Arguments{"run", "a\\b", "%F"}));
}

TEST(DesktopEntryExec, FieldCodesBecomeArguments) {
    // ASSERT macros work only in functions that return nothing, so the lambda notes a failed parse
    // with EXPECT and hands back an empty entry. The comparison then fails without reading an
    // empty optional.
    const auto entryWith = [](const std::string& exec, const std::string& icon = {}) {
        auto entry = DesktopEntry::parse(entryText("Viewer", exec, "", icon.empty() ? "" : "Icon=" + icon + "\n"),
                                         "/apps/viewer.desktop", "viewer.desktop");
        EXPECT_TRUE(entry) << exec;
        return entry.value_or(DesktopEntry{});
    };
    // A shell would split the first name at its space and act on the second one's semicolon and
    // $(x). Both must reach the command line unchanged.
    const Arguments files{"/d/a b.txt", "/d/c;$(x).txt"};
    struct Case {
        std::string exec;
        std::string icon;
        std::vector<Arguments> expected;
    };
    // %F and %U take all files in one command, while %f and %u give one command for each file,
    // even inside an argument such as --file=%u. %i becomes two arguments, or none without an
    // icon; %c is the name, %k the path of the entry, %% a percent sign, and %d disappears. An
    // Exec line with no file code gets the files at its end.
    const std::vector<Case> cases = {
        {"viewer %F", "", {{"viewer", "/d/a b.txt", "/d/c;$(x).txt"}}},
        {"viewer %U --end", "", {{"viewer", "/d/a b.txt", "/d/c;$(x).txt", "--end"}}},
        {"viewer %f", "", {{"viewer", "/d/a b.txt"}, {"viewer", "/d/c;$(x).txt"}}},
        {"viewer --file=%u", "", {{"viewer", "--file=/d/a b.txt"}, {"viewer", "--file=/d/c;$(x).txt"}}},
        {"viewer %i %c %k 100%% %d %F", "accessories", {{"viewer", "--icon", "accessories", "Viewer",
                                                          "/apps/viewer.desktop", "100%", "/d/a b.txt",
                                                          "/d/c;$(x).txt"}}},
        {"viewer %i %F", "", {{"viewer", "/d/a b.txt", "/d/c;$(x).txt"}}},
        {"viewer --new-window", "", {{"viewer", "--new-window", "/d/a b.txt", "/d/c;$(x).txt"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(commandLinesForFiles(entryWith(c.exec, c.icon), files), c.expected) << c.exec;
    // Starting without files still gives one command, and the field code leaves no empty argument
    // behind.
    EXPECT_EQ(commandLinesForFiles(entryWith("viewer %f"), {}), (std::vector<Arguments>{{"viewer"}}));
}

class DesktopRegistryTest : public ::testing::Test {
protected:
    // Must be declared before folders, whose initializer calls root.path(); members are
    // initialized in the order of their declaration.
    TemporaryDirectory root;
    // Configuration folders, data folders and desktop names, each with the strongest first: config
    // outranks etc-xdg, and home-data outranks usr-share.
    DesktopFolders folders{{root.path() / "config", root.path() / "etc-xdg"},
                           {root.path() / "home-data", root.path() / "usr-share"},
                           {"kde"}};

    // The ID of an entry comes from its path below "applications", with "-" in place of "/":
    // kde/markdown.desktop is known as kde-markdown.desktop.
    void entry(const std::string& folder, const std::string& relative, const std::string& text) {
        root.write(std::filesystem::path(folder) / "applications" / relative, text);
    }
};

TEST_F(DesktopRegistryTest, AssociationsFollowTheListsCachesAndParents) {
    entry("usr-share", "editor.desktop", entryText("Editor", "editor %F", "text/plain;"));
    entry("usr-share", "viewer.desktop", entryText("Viewer", "viewer %U", "image/png;text/plain;"));
    entry("usr-share", "writer.desktop", entryText("Writer", "writer %f", ""));
    entry("usr-share", "gone.desktop", entryText("Gone", "gone %f", "text/plain;"));
    // The writer entry lists no MIME types itself, so this cache is the only thing that ties it to
    // text/plain.
    entry("usr-share", "mimeinfo.cache", "[MIME Cache]\ntext/plain=writer.desktop;\n");
    // The user's own entry of the same ID hides the system's.
    entry("home-data", "gone.desktop", entryText("Gone", "gone %f", "text/plain;", "Hidden=true\n"));
    entry("home-data", "kde/markdown.desktop", entryText("Markdown", "md %F", "text/markdown;"));
    root.write("config/mimeapps.list",
               "[Default Applications]\ntext/plain=uninstalled.desktop;viewer.desktop;\n"
               "[Added Associations]\nimage/png=editor.desktop;\n"
               "[Removed Associations]\ntext/plain=editor.desktop;\n");
    root.write("etc-xdg/mimeapps.list", "[Added Associations]\ntext/plain=editor.desktop;\n");

    ApplicationRegistry registry(folders);
    auto fallback = registry.defaultApplication("text/plain");
    ASSERT_TRUE(fallback);
    EXPECT_EQ(fallback->id, "viewer.desktop");  // the first default that is installed
    // Removed in the user's list: not among the text applications, even though a lower list adds it.
    EXPECT_EQ(ids(registry.applicationsFor("text/plain")), (Arguments{"viewer.desktop", "writer.desktop"}));
    // The editor does not name image/png itself. It comes in through the user's added
    // associations, and these rank before the viewer's own MimeType line.
    EXPECT_EQ(ids(registry.applicationsFor("image/png")), (Arguments{"editor.desktop", "viewer.desktop"}));
    // A type with an application of its own, then those of its parent text/plain.
    const auto markdown = ids(registry.applicationsFor("text/markdown"));
    // The application for markdown itself, then at least the viewer and the writer from
    // text/plain. Checking the size first keeps the index below within the vector.
    ASSERT_GE(markdown.size(), 3u);
    EXPECT_EQ(markdown[0], "kde-markdown.desktop");
    EXPECT_EQ(registry.defaultApplication("text/markdown")->id, "kde-markdown.desktop");
    EXPECT_NE(std::find(markdown.begin(), markdown.end(), "writer.desktop"), markdown.end());
    EXPECT_FALSE(registry.defaultApplication("application/x-quorvel-nothing"));
    // The hidden user entry removes the ID altogether; the lookup must not fall back to the
    // system's visible one.
    EXPECT_FALSE(registry.entry("gone.desktop"));

    // The desktop's own list comes before the general one.
    const int loads = registry.loadCount();
    EXPECT_EQ(registry.defaultApplication("text/plain")->id, "viewer.desktop");
    EXPECT_EQ(registry.loadCount(), loads) << "nothing changed, nothing is read again";
    root.write("config/kde-mimeapps.list", "[Default Applications]\ntext/plain=writer.desktop;\n");
    EXPECT_EQ(registry.defaultApplication("text/plain")->id, "writer.desktop");
    // Nobody tells the registry about the new list. The next query has to notice it and read
    // everything again exactly once.
    EXPECT_EQ(registry.loadCount(), loads + 1);
    // An entry edited in place is seen too.
    entry("usr-share", "writer.desktop", entryText("Writer Two", "writer %f", ""));
    // The new desktop list already made the writer the default, so its ID would look the same with
    // old data; only the name proves that the entry was read again.
    EXPECT_EQ(registry.defaultApplication("text/plain")->name, "Writer Two");
}

TEST_F(DesktopRegistryTest, EnvironmentGivesTheFoldersInOrder) {
    setenv("XDG_DATA_DIRS", "/one:/two", 1);
    setenv("XDG_CURRENT_DESKTOP", "ubuntu:GNOME", 1);
    const auto fromEnvironment = DesktopFolders::fromEnvironment();
    // Both variables are removed before the first check that can end the test, so a failure does
    // not leave them set for later tests.
    unsetenv("XDG_DATA_DIRS");
    unsetenv("XDG_CURRENT_DESKTOP");
    // The user's data folder comes first and the two from XDG_DATA_DIRS follow in their order,
    // which makes three.
    ASSERT_EQ(fromEnvironment.dataFolders.size(), 3u);
    // Needs XDG_DATA_HOME to be set in the process that runs the tests, since getenv() gives a
    // null pointer otherwise.
    EXPECT_EQ(fromEnvironment.dataFolders[0], std::getenv("XDG_DATA_HOME"));
    EXPECT_EQ(fromEnvironment.dataFolders[2], "/two");
    // Desktop names are split at the colon and lowered to small letters, which fits list names
    // such as kde-mimeapps.list.
    EXPECT_EQ(fromEnvironment.currentDesktops, (Arguments{"ubuntu", "gnome"}));
    // Both variables are unset by now, so this checks the built-in default.
    EXPECT_EQ(DesktopFolders::fromEnvironment().dataFolders.back(), "/usr/share");
}

TEST(DesktopLaunch, AwkwardFileNamesArriveAsOneArgumentEach) {
    TemporaryDirectory folder;
    const auto helper = quorvel::testing::writeArgumentRecorder(folder, "record-arguments");
    // The name holds what a shell would act on: a separator, a command substitution, backticks,
    // both kinds of quotes, a pipe and a redirection. If a shell ever saw it, a file called pwned
    // would appear.
    const auto awkward = folder.write("files/a;b $(touch pwned) `x` 'q' \"d\" & | > c.txt", "x");
    const auto plain = folder.write("files/plain.txt", "y");
    const auto output = folder.path() / "arguments";
    // The helper gets the output path as its first argument and the files after it. Both paths are
    // quoted, so a space in the temporary folder's path does not split them.
    const std::string exec = "\"" + helper.string() + "\" \"" + output.string() + "\" %F";
    auto entry = DesktopEntry::parse(entryText("Recorder", exec, "text/plain;"), folder.path() / "r.desktop",
                                     "r.desktop");
    ASSERT_TRUE(entry);

    // The result is an optional error text, so no value means the program was started. It says
    // nothing about the program having finished, hence the wait for its output.
    EXPECT_FALSE(launchApplication(*entry, {awkward.string(), plain.string()}));
    ASSERT_TRUE(waitForFile(output));
    EXPECT_EQ(quorvel::testing::recordedArguments(output), (Arguments{awkward.string(), plain.string()}));
    // A relative path checks the working directory of the test; the next line checks the folder of
    // the files, in case the program was started there.
    EXPECT_FALSE(std::filesystem::exists("pwned"));
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "files" / "pwned"));

    auto missing = DesktopEntry::parse(entryText("Missing", "/nonexistent/quorvel-viewer %F", ""), "/m.desktop",
                                       "m.desktop");
    // The entry has no TryExec line, so parse() accepts it although its program does not exist.
    // The failure shows only at launch.
    ASSERT_TRUE(missing);
    const auto failure = launchApplication(*missing, {plain.string()});
    ASSERT_TRUE(failure);
    // The message must name the program, so that a user can tell what could not be started.
    EXPECT_NE(failure->find("/nonexistent/quorvel-viewer"), std::string::npos);
}
