/*
 * Checks the text of an autostart entry, then the entry's life on disk. The first test compares
 * quoted arguments and the built text with exact strings and touches no files. The second points
 * XDG_CONFIG_HOME at a temporary folder, so that registering, reading back and removing work on a
 * file the test owns, and puts the variable back at its end.
 */
#include "platform/foundation/LoginItem.h"

#include "platform/foundation/AtomicFile.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

using platform::LoginItem;

TEST(LoginItem, TheEntryQuotesItsCommandAsDesktopsReadIt) {
    // A plain path stays bare; a space, a special character or an empty argument brings quotes.
    // Inside them a double quote, dollar, backtick or backslash gains a backslash, while a percent
    // sign is doubled because a single one starts a field code in Exec.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/usr/bin/quorvel-helper", "/usr/bin/quorvel-helper"},
        {"/opt/My Apps/helper", "\"/opt/My Apps/helper\""},
        {"/a\"b$c`d\\e", "\"/a\\\"b\\$c\\`d\\\\e\""},
        {"100%", "\"100%%\""},
        {"", "\"\""},
    };
    for (const auto& [argument, quoted] : cases) EXPECT_EQ(LoginItem::quotedExecArgument(argument), quoted) << argument;

    const LoginItem item("com.example.Helper", "Example Helper", {"/opt/My Apps/helper", "--quiet"});
    const auto text = item.entryText();
    // The Exec value escapes its backslashes once more.
    EXPECT_NE(text.find("\nExec=\"/opt/My Apps/helper\" --quiet\n"), std::string::npos) << text;
    // TryExec names a file, not a command line, so the path has no quotes here despite its space.
    EXPECT_NE(text.find("\nTryExec=/opt/My Apps/helper\n"), std::string::npos) << text;
    EXPECT_TRUE(text.starts_with("[Desktop Entry]\nType=Application\nName=Example Helper\n")) << text;
    // One backslash in the path becomes two by argument quoting and four by the escaping of the
    // value.
    EXPECT_NE(LoginItem("x", "x", {"/a\\b"}).entryText().find("Exec=\"/a\\\\\\\\b\"\n"), std::string::npos);
}

TEST(LoginItem, RegisteringWritesAndRemovesTheAutostartEntry) {
    quorvel::testing::TemporaryDirectory config;
    const std::string previous = std::getenv("XDG_CONFIG_HOME");
    setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    const LoginItem item("com.example.Helper", "Example Helper", {"/usr/bin/helper"});
    EXPECT_EQ(item.entryPath(), config.path() / "autostart/com.example.Helper.desktop");
    EXPECT_FALSE(item.isRegistered());
    // The result is a failure reason, empty on success, so EXPECT_FALSE asks for success here and
    // below.
    EXPECT_FALSE(item.unregisterItem()) << "nothing to remove is no failure";
    EXPECT_FALSE(item.registerItem());
    EXPECT_TRUE(item.isRegistered());
    std::string stored;
    ASSERT_TRUE(platform::readWholeFile(item.entryPath(), stored));
    EXPECT_EQ(stored, item.entryText());
    EXPECT_FALSE(item.unregisterItem());
    EXPECT_FALSE(item.isRegistered());

    // A file where the folder should be: a failure with a reason.
    std::filesystem::remove_all(config.path() / "autostart");
    config.write("autostart", "in the way");
    const auto failure = item.registerItem();
    ASSERT_TRUE(failure);
    EXPECT_NE(failure->find("autostart"), std::string::npos) << *failure;
    setenv("XDG_CONFIG_HOME", previous.c_str(), 1);
}
