/*
 * Builds the list of phrase templates, once per run for shared(). Prebuilt tables are tried first;
 * if they yield nothing, the scrambled resource bytes are turned back into text and parsed line by
 * line.
 */
#include "Corvix/Language/LanguageParseCache.h"

#include "Corvix/Language/ScriptResource.h"
#include "Corvix/Language/TemplateResourceText.h"
#include "Corvix/Language/UnicodeText.h"
#include "Corvix/core/Munge.h"
#include "platform/foundation/ExtendedAttributes.h"

namespace corvix {

const LanguageParseCache& LanguageParseCache::shared() {
    static const LanguageParseCache cache = [] {
        if (auto prebuilt = fromPrebuilt(prebuiltTemplates())) return std::move(*prebuilt);
        return fromResource(scriptResourceBytes());
    }();
    return cache;
}

std::optional<LanguageParseCache> LanguageParseCache::fromPrebuilt(const PrebuiltTemplates& tables) {
    const auto all = SentenceTemplate::fromPrebuilt(tables);
    if (!all) return std::nullopt;
    LanguageParseCache cache;
    cache.allTemplates.reserve(all->size());
    // Each pointer refers to one element but shares ownership of the whole table, which therefore
    // lives as long as any template taken from it.
    for (const SentenceTemplate& each : *all) cache.allTemplates.emplace_back(all, &each);
    return cache;
}

LanguageParseCache LanguageParseCache::fromResource(std::span<const std::uint8_t> scrambled) {
    const platform::Data bytes(scrambled.begin(), scrambled.end());
    const platform::Data plain = Munge::munge(bytes, std::nullopt, kTemplateResourceMultiplier);
    const std::string text = platform::stringFromData(plain);
    // Bytes that do not come out as valid UTF-8 give a cache without templates.
    if (!platform::isValidUTF8(text)) return {};
    return fromText(text);
}

LanguageParseCache LanguageParseCache::fromText(std::string_view text) {
    LanguageParseCache cache;
    forEachTemplateLine(text, [&](int, std::string_view line) {
        // A line that make() cannot parse is skipped; the others keep their order.
        if (auto parsed = SentenceTemplate::make(line)) cache.allTemplates.push_back(std::move(parsed));
    });
    return cache;
}

}  // namespace corvix
