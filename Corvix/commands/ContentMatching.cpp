#include "Corvix/commands/ContentMatching.h"

#include "Corvix/core/CommonExtensions.h"
#include "platform/foundation/UnicodeNormalizers.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <utility>

#include <pthread.h>

namespace corvix {
namespace {

constexpr std::size_t kMaxSummaryLines = 1000;  // a range is used while at most this many lines are made
constexpr std::size_t kCharactersBefore = 75;
constexpr std::size_t kCharactersAfter = 100;
constexpr std::string_view kEllipsis = "\u2026";

bool isASCIIText(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The scalar at `offset` (U+FFFD for a malformed sequence) and where the next starts.
char32_t scalarAt(std::string_view text, std::size_t& offset) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    auto position = static_cast<std::int32_t>(offset);
    UChar32 scalar = 0;
    U8_NEXT(bytes, position, static_cast<std::int32_t>(text.size()), scalar);
    offset = static_cast<std::size_t>(position);
    return scalar < 0 ? U'\uFFFD' : static_cast<char32_t>(scalar);
}

char32_t scalarBefore(std::string_view text, std::size_t offset) {
    // Back over at most three continuation bytes to the start of the sequence.
    std::size_t start = offset - 1;
    while (start > 0 && offset - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    std::size_t next = start;
    const char32_t scalar = scalarAt(text, next);
    return next == offset ? scalar : U'\uFFFD';
}

// One scalar folded: decomposed, nonspacing marks dropped, case-folded unless
// `caseSensitive`, as UTF-8 appended to `out`.
void appendFoldedUncached(char32_t scalar, bool caseSensitive, std::string& out) {
    const icu::Normalizer2* nfd = platform::decompositionNormalizer();
    icu::UnicodeString decomposed;
    if (!nfd || !nfd->getDecomposition(static_cast<UChar32>(scalar), decomposed)) {
        decomposed = icu::UnicodeString(static_cast<UChar32>(scalar));
    }
    icu::UnicodeString kept;
    for (std::int32_t i = 0; i < decomposed.length();) {
        const UChar32 part = decomposed.char32At(i);
        i += U16_LENGTH(part);
        if (u_charType(part) != U_NON_SPACING_MARK) kept.append(part);
    }
    if (!caseSensitive) kept.foldCase();
    kept.toUTF8String(out);
}

// The folding of non-ASCII scalars, through a small cache of recent
// characters per thread: a text uses few distinct characters, and asking ICU
// for each of them again is most of the time a long text takes.
struct FoldEntry {
    char32_t scalar = 0;  // 0: empty (ASCII never comes here)
    std::uint8_t length = 0;
    char bytes[11] = {};
};
constexpr std::size_t kFoldEntries = 1024;  // for each of case-sensitive and not

// A thread's cache is made on its first fold, so the many threads that never
// fold a non-ASCII character (and every thread's start, which zeroes its
// thread-local storage) pay nothing for it. The pointer needs no destructor of
// its own, and so no registration at thread exit under the loader's lock; a
// thread-specific key frees the block when the thread ends.
thread_local FoldEntry* threadFoldCache = nullptr;

void freeFoldCache(void* block) {
    std::unique_ptr<FoldEntry[]> owned(static_cast<FoldEntry*>(block));
    threadFoldCache = nullptr;
}

// The calling thread's cache; null if the system has no key left for it, and
// then folding goes without.
FoldEntry* foldCache() {
    if (threadFoldCache) return threadFoldCache;
    static const std::optional<pthread_key_t> key = []() -> std::optional<pthread_key_t> {
        pthread_key_t made{};
        if (pthread_key_create(&made, freeFoldCache) != 0) return std::nullopt;
        return made;
    }();
    if (!key) return nullptr;
    auto block = std::make_unique<FoldEntry[]>(2 * kFoldEntries);
    if (pthread_setspecific(*key, block.get()) != 0) return nullptr;
    threadFoldCache = block.release();  // the key's destructor owns it now
    return threadFoldCache;
}

// The folding of a non-ASCII scalar. The answer lies in the cache or in
// `scratch`, and stays valid until the next call on this thread.
std::string_view foldedForm(char32_t scalar, bool caseSensitive, std::string& scratch) {
    FoldEntry* cache = foldCache();
    scratch.clear();
    if (!cache) {
        appendFoldedUncached(scalar, caseSensitive, scratch);
        return scratch;
    }
    FoldEntry& entry = cache[((static_cast<std::uint32_t>(scalar) * 0x9E3779B1u) >> 22) % kFoldEntries +
                             (caseSensitive ? kFoldEntries : 0)];
    if (entry.scalar == scalar) return {entry.bytes, entry.length};
    appendFoldedUncached(scalar, caseSensitive, scratch);
    if (scratch.size() > sizeof entry.bytes) return scratch;
    entry.scalar = scalar;
    entry.length = static_cast<std::uint8_t>(scratch.size());
    std::memcpy(entry.bytes, scratch.data(), scratch.size());
    return {entry.bytes, entry.length};
}

void appendFolded(char32_t scalar, bool caseSensitive, std::string& out) {
    if (scalar < 0x80) {
        const auto c = static_cast<char>(scalar);
        out.push_back(caseSensitive ? c : asciiLower(c));
        return;
    }
    std::string scratch;
    out.append(foldedForm(scalar, caseSensitive, scratch));
}

bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Landmarks of a folded text: one at least every so many folded or original bytes.
constexpr std::size_t kLandmarkFoldedBytes = 64;
constexpr std::size_t kLandmarkOriginalBytes = 256;
// Room made ahead of the folding loop beyond the text's own length.
constexpr std::size_t kFoldRoomBytes = 64;

bool isNewlineScalar(char32_t scalar) {
    return scalar == U'\n' || scalar == U'\r' || scalar == 0x0B || scalar == 0x0C || scalar == 0x85 ||
           scalar == 0x2028 || scalar == 0x2029;
}

bool isWhiteSpaceScalar(char32_t scalar) {
    return scalar == U' ' || scalar == U'\t' || isNewlineScalar(scalar) ||
           u_charType(static_cast<UChar32>(scalar)) == U_SPACE_SEPARATOR;
}

}  // namespace

std::string dequote(std::string_view text) {
    if (text.starts_with('"')) text.remove_prefix(1);
    if (text.ends_with('"')) text.remove_suffix(1);
    return std::string(text);
}

std::vector<std::string> searchWordParts(std::string_view text) {
    std::vector<std::string> words;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        const std::string_view piece = text.substr(start, comma - start);
        // Nothing at all between two commas is no word; blanks are an (empty) word.
        if (!piece.empty()) words.push_back(dequote(trimmingWhitespaceAndNewlines(piece)));
        start = comma + 1;
    }
    return words;
}

bool isWordSeparator(char32_t scalar) {
    if (scalar < 0x80) {
        const auto c = static_cast<char>(scalar);
        if (c == ' ' || (c >= '\t' && c <= '\r')) return true;
        // ASCII punctuation in the Unicode sense (general category P*): not the
        // symbols $ + < = > ^ ` | ~.
        return std::string_view("!\"#%&'()*,-./:;?@[\\]_{}").find(c) != std::string_view::npos;
    }
    if (isWhiteSpaceScalar(scalar)) return true;
    return u_ispunct(static_cast<UChar32>(scalar));
}

bool isWholeWord(TextRange range, std::string_view source) {
    if (range.first > 0 && !isWordSeparator(scalarBefore(source, range.first))) return false;
    if (range.second < source.size()) {
        std::size_t offset = range.second;
        if (!isWordSeparator(scalarAt(source, offset))) return false;
    }
    return true;
}

std::string stripNewLines(std::string_view text) {
    std::string joined;
    std::size_t offset = 0;
    std::size_t wordStart = 0;
    auto endWord = [&](std::size_t end) {
        if (end > wordStart) {
            if (!joined.empty()) joined += ' ';
            joined.append(text.substr(wordStart, end - wordStart));
        }
    };
    while (offset < text.size()) {
        const std::size_t start = offset;
        const char32_t scalar = scalarAt(text, offset);
        if (scalar == U' ' || scalar == U'\t' || isNewlineScalar(scalar)) {
            endWord(start);
            wordStart = offset;
        }
    }
    endWord(text.size());
    return joined;
}

namespace {
// The summary lines of `ranges` in `text`, its characters split as ICU splits
// them unless `ascii` (then one per byte). `enough`, when given, is cleared if
// a range's window was cut short by an edge of `text` that is not an edge of
// the whole text (`cutBefore`, `cutAfter`): the caller then has to ask again
// with more of the text around it.
std::vector<std::string> summaryOf(std::string_view text, const std::vector<TextRange>& ranges, bool ascii,
                                   bool cutBefore = false, bool cutAfter = false, bool* enough = nullptr) {
    std::vector<std::string> lines;
    if (text.empty()) return lines;
    // Character starts, worked out once and only for text that needs them.
    std::vector<std::size_t> starts;
    if (!ascii) starts = characterIndices(text);
    auto characterOf = [&](std::size_t byte) -> std::size_t {
        if (ascii) return byte;
        return static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), byte) - starts.begin()) - 1;
    };
    auto byteOf = [&](std::size_t character) -> std::size_t {
        if (ascii) return std::min(character, text.size());
        return character < starts.size() ? starts[character] : text.size();
    };
    const std::size_t characterCount = ascii ? text.size() : starts.size();

    for (const auto& range : ranges) {
        if (lines.size() > kMaxSummaryLines) break;
        if (range.second >= text.size()) continue;
        const std::size_t end = characterOf(range.second);
        // The first character of a cut text may be the tail of a longer one.
        if (enough != nullptr && ((cutBefore && end <= kCharactersBefore) ||
                                  (cutAfter && end + kCharactersAfter >= characterCount))) {
            *enough = false;
            return {};
        }
        const std::size_t from = end > kCharactersBefore ? end - kCharactersBefore : 0;
        const std::size_t to = std::min(end + kCharactersAfter, characterCount);
        const std::string folded = stripNewLines(text.substr(byteOf(from), byteOf(to) - byteOf(from)));
        const std::size_t firstBlank = folded.find(' ');
        std::string line(kEllipsis);
        if (firstBlank != std::string::npos) line += trimmingWhitespaceAndNewlines(folded.substr(firstBlank));
        line += kEllipsis;
        lines.push_back(std::move(line));
    }
    return lines;
}
}  // namespace

