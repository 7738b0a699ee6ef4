#include "platform/metadata/PdfDocuments.h"

#include <poppler-global.h>

#include <mutex>

namespace platform {
namespace {

// The smallest document poppler opens (a catalogue without pages); it lives as
// long as the process, and with it poppler's global tables.
constexpr char kEmptyDocument[] =
    "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n2 0 obj<</Type/Pages/Kids[]/Count 0>>endobj\n"
    "trailer<</Root 1 0 R>>\n%%EOF\n";

void preparePoppler() {
    static std::once_flag once;
    std::call_once(once, [] {
        poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr);
        // Never released: a reader may still be inside poppler while the process exits.
        static const poppler::document* const kept =
            poppler::document::load_from_raw_data(kEmptyDocument, static_cast<int>(sizeof kEmptyDocument - 1));
        (void)kept;
    });
}

}  // namespace

std::unique_ptr<poppler::document> loadPdfDocument(const std::string& path) {
    preparePoppler();
    return std::unique_ptr<poppler::document>(poppler::document::load_from_file(path));
}

}  // namespace platform
