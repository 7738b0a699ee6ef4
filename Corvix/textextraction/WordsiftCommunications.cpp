/*
 * Packs a percentage or a cancel message together with a 32-bit path hash into one 64-bit word, so
 * that a single store or read of the notification state moves both halves together. The setters
 * pack and store, the getters read and unpack, and both reach the center through tokens registered
 * in the constructor. Statuses of center calls go to callError(), which hands failures to a
 * replaceable handler; the one exception is the read in clearCancelFor(), which simply gives up.
 */
#include "Corvix/textextraction/WordsiftCommunications.h"

#include <bit>

namespace corvix {

WordsiftCommunications::PackedProgress::PackedProgress(float percentage_, const std::optional<platform::URL>& file)
    : percentage(percentage_), filePathHash(hashFile(file)) {}

WordsiftCommunications::PackedProgress::PackedProgress(std::uint64_t packed)
    : percentage(std::bit_cast<float>(static_cast<std::uint32_t>(packed & 0xFFFFFFFFu))),
      filePathHash(static_cast<std::uint32_t>(packed >> 32)) {}

std::uint64_t WordsiftCommunications::PackedProgress::value() const {
    return (static_cast<std::uint64_t>(filePathHash) << 32) | std::bit_cast<std::uint32_t>(percentage);
}

WordsiftCommunications::PackedCancel::PackedCancel(Message message_, const std::optional<platform::URL>& file)
    : message(message_), filePathHash(hashFile(file)) {}

// A message above 1 stays in the enum as an unnamed value, which the fixed underlying type allows;
// clearCancelFor() relies on seeing it.
WordsiftCommunications::PackedCancel::PackedCancel(std::uint64_t packed)
    : message(static_cast<Message>(packed & 0xFFu)), filePathHash(static_cast<std::uint32_t>(packed >> 32)) {}

std::uint64_t WordsiftCommunications::PackedCancel::value() const {
    return (static_cast<std::uint64_t>(filePathHash) << 32) | static_cast<std::uint8_t>(message);
}

WordsiftCommunications& WordsiftCommunications::shared() {
    // Made after the notification center, so released before it at exit.
    static WordsiftCommunications channel(platform::NotifyCenter::shared());
    return channel;
}

WordsiftCommunications::WordsiftCommunications(platform::NotifyCenter& center) : center_(center) {
    callError(center_.registerCheck(kProgressName, progressToken_));
    callError(center_.registerCheck(kCancelName, cancelToken_));
}

void WordsiftCommunications::setError(ErrorFunction error) {
    // Calling an empty std::function throws, so an empty handler becomes one that does nothing.
    if (!error) error = [](std::uint32_t) {};
    error_.access([&](ErrorFunction& current) { current = std::move(error); });
}

void WordsiftCommunications::callError(platform::NotifyStatus status) {
    if (status == platform::NotifyStatus::ok) return;
    // A copy is called, so the handler does not run inside access() on error_.
    const ErrorFunction error = error_.value();
    error(static_cast<std::uint32_t>(status));
}

void WordsiftCommunications::setCancel(PackedCancel::Message message, const std::optional<platform::URL>& file) {
    const PackedCancel cancel(message, message == PackedCancel::Message::cancelFile ? file : std::nullopt);
    callError(center_.setState(cancelToken_, cancel.value() & 0xFFFFFFFF000000FFULL));
}

WordsiftCommunications::PackedCancel WordsiftCommunications::didCancel() {
    std::uint64_t state = 0;
    callError(center_.getState(cancelToken_, state));
    return PackedCancel(state);
}

void WordsiftCommunications::clearCancelFor(const std::optional<platform::URL>& file) {
    std::uint64_t state = 0;
    if (center_.getState(cancelToken_, state) != platform::NotifyStatus::ok) return;
    const PackedCancel cancel(state);
    // Without a file isHash() is false, so such a call can clear only a message above cancelFile.
    const bool own = cancel.message == PackedCancel::Message::cancelFile && isHash(file, cancel.filePathHash);
    const bool unknown = static_cast<std::uint8_t>(cancel.message) > static_cast<std::uint8_t>(PackedCancel::Message::cancelFile);
    if (!own && !unknown) return;
    bool replaced = false;
    // Swaps in 0 only while the state still equals the value read above. If it differs, a newer
    // request is there and stays, so replaced needs no check.
    callError(center_.replaceState(cancelToken_, state, 0, replaced));
}

void WordsiftCommunications::sendExitProgress() { callError(center_.post(kExitProgressName)); }

void WordsiftCommunications::setProgress(float progress, const std::optional<platform::URL>& file) {
    // Stored before the post, so that a listener woken by it finds this value or a newer one.
    callError(center_.setState(progressToken_, PackedProgress(progress, file).value()));
    if (progressPosts_.hasElapsed()) callError(center_.post(kProgressName));
}

WordsiftCommunications::PackedProgress WordsiftCommunications::getProgress() {
    std::uint64_t state = 0;
    callError(center_.getState(progressToken_, state));
    return PackedProgress(state);
}

std::optional<WordsiftCommunications::PackedProgress> WordsiftCommunications::getProgress(
    const std::optional<platform::URL>& file) {
    const PackedProgress progress = getProgress();
    if (!isHash(file, progress.filePathHash)) return std::nullopt;
    return progress;
}

std::uint32_t WordsiftCommunications::hashFile(const std::optional<platform::URL>& url) {
    if (!url) return 0;
    std::uint64_t hash = 5381;
    // Bytes are taken unsigned, so non-ASCII paths hash alike whatever the signedness of char. For
    // "/abc" the steps give 177620, 5861557, 193431479 and 6383238906, whose low 32 bits are
    // 0x7C787EFA.
    for (const unsigned char byte : url->path()) hash = hash * 33 + byte;
    return static_cast<std::uint32_t>(hash);
}

bool WordsiftCommunications::isHash(const std::optional<platform::URL>& url, std::uint32_t hash) {
    // The has_value() test keeps a missing URL, which hashes to 0, from matching a zero state.
    return url.has_value() && hashFile(url) == hash;
}

}  // namespace corvix
