/*
 * Gathers the postings of a build and hands them out grouped by word. add() finds the word in the
 * hash table or appends it, then records a posting under the word's index; grow() rebuilds the
 * table from the stored hashes. grouped() sorts indices and leaves the words in place. Its words
 * are views into the gathered text, so they must be used before the next add() or clear().
 */
#include "Corvix/contentindex/ContentIndexBuildWords.h"

#include <algorithm>
#include <numeric>

namespace corvix {

namespace {

constexpr std::size_t kFirstSlots = 1024;

}  // namespace

void ContentIndexBuildWords::add(std::string_view word, std::size_t hash, std::uint32_t document,
                                 std::uint64_t count) {
    // At least half the slots stay empty, so the probing below must end. The first call finds no
    // slots and makes 1024; the table doubles once 512 words are held.
    if ((words_.size() + 1) * 2 > slots_.size()) grow();
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = hash & mask;
    std::uint32_t index = 0;
    for (;;) {
        const std::uint32_t slot = slots_[at];
        if (slot == 0) {
            index = static_cast<std::uint32_t>(words_.size());
            words_.push_back({static_cast<std::uint32_t>(text_.size()), static_cast<std::uint32_t>(word.size()), hash});
            text_.append(word);
            slots_[at] = index + 1;
            break;
        }
        const Word& known = words_[slot - 1];
        // Different words can share a hash, so the text decides; comparing hashes first spares
        // most text comparisons.
        if (known.hash == hash && text(known) == word) {
            index = slot - 1;
            break;
        }
        at = (at + 1) & mask;
    }
    postings_.push_back({index, document, static_cast<std::uint16_t>(std::min<std::uint64_t>(count, 65535))});
}

void ContentIndexBuildWords::grow() {
    std::vector<std::uint32_t> slots(std::max(kFirstSlots, slots_.size() * 2), 0);
    const std::size_t mask = slots.size() - 1;
    for (std::uint32_t index = 0; index < words_.size(); ++index) {
        // The words are already distinct, so a free slot is enough and no text is compared.
        std::size_t at = words_[index].hash & mask;
        while (slots[at] != 0) at = (at + 1) & mask;
        slots[at] = index + 1;
    }
    slots_ = std::move(slots);
}

void ContentIndexBuildWords::clear() {
    // The storage goes too: a cache that grew for one large folder does not keep
    // its size for the rest of the build.
    text_ = std::string();
    words_ = std::vector<Word>();
    slots_ = std::vector<std::uint32_t>();
    postings_ = std::vector<Entry>();
}

ContentIndexBuildWords::Grouped ContentIndexBuildWords::grouped() const {
    std::vector<std::uint32_t> order(words_.size());
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(),
              [this](std::uint32_t a, std::uint32_t b) { return text(words_[a]) < text(words_[b]); });
    std::vector<std::uint32_t> rank(words_.size());
    // Inverts the order: "c", "a", "b" as added give order {1, 2, 0} and rank {2, 0, 1}.
    for (std::uint32_t i = 0; i < order.size(); ++i) rank[order[i]] = i;

    Grouped grouped;
    grouped.words.reserve(order.size());
    for (std::uint32_t index : order) grouped.words.push_back(text(words_[index]));
    // A counting sort by the word's rank keeps each word's postings in the order added.
    grouped.starts.assign(order.size() + 1, 0);
    // Counted one place late, so that summing gives starts: counts 2 and 3 stand as {0, 2, 3} and
    // become {0, 2, 5}.
    for (const Entry& entry : postings_) ++grouped.starts[rank[entry.word] + 1];
    std::partial_sum(grouped.starts.begin(), grouped.starts.end(), grouped.starts.begin());
    std::vector<std::vector<Posting>::size_type> next(grouped.starts.begin(), grouped.starts.end() - 1);
    grouped.postings.resize(postings_.size());
    for (const Entry& entry : postings_) grouped.postings[next[rank[entry.word]]++] = {entry.document, entry.count};
    return grouped;
}

}  // namespace corvix
