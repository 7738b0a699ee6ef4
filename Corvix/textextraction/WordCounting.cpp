// Word counting: the tokeniser and the counts of a whole file.

#include "Corvix/textextraction/TypeIdentifier.h"
#include "Corvix/textextraction/Wordsift.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>

namespace corvix {
namespace {

constexpr std::size_t kMaxWordCharacters = 32;

// ASCII characters that always end a word: control characters and the blank.
bool isASCIISeparator(unsigned char byte) { return byte <= 0x20 || byte == 0x7F; }

bool isASCIIAlphanumeric(unsigned char byte) {
    return (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z');
}

// ASCII characters that a whole-word search takes as the edge of a word: white
// space and punctuation (general category P), not the symbols $ + < = > ^ ` | ~
// nor the other controls.
bool separatesWholeWords(unsigned char byte) {
    if (byte == ' ' || (byte >= '\t' && byte <= '\r')) return true;
    return byte != 0 && std::string_view("!\"#%&'()*,-./:;?@[\\]_{}").find(static_cast<char>(byte)) != std::string_view::npos;
}

// Characters that join the character before them into one user-perceived
// character (combining marks, joiners).
bool extendsCharacter(UChar32 c) {
    const auto kind = u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK);
    return kind == U_GCB_EXTEND || kind == U_GCB_ZWJ || kind == U_GCB_SPACING_MARK;
}

}  // namespace

std::vector<std::string> Wordsift::wordsFromText(std::string_view text) const {
    std::vector<std::string> words;
    forEachWord(text, [&words](std::string&& word) { words.push_back(std::move(word)); });
    return words;
}

void Wordsift::forEachWord(std::string_view text, const std::function<void(std::string&&)>& word,
                           bool* leftOut, bool* endsJoined) const {
    // Most text is ASCII between ASCII separators: such a piece is one word
    // candidate whose characters are its bytes. Only pieces with other
    // characters go through ICU's character boundaries.
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        while (i < n && isASCIISeparator(static_cast<unsigned char>(text[i]))) ++i;
        const std::size_t start = i;
        bool ascii = true;
        while (i < n && !isASCIISeparator(static_cast<unsigned char>(text[i]))) {
            if (static_cast<unsigned char>(text[i]) >= 0x80) ascii = false;
            ++i;
        }
        if (i == start) continue;
        const std::string_view piece = text.substr(start, i - start);
        if (!ascii) {
            if (leftOut) *leftOut = true;
            // A combining mark right after a blank belongs to the blank's character.
            splitNonASCIIPiece(piece, start > 0 && text[start - 1] == ' ', word);
            continue;
        }
        // Every printable ASCII character that is neither letter nor digit is
        // punctuation or a symbol, and so trimmed.
        std::size_t first = 0, last = piece.size();
        while (first < last && !isASCIIAlphanumeric(static_cast<unsigned char>(piece[first]))) ++first;
        while (last > first && !isASCIIAlphanumeric(static_cast<unsigned char>(piece[last - 1]))) --last;
        if (first == last) continue;
        if (last - first > kMaxWordCharacters) {
            if (leftOut) *leftOut = true;
            continue;
        }
        if (endsJoined) {
            // What stands beside the word in the text: a character trimmed off
            // it, the separator before or after its piece, or the text's end.
            const std::size_t before = start + first;
            const std::size_t after = start + last;
            if ((before > 0 && !separatesWholeWords(static_cast<unsigned char>(text[before - 1]))) ||
                (after < n && !separatesWholeWords(static_cast<unsigned char>(text[after])))) {
                *endsJoined = true;
            }
        }
        std::string lowered(piece.substr(first, last - first));
        for (char& c : lowered) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        word(std::move(lowered));
    }
}

void Wordsift::splitNonASCIIPiece(std::string_view piece, bool followsSeparator,
                                  const std::function<void(std::string&&)>& word) const {
    icu::UnicodeString whole = icu::UnicodeString::fromUTF8(icu::StringPiece(piece.data(), static_cast<int32_t>(piece.size())));
    int32_t begin = 0;
    if (followsSeparator) {
        while (begin < whole.length() && extendsCharacter(whole.char32At(begin))) begin += U16_LENGTH(whole.char32At(begin));
    }
    const icu::UnicodeString units = whole.tempSubString(begin);
    const icu::UnicodeSet& splitCharset = wordsFromTextSplitCharset();
    const icu::UnicodeSet& trimCharset = wordsFromTextTrimCharset();

    // The candidate pieces between separator characters, as UTF-16 ranges.
    std::vector<std::pair<int32_t, int32_t>> ranges;
    if (characterBreaks_) {
        characterBreaks_->setText(units);
        int32_t pieceStart = 0;
        int32_t characterStart = characterBreaks_->first();
        for (int32_t characterEnd = characterBreaks_->next(); characterEnd != icu::BreakIterator::DONE;
             characterStart = characterEnd, characterEnd = characterBreaks_->next()) {
            if (splitCharset.contains(units.char32At(characterStart))) {
                if (characterStart > pieceStart) ranges.emplace_back(pieceStart, characterStart);
                pieceStart = characterEnd;
            }
        }
        if (units.length() > pieceStart) ranges.emplace_back(pieceStart, units.length());
    } else {
        // Without ICU's boundary data every code point counts as a character.
        int32_t pieceStart = 0;
        for (int32_t at = 0; at < units.length(); at += U16_LENGTH(units.char32At(at))) {
            if (splitCharset.contains(units.char32At(at))) {
                if (at > pieceStart) ranges.emplace_back(pieceStart, at);
                pieceStart = at + U16_LENGTH(units.char32At(at));
            }
        }
        if (units.length() > pieceStart) ranges.emplace_back(pieceStart, units.length());
    }

    for (const auto& [from, to] : ranges) {
        icu::UnicodeString candidate = units.tempSubStringBetween(from, to);
        candidate.toLower(icu::Locale::getRoot());
        const int32_t trimmedStart =
            trimCharset.span(candidate.getBuffer(), candidate.length(), USET_SPAN_CONTAINED);
        const int32_t trimmedEnd = trimCharset.spanBack(candidate.getBuffer(), candidate.length(), USET_SPAN_CONTAINED);
        if (trimmedEnd <= trimmedStart) continue;
        const icu::UnicodeString trimmed = candidate.tempSubStringBetween(trimmedStart, trimmedEnd);
        if (static_cast<std::size_t>(trimmed.countChar32()) > kMaxWordCharacters) {
            // More code points than the limit may still be few enough characters.
            std::size_t characters = 0;
            if (characterBreaks_) {
                characterBreaks_->setText(trimmed);
                characterBreaks_->first();
                while (characterBreaks_->next() != icu::BreakIterator::DONE) ++characters;
            } else {
                characters = static_cast<std::size_t>(trimmed.countChar32());
            }
            if (characters > kMaxWordCharacters) continue;
        }
        std::string utf8;
        trimmed.toUTF8String(utf8);
        word(std::move(utf8));
    }
}

