#pragma once
// ICU's normalizers as the process shares them.

#include <unicode/normalizer2.h>

namespace platform {

// The canonical decomposition (NFD), or none when ICU lacks its data. Made once
// under a static's guard: ICU makes the instance on first use, and threads that
// ask for it at once would otherwise each see it made without a
// synchronisation the race detector can follow into ICU. Any thread.
const icu::Normalizer2* decompositionNormalizer();

}  // namespace platform
