#pragma once

#include <mutex>

namespace platform {

// Held around every call into QMimeDatabase made off the main thread, and for
// as long as the QMimeType values it returns live. Qt already runs the
// database's calls one at a time behind a lock of its own, so this costs no
// parallelism; it makes that order visible to ThreadSanitizer, which cannot
// see Qt's lock, and keeps strings Qt shares between threads inside it.
[[nodiscard]] std::unique_lock<std::mutex> lockMimeDatabase();

}  // namespace platform