bool Wordsift::countWords(std::string_view text, WordCounts& counts, bool* leftOut, bool* endsJoined) const {
    bool keptAll = true;
    forEachWord(text, [&](std::string&& word) {
        if (auto found = counts.find(word); found != counts.end()) {
            ++found->second;
        } else if (counts.size() < limits_.maxDistinctWords) {
            counts.emplace(std::move(word), 1);
        } else {
            keptAll = false;
        }
    }, leftOut, endsJoined);
    return keptAll;
}

Wordsift::WordCounts Wordsift::wordsInRawTextFile(const platform::URL& file, const ShouldCancel& shouldCancel) {
    lastOutcome_ = ImportOutcome::complete;
    return countWordsWith(&Wordsift::readRawText, file, false, nullptr, shouldCancel);
}

Wordsift::WordCounts Wordsift::countWordsWith(Importer importer, const platform::URL& file, bool useOCR,
                                              const ProgressHandler& progressHandler, const ShouldCancel& shouldCancel) {
    WordCounts counts;
    bool wholePart = true;
    bool keptAllWords = true;  // within the distinct-word limit
    bool leftOut = false;
    bool endsJoined = false;
    std::size_t pagesCounted = 0;
    lastWordEndsSeparated_ = false;
    const auto hasPages = [](const std::optional<std::vector<Page>>& pages) { return pages && !pages->empty(); };
    const ResultHandler count = [&](WordsiftResult part) {
        if (shouldCancel && shouldCancel()) return true;  // the importer's own test ends the import
        if (useOCR && hasPages(part.text) && hasPages(part.ocrText) && part.text->size() == part.ocrText->size()) {
            // The text layer and the recognised text of one page are two readings
            // of the same words: count each word once, as often as the richer
            // reading has it.
            wholePart = false;
            for (std::size_t i = 0; i < part.text->size(); ++i) {
                WordCounts fromText;
                WordCounts fromOCR;
                forEachWord((*part.text)[i].text, [&](std::string&& word) { ++fromText[std::move(word)]; }, &leftOut);
                forEachWord((*part.ocrText)[i].text, [&](std::string&& word) { ++fromOCR[std::move(word)]; }, &leftOut);
                for (const auto& [word, ocrCount] : fromOCR) {
                    auto& textCount = fromText[word];
                    textCount = std::max(textCount, ocrCount);
                }
                for (auto& [word, pageCount] : fromText) {
                    if (auto found = counts.find(word); found != counts.end()) {
                        found->second += pageCount;
                    } else if (counts.size() < limits_.maxDistinctWords) {
                        counts.emplace(word, pageCount);
                    } else {
                        keptAllWords = false;
                    }
                }
            }
        }
        if (wholePart) {
            // Counting page by page equals counting the pages joined with blanks.
            const auto& pages = hasPages(part.text) ? part.text : part.ocrText;
            if (pages) {
                for (const Page& page : *pages) {
                    keptAllWords = countWords(page.text, counts, &leftOut, &endsJoined) && keptAllWords;
                    ++pagesCounted;
                }
            }
        }
        return true;
    };
    runImporter(importer, file, INT64_MAX, useOCR, progressHandler, shouldCancel, count);
    if (!keptAllWords && lastOutcome_ == ImportOutcome::complete) lastOutcome_ = ImportOutcome::limited;
    // A text cut short leaves words out as well.
    // A document that could not be read gave no words, and none are left out of them.
    if (leftOut || (lastOutcome_ != ImportOutcome::complete && lastOutcome_ != ImportOutcome::unreadable)) {
        counts.emplace(kWordsLeftOutMarker, 1);
    }
    // Pages counted one by one stand apart as if a blank lay between them,
    // which the text read whole may not have: only a text of one page qualifies.
    lastWordEndsSeparated_ = !leftOut && !endsJoined && wholePart && pagesCounted <= 1 && keptAllWords &&
                             lastOutcome_ == ImportOutcome::complete;
    return counts;
}

}  // namespace corvix