std::vector<std::string> summary(std::string_view text, const std::vector<TextRange>& ranges) {
    return summaryOf(text, ranges, isASCIIText(text));
}

FoldedSearchText::FoldedSearchText(std::string_view text, bool caseSensitive)
    : original_(text), caseSensitive_(caseSensitive), ascii_(isASCIIText(text)) {
    if (ascii_) {
        if (!caseSensitive_) {
            folded_.resize(text.size());
            std::transform(text.begin(), text.end(), folded_.begin(), asciiLower);
        }
        return;
    }
    assert(text.size() < (std::size_t(1) << 31));
    // Written through a pointer into room made ahead: this loop runs once for
    // every byte of every text searched.
    folded_.resize(text.size() + kFoldRoomBytes);
    char* out = folded_.data();
    std::size_t room = folded_.size();
    std::size_t length = 0;
    std::string scratch;
    Boundary last{0, 0};
    landmarks_.push_back(last);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto size = static_cast<std::int32_t>(text.size());
    std::int32_t offset = 0;
    while (offset < size) {
        if (length - last.folded >= kLandmarkFoldedBytes ||
            static_cast<std::size_t>(offset) - last.original >= kLandmarkOriginalBytes) {
            last = {length, static_cast<std::size_t>(offset)};
            landmarks_.push_back(last);
        }
        const std::uint8_t byte = bytes[offset];
        if (byte < 0x80) {
            out[length++] = caseSensitive_ || byte < 'A' || byte > 'Z' ? static_cast<char>(byte)
                                                                         : static_cast<char>(byte - 'A' + 'a');
            ++offset;
            continue;
        }
        UChar32 scalar = 0;
        U8_NEXT(bytes, offset, size, scalar);
        const std::string_view form =
            foldedForm(scalar < 0 ? U'\uFFFD' : static_cast<char32_t>(scalar), caseSensitive_, scratch);
        // ASCII folds byte for byte: with room for this folding and for the
        // rest of the text as long as it is, the ASCII bytes need no test.
        const std::size_t needed = length + form.size() + static_cast<std::size_t>(size - offset);
        if (needed > room) {
            folded_.resize(std::max(2 * room, needed + kFoldRoomBytes));
            out = folded_.data();
            room = folded_.size();
        }
        std::memcpy(out + length, form.data(), form.size());
        length += form.size();
    }
    folded_.resize(length);
}

