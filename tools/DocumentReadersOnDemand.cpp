// quorvel-find's PDF and audio readers: they load the document-readers module
// beside the program on first use and call into it. poppler and TagLib bring
// in some forty libraries, which cost a search that never meets such a file
// more than the search itself. These definitions take the place of the
// metadata library's own in this program only.

#include "tools/DocumentReadersModule.h"
#include "tools/ModuleBeside.h"

namespace quorvel::tools {
namespace {

// The module's readers, or null when it cannot be loaded.
const DocumentReaderFunctions* loadedReaders() {
    return moduleFunctions<DocumentReaderFunctions>("libquorvel-document-readers.so", kDocumentReadersEntryName,
                                                    "PDF and audio attributes");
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
