#include "Corvix/textextraction/WordsiftLocation.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#ifndef QUORVEL_SERVICE_FOLDER_FROM_BIN
#define QUORVEL_SERVICE_FOLDER_FROM_BIN "../libexec/quorvel"
#endif
// The top of the build folder, written in by the build; empty when unknown.
#ifndef QUORVEL_BUILD_FOLDER
#define QUORVEL_BUILD_FOLDER ""
#endif

namespace corvix {
namespace {

constexpr const char* kProgramName = "wordsift";
// Where the build puts the service, from the top of the build folder.
constexpr const char* kBuildTreeServiceFolder = "Wordsift";

bool isExecutableFile(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

bool pathExists(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

// Whether `path` is `folder` or lies below it, both real paths.
bool liesIn(const std::filesystem::path& path, const std::filesystem::path& folder) {
    auto inPath = path.begin();
    for (auto part = folder.begin(); part != folder.end(); ++part, ++inPath) {
        if (part->empty()) continue;  // a closing slash
        if (inPath == path.end() || *inPath != *part) return false;
    }
    return true;
}

// The folders that may hold the service for `program`, in the order they are
// tried (candidates 2 to 4 of the header).
std::vector<std::filesystem::path> serviceFolders(const std::filesystem::path& program,
                                                  const std::optional<std::filesystem::path>& buildFolder) {
    const auto folder = program.parent_path();
    std::vector<std::filesystem::path> folders = {folder,
                                                  (folder / QUORVEL_SERVICE_FOLDER_FROM_BIN).lexically_normal()};
    if (buildFolder && liesIn(program, *buildFolder)) folders.push_back(*buildFolder / kBuildTreeServiceFolder);
    return folders;
}

std::filesystem::path thisProgram() {
    std::error_code error;
    std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    // Without /proc the program's folder is unknown: only the override can say.
    if (error) program.clear();
    return program;
}

}  // namespace

std::optional<std::filesystem::path> WordsiftLocation::builtInFolder() {
    return buildFolderAsWritten(QUORVEL_BUILD_FOLDER);
}

std::optional<std::filesystem::path> WordsiftLocation::buildFolderAsWritten(const std::filesystem::path& written) {
    if (written.empty() || !written.is_absolute()) return std::nullopt;
    // Never resolved now: once the build folder is gone, anyone who may write
    // its parent (/tmp) can put a link at its path, to a folder above an
    // installation where they may also write. The program's own real path
    // lies below the folder only while it is the real build folder.
    return written.lexically_normal();
}

std::optional<std::string> WordsiftLocation::besideService(const std::string& fileName) {
    const std::filesystem::path program = thisProgram();
    if (program.empty() || !program.is_absolute()) return std::nullopt;
    for (const auto& folder : serviceFolders(program, builtInFolder())) {
        if (pathExists(folder / fileName)) return (folder / fileName).string();
    }
    return std::nullopt;
}

WordsiftLocation WordsiftLocation::forThisProgram() {
    std::optional<std::string> override;
    if (const char* value = std::getenv(kOverrideVariable)) override = value;
    return forProgram(thisProgram(), override, builtInFolder());
}

WordsiftLocation WordsiftLocation::forProgram(const std::filesystem::path& program,
                                              const std::optional<std::string>& override,
                                              const std::optional<std::filesystem::path>& buildFolder) {
    WordsiftLocation location;
    if (override && !override->empty()) {
        // Named on purpose: a wrong name must fail, not quietly find another service.
        std::error_code error;
        const auto absolute = std::filesystem::absolute(*override, error);
        location.executable = (error ? std::filesystem::path(*override) : absolute).lexically_normal().string();
        location.searched.push_back(*location.executable);
        return location;
    }
    if (program.empty() || !program.is_absolute()) return location;
    for (const auto& serviceFolder : serviceFolders(program, buildFolder)) {
        const auto candidate = serviceFolder / kProgramName;
        location.searched.push_back(candidate.string());
        if (isExecutableFile(candidate)) {
            location.executable = candidate.string();
            break;
        }
    }
    return location;
}

std::string WordsiftLocation::notFoundDescription() const {
    std::string text = std::string("\"") + kProgramName + "\" was not found";
    if (!searched.empty()) {
        text += " (looked for ";
        for (std::size_t i = 0; i < searched.size(); ++i) {
            if (i > 0) text += i + 1 == searched.size() ? " and " : ", ";
            text += searched[i];
        }
        text += ")";
    }
    text += "; ";
    text += kOverrideVariable;
    text += " can name it";
    return text;
}

}  // namespace corvix
