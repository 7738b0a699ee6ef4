#include "Corvix/textextraction/OcrImage.h"

#include <leptonica/allheaders.h>

#include <cstring>
#include <mutex>

namespace corvix {
namespace {

// Leptonica reports every unreadable file on standard error; to us an
// unreadable image is an ordinary outcome. The setting is process-wide.
void quietLeptonica() {
    static std::once_flag once;
    std::call_once(once, [] { setMsgSeverity(L_SEVERITY_NONE); });
}

}  // namespace

void OcrImage::PixDeleter::operator()(Pix* pix) const {
    pixDestroy(&pix);
}

std::optional<OcrImage> OcrImage::load(const std::string& path, std::uint64_t maxPixels) {
    quietLeptonica();
    l_int32 format = 0, width = 0, height = 0, bitsPerSample = 0, samplesPerPixel = 0, colormapped = 0;
    if (pixReadHeader(path.c_str(), &format, &width, &height, &bitsPerSample, &samplesPerPixel, &colormapped) != 0)
        return std::nullopt;
    if (width <= 0 || height <= 0 ||
        static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > maxPixels) {
        return std::nullopt;
    }
    Pix* pix = pixRead(path.c_str());
    if (!pix) return std::nullopt;
    OcrImage image(pix);
    if (pixGetDepth(pix) == 32 && pixGetSpp(pix) == 4) {
        // Recognition ignores alpha, and transparent pixels are mostly stored as
        // black: dark text on a transparent background would vanish.
        if (Pix* flattened = pixAlphaBlendUniform(pix, 0xffffff00)) image = OcrImage(flattened);
    }
    return image;
}

std::optional<OcrImage> OcrImage::fromARGB32(const unsigned char* pixels, int width, int height, int bytesPerRow) {
    quietLeptonica();
    Pix* pix = pixCreate(width, height, 32);
    if (!pix) return std::nullopt;
    OcrImage image(pix);
    l_uint32* destination = pixGetData(pix);
    const l_int32 wordsPerLine = pixGetWpl(pix);
    for (int y = 0; y < height; ++y) {
        const unsigned char* row = pixels + static_cast<std::ptrdiff_t>(y) * bytesPerRow;
        l_uint32* line = destination + static_cast<std::ptrdiff_t>(y) * wordsPerLine;
        for (int x = 0; x < width; ++x) {
            std::uint32_t argb;
            std::memcpy(&argb, row + static_cast<std::ptrdiff_t>(x) * 4, 4);
            line[x] = (argb << 8) | (argb >> 24);  // leptonica keeps 0xRRGGBBAA
        }
    }
    return image;
}

int OcrImage::width() const { return pixGetWidth(pix_.get()); }
int OcrImage::height() const { return pixGetHeight(pix_.get()); }

}  // namespace corvix