std::string_view FoldedSearchText::haystack() const {
    return ascii_ && caseSensitive_ ? original_ : std::string_view(folded_);
}

template <class Visit>
void FoldedSearchText::walkFrom(const Boundary& from, Visit&& visit) const {
    std::string scratch;
    std::size_t offset = from.original;
    std::size_t folded = from.folded;
    while (offset < original_.size()) {
        const std::size_t start = offset;
        scratch.clear();
        appendFolded(scalarAt(original_, offset), caseSensitive_, scratch);
        if (!visit(start, offset, folded, folded + scratch.size())) return;
        folded += scratch.size();
    }
}

const FoldedSearchText::Boundary& FoldedSearchText::landmarkAtOrBeforeFolded(std::size_t folded) const {
    const auto after = std::upper_bound(landmarks_.begin(), landmarks_.end(), folded,
                                        [](std::size_t value, const Boundary& landmark) { return value < landmark.folded; });
    return *std::prev(after);  // the first landmark is {0, 0}
}

const FoldedSearchText::Boundary& FoldedSearchText::landmarkAtOrBeforeOriginal(std::size_t original) const {
    const auto after = std::upper_bound(landmarks_.begin(), landmarks_.end(), original,
                                        [](std::size_t value, const Boundary& landmark) { return value < landmark.original; });
    return *std::prev(after);
}

