/*
 * Turns UTF-8 texts into ICU strings to order, group and match them, and hands UTF-8 back. Two
 * orders are used: a collation by the user's locale that ignores case, for group keys, and plain
 * code point order on composed text, for the members of a group. makeGroups joins them by putting
 * entries into buckets by groupingKey and sorting keys and buckets separately. Matching compares
 * bare bytes, so entry and query must both have been lower-cased beforehand; normalizedQuery does
 * that for the query.
 */
#include "Corvix/databaseviewer/CacheViewerText.h"

#include <unicode/brkiter.h>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <map>
#include <memory>

namespace corvix {
namespace {

// Malformed UTF-8 does not fail: ICU puts U+FFFD in its place. The sorts therefore use converted
// text as keys only and return the original strings.
icu::UnicodeString unicode(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
}

std::string utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

// Makes "e" followed by U+0301 and the single U+00E9 the same bytes. If ICU has no normalizer or
// fails, the text comes back as it was, not empty.
icu::UnicodeString composed(const icu::UnicodeString& text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status) || !nfc) return text;
    icu::UnicodeString out = nfc->normalize(text, status);
    return U_SUCCESS(status) ? out : text;
}

icu::Collator* collator() {
    // Collators may not be shared between threads: one per thread.
    thread_local std::unique_ptr<icu::Collator> made = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Collator> instance(icu::Collator::createInstance(icu::Locale::getDefault(), status));
        // The initialiser runs once per thread, so a failure here is kept for the thread's life
        // and callers use their fallback from then on.
        if (U_FAILURE(status)) return std::unique_ptr<icu::Collator>();
        // Secondary strength ignores case but not accents: "a" equals "A", yet differs from "á".
        instance->setStrength(icu::Collator::SECONDARY);
        return instance;
    }();
    return made.get();
}

}  // namespace

int caseInsensitiveCompare(std::string_view left, std::string_view right) {
    if (auto* compare = collator()) {
        UErrorCode status = U_ZERO_ERROR;
        const auto result =
            compare->compareUTF8(icu::StringPiece(left.data(), static_cast<std::int32_t>(left.size())),
                                 icu::StringPiece(right.data(), static_cast<std::int32_t>(right.size())), status);
        if (U_SUCCESS(status)) return result == UCOL_LESS ? -1 : (result == UCOL_GREATER ? 1 : 0);
    }
    const auto a = lowerCased(left);
    const auto b = lowerCased(right);
    return a < b ? -1 : (b < a ? 1 : 0);
}

void sortCaseInsensitively(std::vector<std::string>& texts) {
    auto* compare = collator();
    if (!compare) {
        std::stable_sort(texts.begin(), texts.end(),
                         [](const auto& a, const auto& b) { return caseInsensitiveCompare(a, b) < 0; });
        return;
    }
    // Sort keys once per text rather than collating at every comparison.
    std::vector<std::pair<std::string, std::size_t>> keys;
    keys.reserve(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const auto text = unicode(texts[i]);
        // With no buffer this call just measures the key; the second call fills a string of that
        // size.
        const std::int32_t length = compare->getSortKey(text, nullptr, 0);
        std::string key(static_cast<std::size_t>(std::max(length, 0)), '\0');
        if (length > 0) compare->getSortKey(text, reinterpret_cast<uint8_t*>(key.data()), length);
        keys.emplace_back(std::move(key), i);
    }
    // std::string compares its bytes as unsigned values, which is the order ICU sort keys are made
    // for.
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> sorted;
    sorted.reserve(texts.size());
    // Each index occurs once in keys, so no text is moved from twice.
    for (const auto& key : keys) sorted.push_back(std::move(texts[key.second]));
    texts = std::move(sorted);
}

void sortPlainly(std::vector<std::string>& texts) {
    // UTF-8 byte order is code point order.
    std::vector<std::pair<std::string, std::size_t>> keys;
    keys.reserve(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) keys.emplace_back(utf8(composed(unicode(texts[i]))), i);
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> sorted;
    sorted.reserve(texts.size());
    for (const auto& key : keys) sorted.push_back(std::move(texts[key.second]));
    texts = std::move(sorted);
}

std::string lowerCased(std::string_view text) {
    icu::UnicodeString value = unicode(text);
    // The root locale keeps the result the same for every user: "I" becomes "i" even under a
    // Turkish locale, where it would become a dotless "ı".
    value.toLower(icu::Locale::getRoot());
    return utf8(composed(value));
}

std::string groupingKey(std::string_view text) {
    if (text.empty()) return "#";
    const icu::UnicodeString value = unicode(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> characters(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // Fallback if the break iterator is unavailable: one whole code point, so a surrogate pair is
    // not split. The iterator can extend it over combining marks.
    std::int32_t end = value.length() > 0 ? value.moveIndex32(0, 1) : 0;
    if (U_SUCCESS(status) && characters) {
        characters->setText(value);
        const std::int32_t next = characters->following(0);
        if (next != icu::BreakIterator::DONE) end = next;
    }
    icu::UnicodeString first(value, 0, end);
    first.toLower(icu::Locale::getRoot());
    if (first.isEmpty()) return "#";
    const UChar32 scalar = first.char32At(0);
    if (u_charType(scalar) == U_DECIMAL_DIGIT_NUMBER) return "#";
    // Symbols are not punctuation to ICU, so "+" and "$" get groups of their own while "_" and "("
    // go to "#".
    if ((U_GET_GC_MASK(scalar) & U_GC_P_MASK) != 0 && first != icu::UnicodeString(u".")) return "#";
    first.toUpper(icu::Locale::getRoot());
    return utf8(first);
}

std::vector<EntryGroup> makeGroups(const std::vector<std::string>& entries) {
    std::vector<std::string> keys;
    std::map<std::string, std::vector<std::string>> members;
    for (const auto& entry : entries) {
        auto key = groupingKey(entry);
        // The key is passed as an lvalue and copied into the map, so it is still intact for the
        // move below.
        auto [it, added] = members.try_emplace(key);
        if (added) keys.push_back(std::move(key));
        it->second.push_back(entry);
    }
    sortCaseInsensitively(keys);
    std::vector<EntryGroup> groups;
    groups.reserve(keys.size());
    for (auto& key : keys) {
        auto& list = members[key];
        sortPlainly(list);
        groups.emplace_back(std::move(key), std::move(list));
    }
    return groups;
}

// An empty query matches every entry in both modes.
bool matchesQuery(std::string_view normalized, std::string_view query, CacheViewerSearchMode mode) {
    if (mode == CacheViewerSearchMode::startsWith) return normalized.starts_with(query);
    return normalized.find(query) != std::string_view::npos;
}

std::string normalizedQuery(std::string_view text) {
    icu::UnicodeString value = unicode(text);
    std::int32_t start = 0;
    std::int32_t end = value.length();
    while (start < end && u_isUWhiteSpace(value.char32At(start))) start = value.moveIndex32(start, 1);
    while (end > start && u_isUWhiteSpace(value.char32At(value.moveIndex32(end, -1)))) end = value.moveIndex32(end, -1);
    // Inner spaces stay: "  Foo Bar " gives "foo bar". A text of nothing but white space gives an
    // empty query.
    return lowerCased(utf8(icu::UnicodeString(value, start, end - start)));
}

}  // namespace corvix
