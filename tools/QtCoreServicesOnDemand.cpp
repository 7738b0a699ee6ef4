// The calls into QtCore of quorvel-find and of the text-extraction service:
// they load the QtCore module beside the program on first use and call into
// it. Most searches (an indexed content search, a name search) never type a
// file by its content, run a script or translate a text, and the service is
// handed the type of most documents it reads; QtCore's start costs either
// program more than a millisecond. These definitions take the place of the
// engine's own in these two programs only.
// Without the module each call says so once on standard error and answers as
// where the database, the folder or the program is not there.

#include "Corvix/core/Error.h"
#include "tools/ModuleBeside.h"
#include "tools/QtCoreServicesModule.h"

#include <cerrno>

namespace quorvel::tools {
namespace {

// The module's functions, or null when it cannot be loaded.
const QtCoreServiceFunctions* loadedServices() {
    return moduleFunctions<QtCoreServiceFunctions>("libquorvel-qt-core-services.so", kQtCoreServicesEntryName,
                                                   "file types, scripts and translations");
}

}  // namespace
}  // namespace quorvel::tools

namespace platform {

std::vector<std::string> mimeGlobFiles() {
    if (const auto* services = quorvel::tools::loadedServices()) return services->mimeGlobFiles();
    return {};
}

std::vector<std::string> mimeGlobPatterns() {
    if (const auto* services = quorvel::tools::loadedServices()) return services->mimeGlobPatterns();
    return {};
}

MimeFacts mimeFactsOfTypeNamed(const std::string& typeName) {
    if (const auto* services = quorvel::tools::loadedServices()) return services->mimeFactsOfTypeNamed(typeName);
    return {};
}

MimeFacts mimeFactsOfFileName(const std::string& fileName) {
    if (const auto* services = quorvel::tools::loadedServices()) return services->mimeFactsOfFileName(fileName);
    return {};
}

}  // namespace platform

namespace corvix {

std::optional<TypeIdentifier> sniffedTypeIdentifier(const std::string& name, int descriptor) {
    if (const auto* services = quorvel::tools::loadedServices()) return services->sniffedTypeIdentifier(name, descriptor);
    return std::nullopt;
}

std::optional<TypeIdentifier> typeIdentifierNamed(const std::string& typeName) {
    if (const auto* services = quorvel::tools::loadedServices()) return services->typeIdentifierNamed(typeName);
    return std::nullopt;
}

std::optional<UTIMimeFacts> utiMimeFactsForExtension(const std::string& extension) {
    if (const auto* services = quorvel::tools::loadedServices()) return services->utiMimeFactsForExtension(extension);
    return std::nullopt;
}

std::optional<UTIMimeFacts> utiMimeFactsForPath(const std::string& path) {
    if (const auto* services = quorvel::tools::loadedServices()) return services->utiMimeFactsForPath(path);
    return std::nullopt;
}

std::string utiLowerCased(std::string_view text) {
    if (const auto* services = quorvel::tools::loadedServices()) return services->utiLowerCased(text);
    std::string lowered(text);
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lowered;
}

ScriptRunResult runScriptProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                 const std::filesystem::path& workingFolder,
                                 std::optional<std::chrono::milliseconds> timeLimit,
                                 const std::function<void(std::string_view bytes, bool standardError)>& watcher) {
    if (const auto* services = quorvel::tools::loadedServices()) {
        return services->runScriptProgram(program, arguments, workingFolder, timeLimit, watcher);
    }
    ScriptRunResult result;
    result.error = program.filename().string() + " could not be started: this program's module for scripts is missing";
    result.errorDomain = Error::kPOSIXDomain;
    result.errorCode = ENOENT;
    return result;
}

std::string operatingSystemDescription() {
    if (const auto* services = quorvel::tools::loadedServices()) return services->operatingSystemDescription();
    return "Linux";
}

std::string translatedText(const char* context, const char* key, const char* comment) {
    if (const auto* services = quorvel::tools::loadedServices()) return services->translatedText(context, key, comment);
    return key;
}

std::string userDownloadsFolder() {
    if (const auto* services = quorvel::tools::loadedServices()) return services->userDownloadsFolder();
    return {};
}

std::string userDesktopFolder() {
    if (const auto* services = quorvel::tools::loadedServices()) return services->userDesktopFolder();
    return {};
}

}  // namespace corvix
