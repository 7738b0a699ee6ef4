/*
 * Checks that runsWhenOpened accepts files with an execute bit and .desktop entries, and refuses
 * plain files, folders and missing paths, using real files in a temporary folder.
 */
#include "Corvix/core/RunsWhenOpened.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

TEST(RunsWhenOpenedTest, ProgramsScriptsAndDesktopEntriesRunOtherFilesDoNot) {
    quorvel::testing::TemporaryDirectory folder;
    const auto executable = folder.write("tool.sh", "#!/bin/sh\n");
    fs::permissions(executable, fs::perms::owner_exec, fs::perm_options::add);
    // Only the group's execute bit is added, so a check of the owner's bit alone would miss this
    // file.
    const auto groupExecutable = folder.write("group-only", "x");
    fs::permissions(groupExecutable, fs::perms::group_exec, fs::perm_options::add);
    const struct {
        fs::path path;
        bool runs;
    } cases[] = {
        {executable, true},
        {groupExecutable, true},
        {folder.write("launcher.desktop", "[Desktop Entry]\n"), true},
        {folder.write("notes.txt", "text"), false},
        {folder.write("desktop", "a name, not an extension"), false},
        {folder.makeFolder("folder"), false},
        {folder.path() / "missing", false},
    };
    // The path is printed on failure because the loop shares one expectation.
    for (const auto& test : cases) EXPECT_EQ(corvix::runsWhenOpened(test.path), test.runs) << test.path;
}
