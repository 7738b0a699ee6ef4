/*
 * Reads lines of text out of an image with tesseract; a PDF page is first rendered by poppler to a
 * bitmap of one pixel per point and turned into an OcrImage. Both linesOfText() overloads end in
 * recognise(), which sets up an engine for that one call, runs it and collects the trimmed lines.
 * Failure and cancellation both give an empty list, so a caller that must tell them apart has to
 * consult its own cancel test.
 */
#include "Corvix/textextraction/VisionTextCollector.h"

#include "Corvix/textextraction/OcrImage.h"

#include <leptonica/allheaders.h>
#include <omp.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>

namespace corvix {
namespace {

constexpr int kPointsPerInch = 72;

// Tesseract's diagnostics ("Estimating resolution as ...") are no concern of
// the user's. The setting is one of its process-wide parameters, so it is
// written once, before any recognition can read it.
void quietTesseract() {
    static std::once_flag once;
    std::call_once(once, [] {
        tesseract::TessBaseAPI settings;
        settings.SetVariable("debug_file", "/dev/null");
    });
}

// Tesseract passes back the pointer stored in cancel_this. An empty function means the run cannot
// be cancelled; it is tested first because calling an empty std::function throws.
bool cancelRecognition(void* shouldCancel, int /*words*/) {
    const auto& cancel = *static_cast<const VisionTextCollector::ShouldCancel*>(shouldCancel);
    return cancel && cancel();
}

// Text of blanks alone becomes an empty string, which recognise() drops; "\tTotal 5\n" becomes
// "Total 5".
std::string trimmedLine(const char* text) {
    std::string line(text);
    const auto isBlank = [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f'; };
    while (!line.empty() && isBlank(line.back())) line.pop_back();
    std::size_t start = 0;
    while (start < line.size() && isBlank(line[start])) ++start;
    return line.substr(start);
}

std::vector<std::string> recognise(Pix* pix, int resolution, const VisionTextCollector::ShouldCancel& shouldCancel) {
    // Tesseract's network layers open OpenMP teams of their own; no nested
    // levels on this thread keeps each request to the one thread that asked.
    omp_set_max_active_levels(0);

    quietTesseract();
    tesseract::TessBaseAPI api;
    if (api.Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY) != 0) return {};
    api.SetPageSegMode(tesseract::PSM_AUTO);
    api.SetImage(pix);
    // An image that records no resolution gives 0, and tesseract is then left to estimate one.
    if (resolution > 0) api.SetSourceResolution(resolution);

    tesseract::ETEXT_DESC monitor;
    monitor.cancel = &cancelRecognition;
    monitor.cancel_this = const_cast<VisionTextCollector::ShouldCancel*>(&shouldCancel);
    if (api.Recognize(&monitor) != 0) return {};
    // Asked once more, so that the lines of a run cut short are not handed out as a full reading
    // even where Recognize() reports success.
    if (shouldCancel && shouldCancel()) return {};

    std::vector<std::string> lines;
    std::unique_ptr<tesseract::ResultIterator> iterator(api.GetIterator());
    if (!iterator || iterator->Empty(tesseract::RIL_TEXTLINE)) return lines;
    do {
        // The iterator hands over an array made with new[], hence the array form of unique_ptr.
        std::unique_ptr<char[]> text(iterator->GetUTF8Text(tesseract::RIL_TEXTLINE));
        if (!text) continue;  // a line without a reading gives no line
        std::string line = trimmedLine(text.get());
        if (!line.empty()) lines.push_back(std::move(line));
    } while (iterator->Next(tesseract::RIL_TEXTLINE));
    return lines;
}

}  // namespace

std::vector<std::string> VisionTextCollector::linesOfText(const OcrImage& image, const ShouldCancel& shouldCancel) {
    const l_int32 resolution = pixGetXRes(image.pix());
    return recognise(image.pix(), resolution, shouldCancel);
}

std::optional<std::pair<int, int>> VisionTextCollector::bitmapSize(const poppler::page& pdfPage,
                                                                   std::uint64_t maxPixels) {
    const poppler::rectf box = pdfPage.page_rect(poppler::media_box);
    double width = std::trunc(box.width());
    double height = std::trunc(box.height());
    // Tested before the casts below, as converting a double beyond int's range is undefined. The
    // bound of 1e6 a side also keeps the product within 1e12, which a double holds exactly.
    if (!std::isfinite(width) || !std::isfinite(height) || width < 1 || height < 1 || width > 1e6 || height > 1e6)
        return std::nullopt;
    if (width * height > static_cast<double>(maxPixels)) return std::nullopt;
    const auto orientation = pdfPage.orientation();
    // The limit is on the area, so it holds for either orientation and the swap can follow it. A
    // media box of 612.9 by 792 gives 612 by 792 upright and 792 by 612 in landscape.
    if (orientation == poppler::page::landscape || orientation == poppler::page::seascape) std::swap(width, height);
    return std::pair{static_cast<int>(width), static_cast<int>(height)};
}

std::vector<std::string> VisionTextCollector::linesOfText(const poppler::page& pdfPage,
                                                          const ShouldCancel& shouldCancel, std::uint64_t maxPixels) {
    const auto size = bitmapSize(pdfPage, maxPixels);
    if (!size) {
        std::fputs("Could not create graphics context.\n", stderr);
        return {};
    }
    poppler::page_renderer renderer;
    renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
    renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
    renderer.set_image_format(poppler::image::format_argb32);
    const poppler::image rendered =
        renderer.render_page(&pdfPage, kPointsPerInch, kPointsPerInch, 0, 0, size->first, size->second);
    if (!rendered.is_valid() || rendered.width() <= 0 || rendered.height() <= 0) return {};
    const auto image = OcrImage::fromARGB32(reinterpret_cast<const unsigned char*>(rendered.const_data()),
                                            rendered.width(), rendered.height(), rendered.bytes_per_row());
    if (!image) return {};
    return recognise(image->pix(), kPointsPerInch, shouldCancel);
}

}  // namespace corvix
