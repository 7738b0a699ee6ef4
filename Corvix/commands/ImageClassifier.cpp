/*
 * Keeps one process-wide classifier in a slot guarded by a mutex. Fetching copies the shared
 * pointer under the lock, so a classifier in use stays alive when another is installed.
 */
#include "Corvix/commands/ImageClassifier.h"

#include <mutex>

namespace corvix {

namespace {

struct InstalledClassifier {
    std::mutex lock;
    std::shared_ptr<const ImageClassifier> classifier;
};

InstalledClassifier& installed() {
    // Never destroyed: filter threads may still ask at exit.
    static auto* slot = new InstalledClassifier;
    return *slot;
}

} // namespace

std::shared_ptr<const ImageClassifier> installedImageClassifier() {
    auto& slot = installed();
    std::lock_guard guard(slot.lock);
    return slot.classifier;
}

void installImageClassifier(std::shared_ptr<const ImageClassifier> classifier) {
    auto& slot = installed();
    std::lock_guard guard(slot.lock);
    slot.classifier = std::move(classifier);
}

// Only a snapshot: code that needs the classifier should fetch it once and test that pointer.
bool imageRecognitionAvailable() { return installedImageClassifier() != nullptr; }

} // namespace corvix
