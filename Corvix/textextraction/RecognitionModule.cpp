// The entry point of the recognition module (see RecognitionModule.h).

#include "Corvix/textextraction/RecognitionModule.h"

#include "Corvix/textextraction/OcrImage.h"
#include "Corvix/textextraction/VisionTextCollector.h"

#include <leptonica/allheaders.h>

#include <memory>

namespace corvix {
namespace {

// None comes solely from a failed load, so the caller can tell an unreadable or oversized image
// from one whose recognition gave no lines.
std::optional<std::vector<std::string>> linesOfImageFile(const std::string& path, std::uint64_t maxPixels,
                                                         const std::function<bool()>& shouldCancel) {
    const auto image = OcrImage::load(path, maxPixels);
    if (!image) return std::nullopt;
    return VisionTextCollector::linesOfText(*image, shouldCancel);
}

std::vector<std::string> linesOfPdfPage(const poppler::page& page, const std::function<bool()>& shouldCancel,
                                        std::uint64_t maxPixels) {
    return VisionTextCollector::linesOfText(page, shouldCancel, maxPixels);
}

// pixDestroy wants the address of a pointer so that it can null it; here that is the deleter's own
// copy.
struct PixFree {
    void operator()(Pix* pix) const { pixDestroy(&pix); }
};

// Reads through leptonica directly, because OcrImage::load would blend the alpha channel onto
// white.
std::optional<platform::Data> pngPictureOf(const std::string& path, std::uint64_t maxPixels) {
    l_int32 format = 0, width = 0, height = 0, bitsPerSample = 0, samplesPerPixel = 0, colormapped = 0;
    if (pixReadHeader(path.c_str(), &format, &width, &height, &bitsPerSample, &samplesPerPixel, &colormapped) != 0)
        return std::nullopt;
    // The signs are tested before the casts, which would turn a negative size into a huge one. The
    // product needs 64 bits: 70000 × 70000 is 4,900,000,000, more than 32 bits hold.
    if (width <= 0 || height <= 0 || static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > maxPixels)
        return std::nullopt;
    const std::unique_ptr<Pix, PixFree> pix(pixRead(path.c_str()));
    if (!pix) return std::nullopt;
    l_uint8* bytes = nullptr;
    size_t size = 0;
    if (pixWriteMem(&bytes, &size, pix.get(), IFF_PNG) != 0 || !bytes) return std::nullopt;
    platform::Data png(bytes, bytes + size);
    // Leptonica allocated the buffer, so its own lept_free releases it, after the copy is made.
    lept_free(bytes);
    return png;
}

}  // namespace
}  // namespace corvix

extern "C" __attribute__((visibility("default"))) const corvix::RecognitionFunctions* quorvelRecognition() {
    // The initialisers follow the field order of RecognitionFunctions.
    static const corvix::RecognitionFunctions functions{&corvix::linesOfImageFile, &corvix::linesOfPdfPage,
                                                        &corvix::pngPictureOf};
    return &functions;
}
