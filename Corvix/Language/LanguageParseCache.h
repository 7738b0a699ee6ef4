#pragma once
// The phrase templates, loaded once and read-only afterwards. The matcher, the
// recogniser and phrase completion walk this list on every call.

#include "Corvix/Language/SentenceTemplate.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace corvix {

struct LanguageParseCache {
    // Every template of the resource, in line order.
    std::vector<std::shared_ptr<const SentenceTemplate>> allTemplates;

    // The program's templates: the built-in resource, loaded on first use (any
    // thread; concurrent first callers wait) and never reloaded. The templates
    // come from the tables the build made of the resource's lines
    // (PrebuiltTemplates.h), the same as loading the resource makes, without
    // tokenising it; should the tables not read, from the resource itself. When
    // the resource does not unscramble to UTF-8 the list is empty and no phrase
    // is recognised.
    static const LanguageParseCache& shared();

    // Templates from scrambled resource bytes; empty when they are not UTF-8 once unscrambled.
    static LanguageParseCache fromResource(std::span<const std::uint8_t> scrambled);
    // Templates from plain template text; lines that form no template are skipped.
    static LanguageParseCache fromText(std::string_view text);
    // Templates from prebuilt tables; none when an entry refers outside them.
    static std::optional<LanguageParseCache> fromPrebuilt(const PrebuiltTemplates& tables);
};

}  // namespace corvix
