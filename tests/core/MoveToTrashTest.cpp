/*
 * Moves a file to a trash whose data folder does not exist yet, then tries a missing path.
 * XDG_DATA_HOME points to that folder during the test, so the moved file can be looked for there.
 * Success returns nullopt, failure a text with the reason.
 */
#include "Corvix/core/MoveToTrash.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

// The home trash is made when the data folder does not exist yet, instead of
// the item going into the working directory.
TEST(MoveToTrashTest, ItemsGoToTheHomeTrashEvenBeforeTheDataFolderExists) {
    quorvel::testing::TemporaryDirectory folder;
    // Copied into a string, because setenv may invalidate the pointer that getenv returned.
    const std::string previous = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
    // Two levels are missing, so the parent has to be created too.
    const fs::path dataHome = fs::path(std::getenv("HOME")) / "trash-test-data" / "not-made-yet";
    setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
    const auto item = folder.write("report.txt", "r");
    const auto workingDirectory = fs::current_path();

    EXPECT_EQ(corvix::moveItemToTrash(item), std::nullopt);
    EXPECT_FALSE(fs::exists(item));
    EXPECT_TRUE(fs::exists(dataHome / "Trash/files/report.txt"));
    EXPECT_TRUE(fs::exists(dataHome / "Trash/info/report.txt.trashinfo"));
    EXPECT_FALSE(fs::exists(workingDirectory / "files/report.txt"));

    const auto reason = corvix::moveItemToTrash(folder.path() / "missing");
    EXPECT_TRUE(reason && !reason->empty());

    setenv("XDG_DATA_HOME", previous.c_str(), 1);
    fs::remove_all(dataHome.parent_path());
}
