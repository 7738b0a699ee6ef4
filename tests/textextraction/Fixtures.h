#pragma once
// Documents made by the tests: PDFs and images with large text drawn by Qt, so
// that recognition reads back exactly the drawn words.

#include <filesystem>
#include <string>
#include <vector>

namespace textextraction::testing {

struct PDFPage {
    std::vector<std::string> textLayer;  // lines drawn as text (extractable)
    std::vector<std::string> outlined;   // lines drawn as glyph outlines: pixels only, no text layer
    double widthPoints = 612;
    double heightPoints = 792;
};

// A one-page PDF with nothing on the page, written by hand for a media box that
// Qt's page sizes cannot express ("0 0 100.9 200.5").
void writeEmptyPagePDF(const std::filesystem::path& path, const std::string& mediaBox);

void writePDF(const std::filesystem::path& path, const std::vector<PDFPage>& pages);

struct ImageOptions {
    int width = 900;
    int height = 300;
    bool transparentBackground = false;
};

// A PNG (by the extension of `path`: any format Qt writes) with the lines drawn
// large in black.
void writeImage(const std::filesystem::path& path, const std::vector<std::string>& lines, ImageOptions options = {});

}  // namespace textextraction::testing
