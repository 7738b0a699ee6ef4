// quorvel-find's PDF and audio readers: they load the document-readers module
// beside the program on first use and call into it. poppler and TagLib bring
// in some forty libraries, which cost a search that never meets such a file
// more than the search itself. These definitions take the place of the
// metadata library's own in this program only.

#include "tools/DocumentReadersModule.h"
#include "tools/ModuleBeside.h"

#include <mutex>

namespace quorvel::tools {
namespace {

// The module's readers, or null when it cannot be loaded (said once on standard error).
const DocumentReaderFunctions* loadedReaders() {
    static const DocumentReaderFunctions* readers = nullptr;
    static std::once_flag once;
    std::call_once(once, [] {
        if (auto* entry = reinterpret_cast<decltype(&quorvelDocumentReaders)>(loadModuleEntry(
                "libquorvel-document-readers.so", kDocumentReadersEntryName, "PDF and audio attributes")))
            readers = entry();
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
