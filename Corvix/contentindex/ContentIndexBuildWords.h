#pragma once
// The postings a build has gathered since it last wrote them: each word once, in
// one text, found through an open-addressing table by the hash the readers
// computed, and every posting one entry of one array. Nothing is allocated per
// word or per posting, and the stored postings of a word are not read until the
// gathered ones are written (ContentIndex::writeWordCache), so what the cache
// holds is bounded by what the build found since then.
//
// Used by the build's thread only.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvix {

class ContentIndexBuildWords {
public:
    struct Posting {
        std::uint32_t document = 0;
        std::uint16_t count = 0;  // the occurrences as the document's word count gave them, at most 65535
    };

    // Adds `count` occurrences of `word` (whose std::hash<std::string_view> is
    // `hash`) in `document`; a posting keeps at most 65535, as a stored one does.
    void add(std::string_view word, std::size_t hash, std::uint32_t document, std::uint64_t count);

    std::size_t wordCount() const { return words_.size(); }
    std::size_t postingCount() const { return postings_.size(); }
    bool empty() const { return words_.empty(); }
    void clear();

    // The gathered words in ascending byte order, each with its postings in the
    // order they were added. The cache is unchanged.
    struct Grouped {
        std::vector<std::string_view> words;             // ascending
        std::vector<std::vector<Posting>::size_type> starts;  // postings of words[i]: [starts[i], starts[i + 1])
        std::vector<Posting> postings;
        std::span<const Posting> postingsOf(std::size_t i) const {
            return std::span<const Posting>(postings).subspan(starts[i], starts[i + 1] - starts[i]);
        }
    };
    Grouped grouped() const;

private:
    struct Word {
        std::uint32_t offset = 0;
        std::uint32_t length = 0;
        std::size_t hash = 0;
    };
    struct Entry {
        std::uint32_t word = 0;
        std::uint32_t document = 0;
        std::uint16_t count = 0;
    };
    std::string_view text(const Word& word) const { return std::string_view(text_).substr(word.offset, word.length); }
    void grow();

    std::string text_;                 // every word, one after the other
    std::vector<Word> words_;
    std::vector<std::uint32_t> slots_;  // index + 1 into words_, 0 for an empty slot; a power of two
    std::vector<Entry> postings_;
};

}  // namespace corvix
