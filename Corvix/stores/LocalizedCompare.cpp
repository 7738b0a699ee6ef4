/*
 * Compares two UTF-8 texts with an ICU collator and reduces the answer to -1, 0 or 1. A thread
 * keeps the collator from its first call, so a later change of the default locale does not reach
 * it.
 */
#include "Corvix/stores/LocalizedCompare.h"

#include <unicode/coll.h>
#include <unicode/locid.h>

#include <memory>

namespace corvix {

int localizedCompare(std::string_view left, std::string_view right) {
    // Collators are not thread-safe to share; one per thread, made on first use.
    thread_local std::unique_ptr<icu::Collator> collator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Collator> made(icu::Collator::createInstance(icu::Locale::getDefault(), status));
        return U_SUCCESS(status) ? std::move(made) : nullptr;
    }();
    // With no collator, plain byte order still gives sorting code a consistent order: "Z" comes
    // before "a".
    if (!collator) return left < right ? -1 : (right < left ? 1 : 0);
    UErrorCode status = U_ZERO_ERROR;
    const auto result = collator->compareUTF8(icu::StringPiece(left.data(), static_cast<std::int32_t>(left.size())),
                                              icu::StringPiece(right.data(), static_cast<std::int32_t>(right.size())),
                                              status);
    if (U_FAILURE(status)) return left < right ? -1 : (right < left ? 1 : 0);
    return result == UCOL_LESS ? -1 : (result == UCOL_GREATER ? 1 : 0);
}

}  // namespace corvix
