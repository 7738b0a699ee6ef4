#pragma once
// What the image tests know of pictures. No classification model ships with
// Quorvel, so nothing is installed by default: image recognition is offered
// only when a classifier has been installed for the run (tests install their
// own).

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace corvix {

class ImageClassifier {
public:
    virtual ~ImageClassifier() = default;

    // The labels the picture in `file` shows, from label identifier (words
    // joined by underscores, "golden_retriever") to confidence, keeping only
    // labels that pass the classifier's own threshold. Empty when the file is
    // not a readable picture; `error`, when given, then says why.
    // May be called from any thread at once.
    virtual std::map<std::string, float> classify(const std::filesystem::path& file,
                                                  std::string* error = nullptr) const = 0;

    // Every label identifier this classifier can give, in no particular order.
    // Empty with `error` set when the list cannot be had.
    virtual std::vector<std::string> supportedIdentifiers(std::string* error = nullptr) const = 0;
};

// The classifier of this run, or null when none is installed.
std::shared_ptr<const ImageClassifier> installedImageClassifier();
// Replaces the classifier of this run (null removes it). Any thread.
void installImageClassifier(std::shared_ptr<const ImageClassifier> classifier);
// Whether image classification can be offered: a classifier is installed.
bool imageRecognitionAvailable();
// What the user is told where an image test cannot be made.
inline constexpr const char* kImageRecognitionUnavailable =
    "Image recognition is not available: no image classifier is installed on this computer.";

} // namespace corvix
