#pragma once
// The phrase templates, loaded once and read-only afterwards. The matcher, the
// recogniser and phrase completion walk this list on every call.

#include "Corvix/Language/SentenceTemplate.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace corvix {

struct LanguageParseCache {
    // Every template of the resource, in line order.
    std::vector<std::shared_ptr<const SentenceTemplate>> allTemplates;

    // The program's templates: the built-in resource, loaded on first use (any
    // thread; concurrent first callers wait) and never reloaded. When the
    // resource does not unscramble to UTF-8 the list is empty and no phrase is
    // recognised.
    static const LanguageParseCache& shared();

    // Templates from scrambled resource bytes; empty when they are not UTF-8 once unscrambled.
    static LanguageParseCache fromResource(std::span<const std::uint8_t> scrambled);
    // Templates from plain template text; lines that form no template are skipped.
    static LanguageParseCache fromText(std::string_view text);
};

}  // namespace corvix
