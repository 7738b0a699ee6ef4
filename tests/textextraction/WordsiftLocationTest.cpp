// Where a program finds the text-extraction service: in a build folder, in an
// installation, beside itself, or where the override names it.

#include "Corvix/textextraction/WordsiftLocation.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace corvix {
namespace {

namespace fs = std::filesystem;
using quorvel::testing::TemporaryDirectory;

struct Layout {
    const char* name;
    std::vector<std::string> executables;  // made with mode 0755
    std::vector<std::string> plainFiles;   // made with mode 0644
    std::string program;                   // the program's path in the layout
    std::optional<std::string> override;   // relative to the layout's folder
    std::optional<std::string> expected;   // relative to the layout's folder; none: not found
    // The build folder the program was built in, relative to the layout's
    // folder; none: a program built in a folder that is gone.
    std::optional<std::string> builtIn = ".";
};

TEST(WordsiftLocation, FoundFromTheProgramsRealLocationInEveryLayout) {
    const std::vector<Layout> layouts = {
        {"the build folder's command-line driver", {"Wordsift/wordsift"}, {"CMakeCache.txt"}, "tools/quorvel-find",
         std::nullopt, "Wordsift/wordsift"},
        {"the build folder's application, two folders down", {"Wordsift/wordsift"}, {"CMakeCache.txt"},
         "Corvix/app/quorvel", std::nullopt, "Wordsift/wordsift"},
        {"an installation", {"libexec/quorvel/wordsift"}, {}, "bin/quorvel", std::nullopt, "libexec/quorvel/wordsift"},
        {"beside the program first", {"tests/tools/wordsift", "Wordsift/wordsift"}, {"CMakeCache.txt"},
         "tests/tools/test_tools", std::nullopt, "tests/tools/wordsift"},
        {"a file that cannot be run does not count", {"Wordsift/wordsift"}, {"CMakeCache.txt", "tools/wordsift"},
         "tools/quorvel-find", std::nullopt, "Wordsift/wordsift"},
        {"the override wins, even over a service beside the program", {"bin/wordsift", "elsewhere/service"}, {},
         "bin/quorvel", "elsewhere/service", "elsewhere/service"},
        {"an override naming nothing is taken as it stands", {"bin/wordsift"}, {}, "bin/quorvel", "missing/wordsift",
         "missing/wordsift"},
        {"a build folder without the service", {}, {"CMakeCache.txt"}, "tools/quorvel-find", std::nullopt,
         std::nullopt},
        // A copy of the program elsewhere (an installation whose service is
        // missing) never takes a service from a build folder that lies above it,
        // nor from the one it was built in.
        {"an installation below a build folder that is not its own", {"Wordsift/wordsift"}, {"CMakeCache.txt"},
         "prefix/bin/quorvel", std::nullopt, std::nullopt, "elsewhere/build"},
        {"an installation beside the build folder it was built in", {"build/Wordsift/wordsift"},
         {"build/CMakeCache.txt"}, "prefix/bin/quorvel", std::nullopt, std::nullopt, "build"},
        {"a program whose build folder is gone", {"Wordsift/wordsift"}, {"CMakeCache.txt"}, "tools/quorvel-find",
         std::nullopt, std::nullopt, std::nullopt},
        // The folder's name is compared as a whole: "build" is not "build-old".
        {"a program beside its build folder, in one named alike", {"build/Wordsift/wordsift"}, {},
         "build-old/tools/quorvel-find", std::nullopt, std::nullopt, "build"},
    };
    for (const auto& layout : layouts) {
        const TemporaryDirectory folder;
        const fs::path root = fs::canonical(folder.path());
        for (const auto& file : layout.executables) {
            fs::permissions(folder.write(file, "#!/bin/sh\n"), fs::perms(0755));
        }
        for (const auto& file : layout.plainFiles) fs::permissions(folder.write(file, "x"), fs::perms(0644));
        fs::create_directories((root / layout.program).parent_path());

        std::optional<std::string> override;
        if (layout.override) override = (root / *layout.override).string();
        std::optional<fs::path> builtIn;
        if (layout.builtIn) builtIn = (root / *layout.builtIn).lexically_normal();
        const auto found = WordsiftLocation::forProgram(root / layout.program, override, builtIn);
        if (layout.expected) {
            EXPECT_EQ(found.executable, (root / *layout.expected).string()) << layout.name;
        } else {
            EXPECT_FALSE(found.executable) << layout.name << ": " << found.executable.value_or("");
        }
        EXPECT_FALSE(found.searched.empty()) << layout.name;
    }
}

// Once a build folder is gone, anyone who may write where it lay (/tmp) can
// put a link at its path to a folder above an installation, with a service of
// their own beside the link: the program does not follow it.
TEST(WordsiftLocation, ALinkPutWhereTheBuildFolderWasLendsNoService) {
    const TemporaryDirectory folder;
    const fs::path root = fs::canonical(folder.path());
    fs::permissions(folder.write("Wordsift/wordsift", "#!/bin/sh\n"), fs::perms(0755));
    fs::create_directories(root / "prefix/bin");
    fs::create_directory_symlink(root, root / "build");
    for (const char* written : {"build", "build/", "prefix/../build"}) {
        const auto builtIn = WordsiftLocation::buildFolderAsWritten(root / written);
        ASSERT_TRUE(builtIn.has_value()) << written;
        const auto found = WordsiftLocation::forProgram(root / "prefix/bin/quorvel", std::nullopt, builtIn);
        EXPECT_FALSE(found.executable) << written << ": " << found.executable.value_or("");
    }
    EXPECT_FALSE(WordsiftLocation::buildFolderAsWritten("build"));
    EXPECT_FALSE(WordsiftLocation::buildFolderAsWritten(""));
}

// The service's modules are found where the service is: this test program lies
// in the build folder it was built in, whose service folder holds the
// recognition module.
TEST(WordsiftLocation, TheServicesModulesAreFoundWhereTheServiceIs) {
    const auto builtIn = WordsiftLocation::builtInFolder();
    ASSERT_TRUE(builtIn.has_value());
    EXPECT_TRUE(fs::exists(*builtIn / "CMakeCache.txt")) << *builtIn;
    const auto module = WordsiftLocation::besideService("libquorvel-recognition.so");
    ASSERT_TRUE(module.has_value());
    EXPECT_TRUE(fs::is_regular_file(*module)) << *module;
    EXPECT_EQ(fs::path(*module).parent_path().filename(), "Wordsift");
    EXPECT_FALSE(WordsiftLocation::besideService("libquorvel-no-such-module.so").has_value());
}

TEST(WordsiftLocation, NotFoundSaysWhereItLookedAndHowToNameIt) {
    const TemporaryDirectory folder;
    const fs::path root = fs::canonical(folder.path());
    folder.write("CMakeCache.txt", "x");
    const auto found = WordsiftLocation::forProgram(root / "tools" / "quorvel-find", std::nullopt, root);
    ASSERT_FALSE(found.executable);
    const std::vector<std::string> expected = {(root / "tools" / "wordsift").string(),
                                               (root / "libexec" / "quorvel" / "wordsift").string(),
                                               (root / "Wordsift" / "wordsift").string()};
    EXPECT_EQ(found.searched, expected);
    const std::string text = found.notFoundDescription();
    for (const auto& place : expected) EXPECT_NE(text.find(place), std::string::npos) << text;
    EXPECT_NE(text.find(WordsiftLocation::kOverrideVariable), std::string::npos) << text;

    // A program of unknown location can only be told by the override.
    EXPECT_FALSE(WordsiftLocation::forProgram({}, std::nullopt, root).executable);
    EXPECT_FALSE(WordsiftLocation::forProgram({}, std::string(), root).executable);
    EXPECT_EQ(WordsiftLocation::forProgram({}, std::string("/opt/wordsift"), root).executable, "/opt/wordsift");
}

}  // namespace
}  // namespace corvix
