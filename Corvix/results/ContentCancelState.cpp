/*
 * Keeps one replaceable reader behind a lock and asks it afresh on each call.
 */
#include "Corvix/results/ContentCancelState.h"

#include "Corvix/core/Locks.h"

namespace corvix {
namespace {
Locked<std::function<bool()>>& cancelReader() {
    static Locked<std::function<bool()>> reader;
    return reader;
}
}  // namespace

bool isContentExtractionCancelPending() {
    // Runs from a local copy, so a reader installed meanwhile takes effect from the next call.
    const auto reader = cancelReader().value();
    return reader ? reader() : false;
}

void setContentExtractionCancelReader(std::function<bool()> reader) {
    cancelReader().access([&](std::function<bool()>& held) { held = std::move(reader); });
}

}  // namespace corvix
