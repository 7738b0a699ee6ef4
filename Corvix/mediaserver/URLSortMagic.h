#pragma once
// Gathers episode files (names holding a word such as S01E02 or E05) into
// series, each titled with the words the names of the series share. Only the
// file names are looked at; nothing is kept between runs. Pure values: any
// thread.

#include "platform/foundation/URL.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvix::mediaserver {

// One word of a file name.
struct Word {
    std::string rawValue;              // as it stands in the name, case kept
    std::vector<std::string> letters;  // one entry per character, lower case

    Word() = default;
    explicit Word(std::string_view text);

    // E05 (3 letters) or S01E02 (6 letters), the numbers parsed as decimal
    // integers with an optional sign.
    bool isTVEpisode() const;
    // An episode word, or one of the release tags (720p, HDTV, x264 ...),
    // compared with case.
    bool shouldIgnore() const;
    struct FuzzyWordCompareResult fuzzyCompare(const Word& other) const;

    bool operator==(const Word&) const = default;
};

struct FuzzyWordCompareResult {
    Word a;  // the word compared; its letters are the denominator
    Word b;
    double value = 0;              // share of a's letters equal to b's at the same position
    std::vector<int> elementInfo;  // 1 where the letters are equal, else 0

    static FuzzyWordCompareResult notAMatch();
};

struct FuzzySentenceCompareResult {
    std::vector<FuzzyWordCompareResult> wordResults;  // one per word of the first list

    // The letter-weighted share of matching words, the first fifth weighted up;
    // may exceed 1. No words score 0.
    double value() const;
    // The compared words that matched completely, in order.
    std::vector<Word> significantWords() const;
};

// Each word of `a` compared with the word at its position in `b` and with the
// neighbours of that position; the best match is kept.
FuzzySentenceCompareResult fuzzySentenceCompatre(const std::vector<Word>& a, const std::vector<Word>& b);

// One media file as the grouping sees it.
struct File {
    platform::URL url;
    std::string fileName;  // the last path component without its extension
    std::vector<Word> words;

    explicit File(const platform::URL& fileURL);

    // The name split at punctuation, white space and line breaks; empty pieces dropped.
    static std::vector<std::string> wordsIn(std::string_view name);
    bool isTVEpisode() const;
    // The words of more than 3 characters that are no episode word and no release tag.
    std::vector<Word> compareWords() const;
    static std::vector<Word> removeUnwantedWord(const std::vector<Word>& words);

    bool operator==(const File& other) const { return url == other.url && fileName == other.fileName && words == other.words; }
};

// One series.
struct Group {
    std::string title;        // the significant words of the pair that made it, joined by blanks
    std::vector<Word> words;  // those words
    std::vector<File> contents;  // each file once, in the order added
    // For each file of `contents` (same position), the results it was added with.
    std::vector<std::vector<FuzzySentenceCompareResult>> reasons;

    Group(std::string groupTitle, std::vector<Word> groupWords)
        : title(std::move(groupTitle)), words(std::move(groupWords)) {}
    void add(const File& file, const FuzzySentenceCompareResult& why);
    bool contains(const File& file) const;
};

class URLGroupingMagic {
public:
    explicit URLGroupingMagic(std::vector<platform::URL> urls) : urls_(std::move(urls)) {}
    // The groups, in the order their titles were first made. Quadratic in the
    // number of episode files: run it off the main thread.
    std::vector<Group> group() const;

private:
    std::vector<platform::URL> urls_;
};

// Whether the scalar is punctuation (Unicode general categories Pc, Pd, Ps, Pe,
// Pi, Pf and Po); symbols such as $ + < are not.
bool isPunctuationScalar(char32_t scalar);

// A decimal integer with an optional leading sign ("+1", "-3", "05"); none for
// anything else, an empty text or a value beyond 64 bits.
std::optional<std::int64_t> parseDecimalInteger(std::string_view text);

// Consecutive pieces of `count` characters, the last one shorter; "" gives none.
std::vector<std::string> splitByCharacters(std::string_view text, std::size_t count);

}  // namespace corvix::mediaserver
