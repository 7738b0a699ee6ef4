#pragma once
// Where the text-extraction service program is, for the program that starts
// it. Both programs of an installation and of a build folder find it from
// their own real location, so the result does not depend on the working
// folder, a symbolic link to the program or the PATH:
//   1. the file named by QUORVEL_WORDSIFT_PATH, when that is set (tests, or a
//      service kept elsewhere), taken as it stands, without a fallback;
//   2. "wordsift" beside the program;
//   3. the installation's service folder from the program's folder
//      (bin/../libexec/quorvel/wordsift in the usual layout);
//   4. for a program that runs from the build folder it was built in (its
//      real path lies below the folder whose path the build wrote into it),
//      Wordsift/wordsift in that folder.
// Candidates 2 to 4 count only when they are executable files. A copy of the
// program anywhere else never looks in a build folder, so a folder planted
// above an installation cannot lend it a service or a module.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace corvix {

struct WordsiftLocation {
    static constexpr const char* kOverrideVariable = "QUORVEL_WORDSIFT_PATH";

    std::optional<std::string> executable;  // an absolute path; none when nothing was found
    std::vector<std::string> searched;      // every place looked at, in order

    // For the running program (/proc/self/exe) and the environment. Any thread.
    static WordsiftLocation forThisProgram();
    // For a program whose real path is `program`, with the override variable's
    // value (none or empty: not set), built in the build folder `buildFolder`
    // (as buildFolderAsWritten gives it; none: unknown).
    static WordsiftLocation forProgram(const std::filesystem::path& program, const std::optional<std::string>& override,
                                       const std::optional<std::filesystem::path>& buildFolder);
    // The build folder this program was built in, its real path when it was
    // built. Any thread.
    static std::optional<std::filesystem::path> builtInFolder();
    // A build folder's path as the build wrote it (`written`), to compare with
    // a program's real path: taken as it stands, a link found at it now is not
    // followed. None when not an absolute path.
    static std::optional<std::filesystem::path> buildFolderAsWritten(const std::filesystem::path& written);

    // A file the service keeps beside it (its modules), for the running program:
    // the first of candidates 2 to 4 above that holds it, with the file's name
    // in place of the program's; none when none does. Any thread.
    static std::optional<std::string> besideService(const std::string& fileName);

    // Says that the program was not found, where it was looked for, and how to
    // name it: "\"wordsift\" was not found (looked for A, B and C); ...".
    std::string notFoundDescription() const;
};

}  // namespace corvix
