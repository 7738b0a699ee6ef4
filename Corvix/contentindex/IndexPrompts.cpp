/*
 * Keeps the installed prompts in one locked slot; current() returns a shared pointer, so replaced
 * prompts stay alive while a caller still uses them.
 */
#include "Corvix/contentindex/IndexPrompts.h"

#include "Corvix/core/Locks.h"

namespace corvix {

namespace {

Locked<std::shared_ptr<IndexPrompts>>& installed() {
    static Locked<std::shared_ptr<IndexPrompts>> prompts;
    return prompts;
}

}  // namespace

std::shared_ptr<IndexPrompts> IndexPrompts::current() { return installed().value(); }

void IndexPrompts::install(std::shared_ptr<IndexPrompts> prompts) {
    installed().access([&](std::shared_ptr<IndexPrompts>& slot) { slot = std::move(prompts); });
}

}  // namespace corvix
