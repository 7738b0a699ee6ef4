#include "Corvix/results/UINode.h"

#include "Corvix/core/FSUtilities.h"
#include "Corvix/results/SortCollation.h"
#include "platform/foundation/UserDefaults.h"

#include <unicode/coll.h>
#include <unicode/stsearch.h>
#include <unicode/tblcoll.h>
#include <unicode/unistr.h>

#include <memory>

namespace corvix {
namespace {

constexpr double kDefaultListTextSize = 12;

double listTextSize() {
    const auto stored = platform::UserDefaults::standard().object("listTextSize");
    if (!stored) return kDefaultListTextSize;
    return static_cast<double>(platform::UserDefaults::standard().integerForKey("listTextSize"));
}

// The collation behind the highlight search: primary strength ignores accents,
// case and character width; the case level brings case back.
icu::RuleBasedCollator* searchCollator(bool caseSensitive) {
    auto make = [](bool withCase) -> std::unique_ptr<icu::RuleBasedCollator> {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Collator> made(icu::Collator::createInstance(collationLocale(), status));
        auto* ruleBased = dynamic_cast<icu::RuleBasedCollator*>(made.get());
        if (U_FAILURE(status) || !ruleBased) return nullptr;
        made.release();
        std::unique_ptr<icu::RuleBasedCollator> collator(ruleBased);
        collator->setStrength(icu::Collator::PRIMARY);
        collator->setAttribute(UCOL_CASE_LEVEL, withCase ? UCOL_ON : UCOL_OFF, status);
        return collator;
    };
    // Not safe to share between threads: a pair per thread.
    thread_local std::unique_ptr<icu::RuleBasedCollator> insensitive = make(false);
    thread_local std::unique_ptr<icu::RuleBasedCollator> sensitive = make(true);
    return caseSensitive ? sensitive.get() : insensitive.get();
}

icu::UnicodeString unicode(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
}

// The first occurrence of `word` in `text` (UTF-16 start and length), or none.
std::optional<std::pair<std::int32_t, std::int32_t>> firstOccurrence(const icu::UnicodeString& text,
                                                                    const icu::UnicodeString& word,
                                                                    bool caseSensitive) {
    icu::RuleBasedCollator* collator = searchCollator(caseSensitive);
    if (!collator) {
        const std::int32_t at = text.indexOf(word);
        if (at < 0) return std::nullopt;
        return std::make_pair(at, word.length());
    }
    UErrorCode status = U_ZERO_ERROR;
    icu::StringSearch search(word, text, collator, nullptr, status);
    if (U_FAILURE(status)) return std::nullopt;
    const std::int32_t at = search.first(status);
    if (U_FAILURE(status) || at == USEARCH_DONE) return std::nullopt;
    return std::make_pair(at, search.getMatchedLength());
}

}  // namespace

std::string UINode::displayName() const {
    const auto details = dynamic();
    if (details->mailHeader) return details->mailHeader->subject;
    if (summaryLine_) return *summaryLine_;
    std::string name = lastPathComponent(fileURL_.path());
    const auto lineCount = suppliedSearchResult_.access([](const std::optional<SearchResult>& held) {
        return held && held->summaryLines ? std::optional<std::size_t>(held->summaryLines->size()) : std::nullopt;
    });
    if (lineCount) name += " (" + std::to_string(*lineCount) + ")";
    return name;
}

AttributedDisplayName UINode::plainDisplayNameAttributed(const std::string& displayName) {
    AttributedDisplayName attributed;
    attributed.text = displayName;
    attributed.pointSize = listTextSize();
    attributed.truncatesTail = true;
    return attributed;
}

AttributedDisplayName UINode::attributedDisplayNameWithWordsHighlight(const std::string& displayName,
                                                                     const std::vector<std::string>& words,
                                                                     bool caseSensitive, bool selected) {
    AttributedDisplayName attributed = plainDisplayNameAttributed(displayName);
    if (words.empty()) return attributed;
    const icu::UnicodeString text = unicode(displayName);
    for (const auto& word : words) {
        if (word.empty()) continue;
        const auto found = firstOccurrence(text, unicode(word), caseSensitive);
        if (!found) continue;
        attributed.highlights.push_back({found->first, found->second, selected});
    }
    return attributed;
}

std::pair<AttributedDisplayName, AttributedDisplayName> UINode::prepareAttributedDisplayNames() const {
    const std::string name = displayName();
    auto selected = attributedDisplayNameWithWordsHighlight(name, displayWordsToHighlight_,
                                                            displayWordsToHighlightIsCaseSensitive_, true);
    auto unselected = attributedDisplayNameWithWordsHighlight(name, displayWordsToHighlight_,
                                                              displayWordsToHighlightIsCaseSensitive_, false);
    addMissingItemAttrs(selected);
    addMissingItemAttrs(unselected);
    return {std::move(unselected), std::move(selected)};
}

void UINode::addMissingItemAttrs(AttributedDisplayName& attributedString) const {
    if (displayStrikeThroughText()) attributedString.struckThrough = true;
}

AttributedDisplayName UINode::displayNameAttributedUnselected() const { return prepareAttributedDisplayNames().first; }

AttributedDisplayName UINode::displayNameAttributedSelected() const { return prepareAttributedDisplayNames().second; }

}  // namespace corvix
