#pragma once
// The interface between the extraction engine and its recognition module
// ("libquorvel-recognition.so", built and installed beside the service): text
// recognition (tesseract) and the image reading it needs (leptonica). The two
// bring in some forty libraries of their own, whose loading took more than half
// of every service start (about 11 of 20 ms) although most requests never
// recognise anything; the module is loaded when a request first needs it.

#include "platform/foundation/Data.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace poppler {
class page;
}

namespace corvix {

struct RecognitionFunctions {
    // VisionTextCollector::linesOfText of the image in the file; none when
    // OcrImage::load does not read it.
    std::optional<std::vector<std::string>> (*linesOfImageFile)(const std::string& path, std::uint64_t maxPixels,
                                                                 const std::function<bool()>& shouldCancel);
    // VisionTextCollector::linesOfText of one PDF page.
    std::vector<std::string> (*linesOfPdfPage)(const poppler::page& page, const std::function<bool()>& shouldCancel,
                                               std::uint64_t maxPixels);
    // The picture of an image file as PNG bytes, alpha kept; none when it is no
    // image leptonica reads or larger than `maxPixels` (checked from the header,
    // before anything is decoded).
    std::optional<platform::Data> (*pngPictureOf)(const std::string& path, std::uint64_t maxPixels);
};

// The module's functions, loaded on first use (WordsiftLocation::besideService);
// null when it cannot be loaded, which is said once on standard error. Any thread.
const RecognitionFunctions* recognitionFunctions();

}  // namespace corvix

// The module's one exported name: answers its functions (never null).
inline constexpr const char* kRecognitionEntryName = "quorvelRecognition";
extern "C" const corvix::RecognitionFunctions* quorvelRecognition();