TextRange FoldedSearchText::originalRange(std::size_t foldedStart, std::size_t foldedEnd) const {
    assert(foldedStart < foldedEnd && foldedEnd <= haystack().size());
    if (ascii_) return {foldedStart, foldedEnd};
    TextRange range{0, original_.size()};
    bool started = false;
    walkFrom(landmarkAtOrBeforeFolded(foldedStart), [&](std::size_t start, std::size_t end, std::size_t from, std::size_t to) {
        if (!started && from <= foldedStart && foldedStart < to) {
            range.first = start;
            started = true;
        }
        if (started && from <= foldedEnd - 1 && foldedEnd - 1 < to) {
            range.second = end;
            return false;
        }
        return true;
    });
    return range;
}

std::size_t FoldedSearchText::originalStart(std::size_t folded) const {
    if (ascii_) return std::min(folded, original_.size());
    if (folded >= folded_.size()) return original_.size();
    std::size_t found = original_.size();
    walkFrom(landmarkAtOrBeforeFolded(folded), [&](std::size_t start, std::size_t, std::size_t from, std::size_t to) {
        if (from <= folded && folded < to) {
            found = start;
            return false;
        }
        return true;
    });
    return found;
}

FoldedSearchText::Boundary FoldedSearchText::boundaryAtOrBefore(std::size_t original) const {
    original = std::min(original, original_.size());
    if (ascii_) return {original, original};
    Boundary boundary = landmarkAtOrBeforeOriginal(original);
    walkFrom(boundary, [&](std::size_t, std::size_t end, std::size_t, std::size_t to) {
        if (end > original) return false;
        boundary = {to, end};
        return true;
    });
    return boundary;
}

