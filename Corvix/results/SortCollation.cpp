/*
 * Turns texts into byte strings whose plain comparison gives the wanted order. The two collated
 * orders take a collator that belongs to the calling thread, get ICU's key through withSortKey()
 * and hand it on, as a string or copied straight into a SharedSortKey block. The plain order needs
 * no collator and works by canonical composition. Where ICU cannot supply its data, the text's own
 * bytes serve as the key.
 */
#include "Corvix/results/SortCollation.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace corvix {

icu::Locale collationLocale() {
    const icu::Locale& locale = icu::Locale::getDefault();
    const std::string_view name = locale.getName();
    if (name.empty() || name == "c" || name == "C" || name == "en_US_POSIX" || name == "POSIX") {
        return icu::Locale::getRoot();
    }
    return locale;
}

namespace {

// Null when ICU has no collator to give; withSortKey() then uses the text itself as the key.
std::unique_ptr<icu::Collator> makeCollator(bool numeric) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(collationLocale(), status));
    if (U_FAILURE(status) || !collator) return nullptr;
    collator->setStrength(icu::Collator::SECONDARY);  // accents count, case does not
    collator->setAttribute(UCOL_NUMERIC_COLLATION, numeric ? UCOL_ON : UCOL_OFF, status);
    return collator;
}

// Collators are not safe to share between threads: one of each per thread.
icu::Collator* standardCollator() {
    thread_local std::unique_ptr<icu::Collator> collator = makeCollator(true);
    return collator.get();
}
icu::Collator* caseInsensitiveCollator() {
    thread_local std::unique_ptr<icu::Collator> collator = makeCollator(false);
    return collator.get();
}

icu::UnicodeString unicode(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
}

// Hands `text`'s key under `collator` to `take` (as a view valid during the call).
template <class Take>
auto withSortKey(icu::Collator* collator, std::string_view text, Take&& take) {
    // Without collation data the text itself orders by code point.
    if (!collator) return take(text);
    const icu::UnicodeString source = unicode(text);
    std::uint8_t buffer[256];
    const std::int32_t length = collator->getSortKey(source, buffer, sizeof buffer);
    // getSortKey() returns the length the whole key needs, closing zero byte included, even when
    // the buffer is too small: a 300-byte key does not fit the 256 here, so a vector of 300 is
    // made and filled by a second call.
    if (length <= static_cast<std::int32_t>(sizeof buffer)) {
        return take(std::string_view(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length)));
    }
    std::vector<std::uint8_t> large(static_cast<std::size_t>(length));
    collator->getSortKey(source, large.data(), length);
    return take(std::string_view(reinterpret_cast<const char*>(large.data()), large.size()));
}

std::string sortKey(icu::Collator* collator, std::string_view text) {
    return withSortKey(collator, text, [](std::string_view key) { return std::string(key); });
}

}  // namespace

SharedSortKey::SharedSortKey(std::string_view bytes, std::uint64_t stamp) {
    // The count starts at 1 for this holder. An empty text still gets a block, so the key tests
    // true while bytes() is empty.
    void* memory = ::operator new(sizeof(Block) + bytes.size());
    block_ = new (memory) Block{{1}, static_cast<std::uint32_t>(bytes.size()), stamp};
    if (!bytes.empty()) std::memcpy(reinterpret_cast<char*>(block_ + 1), bytes.data(), bytes.size());
}

SharedSortKey::SharedSortKey(const SharedSortKey& other) noexcept : block_(other.block_) {
    // Relaxed is enough: `other` holds a reference, so the block cannot go meanwhile.
    if (block_) block_->references.fetch_add(1, std::memory_order_relaxed);
}

SharedSortKey::~SharedSortKey() {
    // The holder that takes the count from 1 to 0 frees the block; acquire-release makes the other
    // holders' use of it happen before that.
    if (block_ && block_->references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        block_->~Block();
        ::operator delete(block_);
    }
}

std::string standardSortKey(std::string_view text) { return sortKey(standardCollator(), text); }

SharedSortKey standardSharedSortKey(std::string_view text, std::uint64_t stamp) {
    return withSortKey(standardCollator(), text, [&](std::string_view key) { return SharedSortKey(key, stamp); });
}

std::string caseInsensitiveSortKey(std::string_view text) { return sortKey(caseInsensitiveCollator(), text); }

// For example "e" followed by U+0301 becomes U+00E9, so both spellings of the letter get the key
// bytes C3 A9.
std::string plainOrderKey(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status) || !nfc) return std::string(text);
    const icu::UnicodeString source = unicode(text);
    if (nfc->isNormalized(source, status) && U_SUCCESS(status)) return std::string(text);
    // ICU calls do nothing when handed a failed status, so a failure of the check above must be
    // cleared first.
    status = U_ZERO_ERROR;
    const icu::UnicodeString composed = nfc->normalize(source, status);
    if (U_FAILURE(status)) return std::string(text);
    std::string result;
    composed.toUTF8String(result);
    return result;  // UTF-8 bytes order as code points do
}

}  // namespace corvix
