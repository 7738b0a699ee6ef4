#pragma once
// A bitmap handed to text recognition (a leptonica image), owned for the length
// of one recognition and released with it.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct Pix;

namespace corvix {

class OcrImage {
public:
    // Loads an image file (PNG, JPEG, TIFF, GIF, BMP, WebP, PNM, JPEG 2000).
    // Transparent pixels are put on white, as they show on a page. None when the
    // file is no image we read, or when it has more than `maxPixels` pixels (the
    // size is read from the header before anything is decoded).
    static std::optional<OcrImage> load(const std::string& path, std::uint64_t maxPixels);

    // Copies a bitmap of 32-bit native-endian 0xAARRGGBB pixels.
    // Requires: width, height > 0; `bytesPerRow` >= width × 4.
    static std::optional<OcrImage> fromARGB32(const unsigned char* pixels, int width, int height, int bytesPerRow);

    // The MIME types load() reads, for the importer table. Defined here, so the
    // table's users link no image library for it.
    static const std::vector<std::string>& readableTypes() {
        static const std::vector<std::string> types{
            "image/png",  "image/jpeg", "image/tiff", "image/gif", "image/bmp", "image/webp",
            "image/x-portable-bitmap", "image/x-portable-graymap", "image/x-portable-pixmap",
            "image/x-portable-anymap", "image/jp2"};
        return types;
    }

    int width() const;
    int height() const;
    Pix* pix() const { return pix_.get(); }

private:
    struct PixDeleter {
        void operator()(Pix* pix) const;
    };
    explicit OcrImage(Pix* pix) : pix_(pix) {}
    std::unique_ptr<Pix, PixDeleter> pix_;
};

}  // namespace corvix