std::string FoldedSearchText::fold(std::string_view word, bool caseSensitive) {
    std::string folded;
    std::size_t offset = 0;
    while (offset < word.size()) appendFolded(scalarAt(word, offset), caseSensitive, folded);
    return folded;
}

// ---- Matching a text in windows

struct ContentMatcher::Word {
    std::string word;                // as given: its entry in occurrences_
    std::string needle;              // folded
    bool excluded = false;
    std::size_t resume = 0;          // where its next search starts, in the whole folded text
    std::size_t lastEnd = 0;         // the end of its last occurrence, in the whole text
    std::vector<std::string> lines;  // the summary lines of its first occurrences
};

std::optional<std::string> ContentMatcher::summaryLine(TextRange range) const {
    const std::string_view window = window_;
    if (range.second >= window.size()) return std::nullopt;
    auto bounds = [&](std::size_t bytes) {
        std::size_t from = range.second > bytes ? range.second - bytes : 0;
        while (from > 0 && isContinuationByte(window[from])) --from;
        std::size_t to = std::min(window.size(), range.second + bytes);
        while (to < window.size() && isContinuationByte(window[to])) ++to;
        return std::pair{from, to};
    };
    const auto [from, to] = bounds(limits_.contextBytes);
    const std::string_view context = window.substr(from, to - from);
    const bool ascii = isASCIIText(context);
    auto firstLine = [&](std::string_view text, std::size_t start, bool cutBefore, bool cutAfter,
                         bool* enough) -> std::optional<std::string> {
        auto lines = summaryOf(text, {{std::max(range.first, start) - start, range.second - start}}, ascii, cutBefore,
                               cutAfter, enough);
        if (lines.empty()) return std::nullopt;
        return std::move(lines.front());
    };
    // Splitting text into characters is most of a summary's cost, and a
    // match can have a thousand summaries: the 75 characters before and the
    // 100 after nearly always lie within a few hundred bytes, so those are
    // split first, and the whole context only when they fall short (long
    // runs of combining marks).
    constexpr std::size_t kNearBytes = 512;
    if (!ascii && limits_.contextBytes > kNearBytes) {
        const auto [nearFrom, nearTo] = bounds(kNearBytes);
        bool enough = true;
        auto line = firstLine(window.substr(nearFrom, nearTo - nearFrom), nearFrom, nearFrom > from, nearTo < to, &enough);
        if (enough) return line;
    }
    return firstLine(context, from, false, false, nullptr);
}

ContentMatcher::ContentMatcher(const std::vector<std::string>& words, const std::vector<std::string>& excludedWords,
                               bool wholeWords, bool caseSensitive, Limits limits)
    : wholeWords_(wholeWords), caseSensitive_(caseSensitive), limits_(limits) {
    assert(limits_.contextBytes >= 4 && limits_.maxCarryBytes > 2 * limits_.contextBytes && limits_.windowBytes > 0);
    for (const auto& word : words) {
        if (!occurrences_.emplace(word, std::vector<TextRange>{}).second) continue;
        words_.push_back(Word{word, FoldedSearchText::fold(word, caseSensitive_), false, 0, 0, {}});
    }
    for (const auto& word : excludedWords) {
        words_.push_back(Word{word, FoldedSearchText::fold(word, caseSensitive_), true, 0, 0, {}});
    }
}

ContentMatcher::~ContentMatcher() = default;

