#pragma once
// Text recognition: the lines of text in an image, or in one PDF page rendered
// at one pixel per point, read by tesseract with its English model and its
// neural-network (most accurate) engine. Synchronous, on the caller's thread,
// which is also the only thread the recognition uses.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace poppler {
class page;
}

namespace corvix {

class OcrImage;

struct VisionTextCollector {
    // Asked while recognition runs (between words); true abandons it.
    using ShouldCancel = std::function<bool()>;

    // The recognised lines, one string per line in reading order, each the best
    // reading of it; empty when there is no text, when recognition fails (no
    // English model installed) or when it was cancelled.
    static std::vector<std::string> linesOfText(const OcrImage& image, const ShouldCancel& shouldCancel = {});

    // The same for one PDF page. A page whose bitmap cannot be made (a size of
    // zero, not finite, or above `maxPixels`) writes "Could not create graphics
    // context." to standard error and gives an empty list.
    static std::vector<std::string> linesOfText(const poppler::page& pdfPage, const ShouldCancel& shouldCancel = {},
                                                std::uint64_t maxPixels = UINT64_MAX);

    // The bitmap size of a page: its media box in points, truncated to whole
    // numbers (width and height swapped for a page shown turned by 90°); none
    // when the size is not a finite positive number of pixels within `maxPixels`.
    static std::optional<std::pair<int, int>> bitmapSize(const poppler::page& pdfPage, std::uint64_t maxPixels);
};

}  // namespace corvix
