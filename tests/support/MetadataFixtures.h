#pragma once
// Small real files with metadata, written byte by byte by the tests: a PDF with
// document information and one page of text, a PNG header and a JPEG with a
// camera's EXIF block. They are what desktop tools write, cut to the least that
// readers need. Missing parent folders are made; a file that cannot be written
// throws std::runtime_error.

#include <filesystem>
#include <string>
#include <vector>

namespace quorvel::testing {

struct PdfInfo {
    std::string title;
    std::string author;
    std::string subject;
    std::string keywords;
    std::string pageText;  // shown on the one page
};

// The bytes of a PDF 1.4 made of the objects (numbered from 1, the first the
// catalogue), with a cross-reference table and a trailer holding /Size, /Root
// and `trailerEntries` (such as "/Info 4 0 R").
std::string pdfWithObjects(const std::vector<std::string>& objects, const std::string& trailerEntries = {});

// Writes a one-page PDF 1.4 with the document information (texts in PDF string
// syntax: parentheses and backslashes are escaped here).
void writePdf(const std::filesystem::path& path, const PdfInfo& info);

// Writes a PNG signature and header chunk of the given size (no pixel data).
void writePngHeader(const std::filesystem::path& path, unsigned width, unsigned height, bool alpha);

// Writes a JPEG: an EXIF block with the camera make and model, then a frame header.
void writeJpeg(const std::filesystem::path& path, unsigned width, unsigned height, const std::string& make,
               const std::string& model);

}  // namespace quorvel::testing
