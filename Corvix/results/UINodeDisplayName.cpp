#include "Corvix/results/UINode.h"

#include "Corvix/core/FSUtilities.h"
#include "Corvix/results/SortCollation.h"
#include "platform/foundation/UserDefaults.h"

#include <unicode/coll.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/stsearch.h>
#include <unicode/tblcoll.h>
#include <unicode/unistr.h>

#include <map>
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
// case and character width. Not safe to share between threads: one per thread.
icu::RuleBasedCollator* searchCollator() {
    thread_local std::unique_ptr<icu::RuleBasedCollator> collator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Collator> made(icu::Collator::createInstance(collationLocale(), status));
        auto* ruleBased = dynamic_cast<icu::RuleBasedCollator*>(made.get());
        if (U_FAILURE(status) || !ruleBased) return std::unique_ptr<icu::RuleBasedCollator>();
        made.release();
        std::unique_ptr<icu::RuleBasedCollator> primary(ruleBased);
        primary->setStrength(icu::Collator::PRIMARY);
        return primary;
    }();
    return collator.get();
}

// The text with compatibility forms unfolded and accents removed, case kept:
// two texts that are equal so are the same letters in the same case.
icu::UnicodeString withoutAccents(const icu::UnicodeString& text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(status);
    if (U_FAILURE(status) || !nfkd) return text;
    const icu::UnicodeString decomposed = nfkd->normalize(text, status);
    if (U_FAILURE(status)) return text;
    icu::UnicodeString stripped;
    for (std::int32_t i = 0; i < decomposed.length();) {
        const UChar32 c = decomposed.char32At(i);
        if (u_charType(c) != U_NON_SPACING_MARK) stripped.append(c);
        i += U16_LENGTH(c);
    }
    return stripped;
}

icu::UnicodeString unicode(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
}

// The first occurrence of `word` in `text` (UTF-16 start and length), or none.
// The collation search finds the word whatever its accents, width and case; a
// case-sensitive match must also have the word's case.
std::optional<std::pair<std::int32_t, std::int32_t>> firstOccurrence(const icu::UnicodeString& text,
                                                                    const icu::UnicodeString& word,
                                                                    bool caseSensitive) {
    icu::RuleBasedCollator* collator = searchCollator();
    if (!collator) {
        const std::int32_t at = text.indexOf(word);
        if (at < 0) return std::nullopt;
        return std::make_pair(at, word.length());
    }
    // A search is made once per word and thread and given each text: making
    // one (its collation tables and character boundaries) costs far more than
    // searching a name, and every row painted asks for its name's highlights.
    thread_local std::map<icu::UnicodeString, std::unique_ptr<icu::StringSearch>> searches;
    UErrorCode status = U_ZERO_ERROR;
    auto& kept = searches[word];
    if (!kept) {
        if (searches.size() > 64) {
            searches.clear();
            return firstOccurrence(text, word, caseSensitive);
        }
        kept = std::make_unique<icu::StringSearch>(word, text, collator, nullptr, status);
        if (U_FAILURE(status)) {
            searches.erase(word);
            return std::nullopt;
        }
    } else {
        kept->setText(text, status);
        if (U_FAILURE(status)) return std::nullopt;
    }
    icu::StringSearch& search = *kept;
    const icu::UnicodeString wanted = caseSensitive ? withoutAccents(word) : icu::UnicodeString();
    for (std::int32_t at = search.first(status); U_SUCCESS(status) && at != USEARCH_DONE; at = search.next(status)) {
        const std::int32_t length = search.getMatchedLength();
        if (!caseSensitive || withoutAccents(icu::UnicodeString(text, at, length)) == wanted) {
            return std::make_pair(at, length);
        }
    }
    return std::nullopt;
}

}  // namespace

std::string UINode::displayName() const {
    // Read without making the initial details (a sort asks every row): those
    // never hold a mail header.
    if (const auto details = dynamic_.value(locks_); details && details->mailHeader) {
        return details->mailHeader->subject;
    }
    if (const auto& line = summaryLine()) return *line;
    // The kept name is the last component, except for "/" itself (and URLs kept whole).
    std::string name = itemName().empty() || (seldom_ && seldom_->url) ? lastPathComponent(fileURL().path())
                                                                       : std::string(itemName());
    const auto lineCount = suppliedSearchResult_.access(locks_, [](const MaybeSupplied& held) {
        return held && held->seldom && held->seldom->summaryLines
                   ? std::optional<std::size_t>(held->seldom->summaryLines->size())
                   : std::nullopt;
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
    auto unselected = attributedDisplayNameWithWordsHighlight(displayName(), displayWordsToHighlight(),
                                                              displayWordsToHighlightIsCaseSensitive_, false);
    addMissingItemAttrs(unselected);
    // The same places, drawn in the selected text's colour.
    auto selected = unselected;
    for (auto& highlight : selected.highlights) highlight.selectedTextColor = true;
    return {std::move(unselected), std::move(selected)};
}

void UINode::addMissingItemAttrs(AttributedDisplayName& attributedString) const {
    if (displayStrikeThroughText()) attributedString.struckThrough = true;
}

AttributedDisplayName UINode::displayNameAttributedUnselected() const { return prepareAttributedDisplayNames().first; }

AttributedDisplayName UINode::displayNameAttributedSelected() const { return prepareAttributedDisplayNames().second; }

}  // namespace corvix
