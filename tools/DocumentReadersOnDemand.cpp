// quorvel-find's PDF and audio readers: they load the document-readers module
// beside the program on first use and call into it. poppler and TagLib bring
// in some forty libraries, which cost a search that never meets such a file
// more than the search itself. These definitions take the place of the
// metadata library's own in this program only.

#include "tools/DocumentReadersModule.h"

#include <dlfcn.h>

#include <filesystem>
#include <iostream>
#include <mutex>
#include <system_error>

namespace quorvel::tools {
namespace {

// The module's readers, or null when it cannot be loaded (said once on standard error).
const DocumentReaderFunctions* loadedReaders() {
    static const DocumentReaderFunctions* readers = nullptr;
    static std::once_flag once;
    std::call_once(once, [] {
        std::error_code error;
        const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
        const std::string modulePath = (self.parent_path() / "libquorvel-document-readers.so").string();
        // Never closed: the readers stay in use until the process ends.
        void* module = error ? nullptr : ::dlopen(modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module) {
            if (auto* entry = reinterpret_cast<decltype(&quorvelDocumentReaders)>(
                    ::dlsym(module, kDocumentReadersEntryName)))
                readers = entry();
        }
        if (!readers) {
            // The loader's own reason names the module.
            const char* loaderReason = error ? nullptr : ::dlerror();
            const std::string reason = loaderReason ? std::string(loaderReason)
                                                    : modulePath + ": " + (error ? error.message() : "no entry point");
            std::cerr << "quorvel-find: PDF and audio attributes cannot be read: " << reason << "\n";
        }
    });
    return readers;
}

}  // namespace
}  // namespace quorvel::tools

namespace platform {

void readPdfAttributes(const std::string& path, MetadataAttributeValues& out) {
    if (const auto* readers = quorvel::tools::loadedReaders()) readers->readPdfAttributes(path, out);
}

std::optional<std::string> readPdfText(const std::string& path, std::size_t limit) {
    if (const auto* readers = quorvel::tools::loadedReaders()) return readers->readPdfText(path, limit);
    return std::nullopt;
}

void readAudioAttributes(const std::string& path, MetadataAttributeValues& out) {
    if (const auto* readers = quorvel::tools::loadedReaders()) readers->readAudioAttributes(path, out);
}

}  // namespace platform