void ContentMatcher::append(std::string_view piece) {
    // Room for what this piece adds to the window, not for the largest window:
    // most files are a few kilobytes, and a megabyte made for each of them
    // costs more than matching it.
    window_.reserve(std::min(window_.size() + piece.size(), carried_ + limits_.windowBytes));
    while (!piece.empty() && wantsMore()) {
        const std::size_t take = std::min(piece.size(), carried_ + limits_.windowBytes - window_.size());
        window_.append(piece.substr(0, take));
        piece.remove_prefix(take);
        if (window_.size() >= carried_ + limits_.windowBytes) {
            matchWindow(false);
            carried_ = window_.size();
        }
    }
}

void ContentMatcher::finish() {
    if (wantsMore()) matchWindow(true);
}

void ContentMatcher::matchWindow(bool last) {
    const FoldedSearchText folded(window_, caseSensitive_);
    const std::string_view haystack = folded.haystack();
    // The folding up to here is that of the whole text: after it a character
    // may be cut by the window's end (and fold as a replacement character).
    const std::size_t settled =
        last ? haystack.size() : folded.boundaryAtOrBefore(window_.size() - std::min<std::size_t>(window_.size(), 3)).folded;
    for (Word& word : words_) {
        if (word.needle.empty()) continue;
        std::size_t from = word.resume - foldedBase_;
        while (true) {
            const std::size_t at = haystack.find(word.needle, from);
            if (at == std::string_view::npos) {
                // An occurrence that does not end in the settled folding may
                // end in the next window: the search goes on from its start.
                from = last ? haystack.size() : std::max(from, settled - std::min(settled, word.needle.size() - 1));
                break;
            }
            const std::size_t foldedEnd = at + word.needle.size();
            const TextRange range = folded.originalRange(at, foldedEnd);
            // Decided only once the character after it and its summary's context are here.
            if (!last && range.second + limits_.contextBytes > window_.size()) {
                from = at;
                break;
            }
            from = foldedEnd;
            // A character that folds into several (ß into ss) can hold two matches: one range each.
            if (base_ + range.first < word.lastEnd) continue;
            if (wholeWords_ && !isWholeWord(range, window_)) continue;
            word.lastEnd = base_ + range.second;
            if (word.excluded) {
                excludedWordFound_ = true;
                return;
            }
            occurrences_[word.word].push_back({base_ + range.first, base_ + range.second});
            if (word.lines.size() <= kMaxSummaryLines) {
                if (auto line = summaryLine(range)) word.lines.push_back(std::move(*line));
            }
        }
        word.resume = foldedBase_ + from;
    }
    if (last) return;

    // Keep the context of the earliest place still to be decided, within the carry limit.
    std::size_t keep = window_.size();
    for (const Word& word : words_) {
        if (!word.needle.empty()) keep = std::min(keep, folded.originalStart(word.resume - foldedBase_));
    }
    keep -= std::min(keep, limits_.contextBytes);
    const bool cut = window_.size() > limits_.maxCarryBytes && keep < window_.size() - limits_.maxCarryBytes;
    if (cut) keep = window_.size() - limits_.maxCarryBytes;
    const auto boundary = folded.boundaryAtOrBefore(keep);
    if (cut) {
        // A match spread over more than the carry: the search goes on past the
        // kept context, so that every match still has its character before it.
        const auto floor = folded.boundaryAtOrBefore(boundary.original + limits_.contextBytes);
        for (Word& word : words_) word.resume = std::max(word.resume, foldedBase_ + floor.folded);
    }
    foldedBase_ += boundary.folded;
    base_ += boundary.original;
    window_.erase(0, boundary.original);
}

std::vector<std::string> ContentMatcher::summaryLines() const {
    std::vector<std::string> lines;
    for (const auto& [wordText, ranges] : occurrences_) {
        (void)ranges;
        const auto word = std::find_if(words_.begin(), words_.end(),
                                       [&](const Word& each) { return !each.excluded && each.word == wordText; });
        for (const auto& line : word->lines) {
            if (lines.size() > kMaxSummaryLines) return lines;
            lines.push_back(line);
        }
    }
    return lines;
}

}  // namespace corvix
