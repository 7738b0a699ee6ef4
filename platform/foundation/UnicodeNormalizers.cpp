/*
 * Fetches ICU's NFD normalizer on the first call and keeps the outcome, so a failed fetch gives
 * null from then on.
 */
#include "platform/foundation/UnicodeNormalizers.h"

namespace platform {

const icu::Normalizer2* decompositionNormalizer() {
    static const icu::Normalizer2* const instance = [] {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Normalizer2* made = icu::Normalizer2::getNFDInstance(status);
        return U_SUCCESS(status) ? made : nullptr;
    }();
    return instance;
}

}  // namespace platform
