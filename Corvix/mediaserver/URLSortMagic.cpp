/*
 * Sorts media URLs into series by the words their file names share. URLGroupingMagic::group()
 * makes a File of each URL, keeps those with an episode marker and compares them in ordered pairs,
 * word by word and letter by letter. The words that match in full form the title under which a
 * GroupTable collects the files, and a second pass joins groups whose words are alike. Scores are
 * shares of the left side's letters, so swapping the two sides can change both the score and the
 * title.
 */
#include "Corvix/mediaserver/URLSortMagic.h"

#include "Corvix/core/CommonExtensions.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>

namespace corvix::mediaserver {
namespace {

// Release tags that say nothing about the series; compared with case.
constexpr std::array<std::string_view, 9> kStopList = {"720p", "1080p", "HDTV", "h264", "x264",
                                                       "x265", "h264", "HEVC", "XviD"};

// This and the merge threshold are compared with a weighted sentence value that can exceed 1, so
// they are not plain shares of matching letters.
constexpr double kPairThreshold = 0.75;
constexpr double kMergeThreshold = 0.85;
constexpr double kLetterMatchThreshold = 0.5;

icu::UnicodeString unicodeOf(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string lowerCased(std::string_view text) {
    icu::UnicodeString unicode = unicodeOf(text);
    unicode.toLower(icu::Locale::getRoot());
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

}  // namespace

// Symbols such as + and $ have other Unicode categories and so stay inside words, while an
// underscore is connector punctuation and separates them.
bool isPunctuationScalar(char32_t scalar) {
    switch (u_charType(static_cast<UChar32>(scalar))) {
    case U_CONNECTOR_PUNCTUATION:
    case U_DASH_PUNCTUATION:
    case U_START_PUNCTUATION:
    case U_END_PUNCTUATION:
    case U_INITIAL_PUNCTUATION:
    case U_FINAL_PUNCTUATION:
    case U_OTHER_PUNCTUATION:
        return true;
    default:
        return false;
    }
}

namespace {

std::vector<std::string> characters(std::string_view text) {
    std::vector<std::string> pieces;
    const auto starts = characterIndices(text);
    for (std::size_t i = 0; i < starts.size(); ++i) {
        const std::size_t end = i + 1 < starts.size() ? starts[i + 1] : text.size();
        pieces.emplace_back(text.substr(starts[i], end - starts[i]));
    }
    return pieces;
}

bool parsesAsInteger(const std::string& text) { return parseDecimalInteger(text).has_value(); }

// The groups by the title they are stored under, in the order the titles were
// first stored. (A merge can store a group under a title other than its own.)
class GroupTable {
public:
    // The pointer goes stale at the next put() or erase(), which may move the entries.
    Group* at(const std::string& key) {
        for (std::size_t i = 0; i < titles_.size(); ++i)
            if (titles_[i] == key) return &entries_[i];
        return nullptr;
    }
    // Replaces the group stored under `key`, or appends it.
    void put(const std::string& key, Group group) {
        if (Group* existing = at(key)) {
            *existing = std::move(group);
        } else {
            titles_.push_back(key);
            entries_.push_back(std::move(group));
        }
    }
    void erase(const std::string& key) {
        for (std::size_t i = 0; i < titles_.size(); ++i) {
            if (titles_[i] != key) continue;
            titles_.erase(titles_.begin() + static_cast<std::ptrdiff_t>(i));
            entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
    }
    const std::vector<std::string>& titles() const { return titles_; }
    const std::vector<Group>& groups() const { return entries_; }

private:
    // titles_[i] is the key of entries_[i], so put() and erase() must change both vectors
    // together.
    std::vector<std::string> titles_;
    std::vector<Group> entries_;
};

}  // namespace

std::optional<std::int64_t> parseDecimalInteger(std::string_view text) {
    // from_chars accepts a minus but no plus, so one leading plus is removed here. A second sign
    // is then refused, or "+-5" would pass as -5.
    const bool plus = !text.empty() && text.front() == '+';
    if (plus) text.remove_prefix(1);
    if (text.empty() || (plus && (text.front() == '+' || text.front() == '-'))) return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be the number: "12a" stops early and yields nothing, as does a value too
    // large for 64 bits.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::vector<std::string> splitByCharacters(std::string_view text, std::size_t count) {
    std::vector<std::string> pieces;
    // With a count of 0 the loop below would never advance. Otherwise the last piece may be short:
    // "abcde" by 2 gives "ab", "cd", "e".
    if (count == 0) return pieces;
    const auto all = characters(text);
    for (std::size_t i = 0; i < all.size(); i += count) {
        std::string piece;
        for (std::size_t j = i; j < std::min(all.size(), i + count); ++j) piece += all[j];
        pieces.push_back(std::move(piece));
    }
    return pieces;
}

// ---- Words

Word::Word(std::string_view text) : rawValue(text) {
    // Each character is lowered on its own, so letters keeps one entry per character even where
    // the lower-case form has another length.
    for (const auto& letter : splitByCharacters(text, 1)) letters.push_back(lowerCased(letter));
}

// Matches by exact length, in either case: "E05" and "S01E05" are markers, "S1E05" with its five
// letters is not.
bool Word::isTVEpisode() const {
    if (letters.size() == 3) return letters[0] == "e" && parsesAsInteger(letters[1] + letters[2]);
    if (letters.size() == 6)
        return letters[0] == "s" && letters[3] == "e" && parsesAsInteger(letters[1] + letters[2]) &&
               parsesAsInteger(letters[4] + letters[5]);
    return false;
}

bool Word::shouldIgnore() const {
    return isTVEpisode() || std::find(kStopList.begin(), kStopList.end(), rawValue) != kStopList.end();
}

// Letters are compared place by place and the matches divided by this word's own length. "Star"
// against "Stars" gives 4/4 = 1, the reverse 4/5 = 0.8, and a letter added in front shifts all the
// others out of place.
FuzzyWordCompareResult Word::fuzzyCompare(const Word& other) const {
    FuzzyWordCompareResult result{*this, other, 0, {}};
    std::size_t equal = 0;
    for (std::size_t i = 0; i < letters.size() && i < other.letters.size(); ++i) {
        const bool same = letters[i] == other.letters[i];
        result.elementInfo.push_back(same ? 1 : 0);
        if (same) ++equal;
    }
    // An empty word matches nothing (the share of no letters is undefined).
    result.value = letters.empty() ? std::numeric_limits<double>::quiet_NaN()
                                   : static_cast<double>(equal) / static_cast<double>(letters.size());
    return result;
}

FuzzyWordCompareResult FuzzyWordCompareResult::notAMatch() { return {}; }

// ---- Sentences

FuzzySentenceCompareResult fuzzySentenceCompatre(const std::vector<Word>& a, const std::vector<Word>& b) {
    FuzzySentenceCompareResult sentence;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (i >= b.size()) {
            // A placeholder keeps one result per word of a, which value() relies on when it weighs
            // words by position.
            sentence.wordResults.push_back(FuzzyWordCompareResult::notAMatch());
            continue;
        }
        FuzzyWordCompareResult best = a[i].fuzzyCompare(b[i]);
        // A word shifted by one place (a word added or dropped in between) still matches.
        if (i > 0) {
            auto before = a[i].fuzzyCompare(b[i - 1]);
            if (before.value > best.value) best = std::move(before);
        }
        if (i + 1 < b.size()) {
            auto after = a[i].fuzzyCompare(b[i + 1]);
            if (after.value > best.value) best = std::move(after);
        }
        sentence.wordResults.push_back(std::move(best));
    }
    return sentence;
}

// Each word matching by more than half adds its share of the letters, and a match among the first
// n/5 + 1 places also multiplies the running total by 1.25. Five equally long words that all match
// give 0.2 * 1.25 = 0.25, then 0.45 * 1.25 = 0.5625, then 0.2 more for each of the other three:
// 1.1625.
double FuzzySentenceCompareResult::value() const {
    const std::size_t n = wordResults.size();
    std::size_t letterTotal = 0;
    for (const auto& result : wordResults) letterTotal += result.a.letters.size();
    double total = 0;
    for (std::size_t k = 0; k < n; ++k) {
        // Written as a negated comparison so that the NaN of an empty word is skipped too.
        if (!(wordResults[k].value > kLetterMatchThreshold)) continue;
        total += static_cast<double>(wordResults[k].a.letters.size()) / static_cast<double>(letterTotal);
        // The first words of a name weigh more: that is where a series' name stands.
        if (k <= n / 5) total *= 1.25;
    }
    return total;
}

std::vector<Word> FuzzySentenceCompareResult::significantWords() const {
    std::vector<Word> words;
    for (const auto& result : wordResults)
        if (result.value >= 1.0) words.push_back(result.a);
    return words;
}

// ---- Files

File::File(const platform::URL& fileURL)
    : url(fileURL), fileName(fileURL.deletingPathExtension().lastPathComponent()) {
    for (const auto& piece : wordsIn(fileName)) words.emplace_back(piece);
}

std::vector<std::string> File::wordsIn(std::string_view name) {
    std::vector<std::string> pieces;
    std::string current;
    for (const auto& character : characters(name)) {
        // The first code point decides for the whole character, so a letter followed by combining
        // marks still counts as a letter.
        const UChar32 first = unicodeOf(character).char32At(0);
        if (isPunctuationScalar(static_cast<char32_t>(first)) || whitespaceAndNewlineCharacterSet().contains(first)) {
            if (!current.empty()) pieces.push_back(std::move(current));
            // A moved-from string has an unspecified value, so it must be cleared before the next
            // word starts.
            current.clear();
        } else {
            current += character;
        }
    }
    if (!current.empty()) pieces.push_back(std::move(current));
    return pieces;
}

bool File::isTVEpisode() const {
    return std::any_of(words.begin(), words.end(), [](const Word& word) { return word.isTVEpisode(); });
}

std::vector<Word> File::compareWords() const { return removeUnwantedWord(words); }

std::vector<Word> File::removeUnwantedWord(const std::vector<Word>& words) {
    std::vector<Word> kept;
    // Short words such as "The" say little about a series; dropping them and the episode markers
    // leaves the words two episodes should share.
    for (const auto& word : words)
        if (word.letters.size() > 3 && !word.shouldIgnore()) kept.push_back(word);
    return kept;
}

// ---- Groups

void Group::add(const File& file, const FuzzySentenceCompareResult& why) {
    // reasons[i] belongs to contents[i]. A file already present is not added twice but gains
    // another reason.
    const auto found = std::find(contents.begin(), contents.end(), file);
    if (found == contents.end()) {
        contents.push_back(file);
        reasons.push_back({why});
    } else {
        reasons[static_cast<std::size_t>(found - contents.begin())].push_back(why);
    }
}

bool Group::contains(const File& file) const { return std::find(contents.begin(), contents.end(), file) != contents.end(); }

std::vector<Group> URLGroupingMagic::group() const {
    std::vector<File> episodes;
    for (const auto& url : urls_) {
        File file(url);
        if (file.isTVEpisode()) episodes.push_back(std::move(file));
    }

    GroupTable table;
    for (const auto& a : episodes) {
        const auto aWords = a.compareWords();
        for (const auto& b : episodes) {
            // Skips the file itself, which would match perfectly, and also files of the same name
            // in other folders.
            if (a.fileName == b.fileName) continue;
            const auto result = fuzzySentenceCompatre(aWords, b.compareWords());
            if (!(result.value() > kPairThreshold)) continue;
            const auto significant = result.significantWords();
            std::string title;
            for (const auto& word : significant) title += (title.empty() ? "" : " ") + word.rawValue;
            // A pair can pass without one full match: "alpha" against "alphb" scores 4/5 as a word
            // and 1.25 as a sentence, yet gives no significant word and so no title.
            if (title.empty()) continue;
            Group taken(title, significant);
            taken.add(a, result);
            if (Group* existing = table.at(title)) taken = *existing;
            taken.add(b, result);
            // The existing group was copied, not edited in place, so the addition only takes
            // effect once it is stored again.
            table.put(title, std::move(taken));
        }
    }

    // Groups whose words are alike (titles that differ in case or by a letter)
    // become one. Each merge starts from the group as it was before the pass.
    const GroupTable snapshot = table;
    // Files "Lost S01E01", "Lost S01E02" and "LOST S01E03" give groups "Lost" and "LOST", since a
    // title takes its case from the left file. The first round stores the merger under "Lost" and
    // erases "LOST"; the second, still working from the snapshot, stores it under "LOST" and
    // erases "Lost".
    for (std::size_t outer = 0; outer < snapshot.titles().size(); ++outer) {
        const std::string& title1 = snapshot.titles()[outer];
        const Group& group1 = snapshot.groups()[outer];
        // The inner loop walks a copy because put() and erase() change the table under it.
        const GroupTable round = table;
        for (std::size_t inner = 0; inner < round.titles().size(); ++inner) {
            const std::string& title2 = round.titles()[inner];
            // Without this a group would match itself, and the erase below would drop what was
            // just stored.
            if (title2 == title1) continue;
            const Group& group2 = round.groups()[inner];
            if (!(fuzzySentenceCompatre(group1.words, group2.words).value() > kMergeThreshold)) continue;
            Group merged = group1;
            for (const auto& file : group2.contents) {
                if (merged.contains(file)) continue;
                merged.contents.push_back(file);
                // An empty list of reasons keeps reasons in step with contents.
                merged.reasons.emplace_back();
            }
            table.put(title1, std::move(merged));
            table.erase(title2);
        }
    }
    return table.groups();
}

}  // namespace corvix::mediaserver
