#include "platform/metadata/PdfDocuments.h"

#include <poppler-global.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <optional>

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

// Documents up to this size are read whole into memory before poppler parses
// them; larger ones it reads from the file as it needs them.
constexpr off_t kWholeReadBytes = 8 * 1024 * 1024;

// The whole of a regular file of at most kWholeReadBytes; none for anything
// else (poppler then opens it itself and reports what it makes of it).
std::optional<poppler::byte_array> smallFileContents(const std::string& path) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return std::nullopt;
    std::optional<poppler::byte_array> contents;
    struct stat status {};
    if (::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) && status.st_size <= kWholeReadBytes) {
        // One byte more than the size, so that a file that grew meanwhile is
        // seen as larger than its size and left to poppler.
        poppler::byte_array buffer(static_cast<std::size_t>(status.st_size) + 1);
        std::size_t filled = 0;
        bool failed = false;
        while (filled < buffer.size()) {
            const ssize_t got = ::read(descriptor, buffer.data() + filled, buffer.size() - filled);
            if (got < 0 && errno == EINTR) continue;
            failed = got < 0;
            if (got <= 0) break;
            filled += static_cast<std::size_t>(got);
        }
        if (!failed && filled <= static_cast<std::size_t>(status.st_size)) {
            buffer.resize(filled);
            contents = std::move(buffer);
        }
    }
    ::close(descriptor);
    return contents;
}

}  // namespace

std::unique_ptr<poppler::document> loadPdfDocument(const std::string& path) {
    preparePoppler();
    // Poppler reads a file a few hundred bytes at a time, a system call each;
    // a small document read at once costs one.
    if (auto contents = smallFileContents(path))
        return std::unique_ptr<poppler::document>(poppler::document::load_from_data(&*contents));
    return std::unique_ptr<poppler::document>(poppler::document::load_from_file(path));
}

}  // namespace platform
