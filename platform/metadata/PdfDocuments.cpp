#include "platform/metadata/PdfDocuments.h"

#include "platform/foundation/FileDescriptor.h"

#include <fcntl.h>
#include <poppler-global.h>
#include <poppler-page.h>
#include <sys/stat.h>

#include <memory>
#include <mutex>
#include <optional>

namespace platform {
namespace {

// The smallest document poppler opens with a page (blank, with no contents);
// it lives as long as the process, and with it poppler's global tables.
constexpr char kBlankDocument[] =
    "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
    "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 1 1]>>endobj\ntrailer<</Root 1 0 R>>\n%%EOF\n";

void preparePoppler() {
    static std::once_flag once;
    std::call_once(once, [] {
        poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr);
        // Never released: a reader may still be inside poppler while the process exits.
        static const poppler::document* const kept =
            poppler::document::load_from_raw_data(kBlankDocument, static_cast<int>(sizeof kBlankDocument - 1));
        // Poppler makes the colour profiles that every page's drawing state
        // shares when the first state is made, unguarded: two readers drawing
        // their first pages at once both replace them, and the process can
        // end in the crossing. One page read here makes them before any other
        // reader draws.
        if (kept) {
            if (const std::unique_ptr<poppler::page> page{kept->create_page(0)}) (void)page->text();
        }
    });
}

// Documents up to this size are read whole into memory before poppler parses
// them; larger ones it reads from the file as it needs them.
constexpr off_t kWholeReadBytes = 8 * 1024 * 1024;

// The whole of a regular file of at most kWholeReadBytes; none for anything
// else (poppler then opens it itself and reports what it makes of it).
std::optional<poppler::byte_array> smallFileContents(const std::string& path) {
    // Not held up by a FIFO: poppler is left to open what is not a regular file.
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat status {};
    if (!file.isOpen() || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
        status.st_size > kWholeReadBytes)
        return std::nullopt;
    // One byte more than the size, so that a file that grew meanwhile is seen
    // as larger than its size and left to poppler.
    poppler::byte_array contents(static_cast<std::size_t>(status.st_size) + 1);
    const auto filled = readFully(file.get(), contents.data(), contents.size());
    if (!filled || *filled > static_cast<std::size_t>(status.st_size)) return std::nullopt;
    contents.resize(*filled);
    return contents;
}

}  // namespace

std::unique_ptr<poppler::document> loadPdfDocument(const std::string& path, PdfUse use) {
    preparePoppler();
    if (use == PdfUse::text) {
        if (auto contents = smallFileContents(path))
            return std::unique_ptr<poppler::document>(poppler::document::load_from_data(&*contents));
    }
    return std::unique_ptr<poppler::document>(poppler::document::load_from_file(path));
}

}  // namespace platform
