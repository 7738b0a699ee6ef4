#pragma once
// The posting list of one word (value of "W" + word): which documents (file ids)
// contain the word and how often. Written and read here only. Layout:
//
//   offset  width  field
//   0       4      L1: byte length of the packed ids, unsigned little-endian
//   4       L1     the ids ascending, delta-coded (first id, then each minus the one
//                  before), as a packed number list (Corvix/core/NumberBuffer.h)
//   4+L1    4      L2: byte length of the counts, unsigned little-endian (2 per id)
//   8+L1    L2     one unsigned 16-bit little-endian occurrence count per id, in id order
//
// An empty list is eight zero bytes. A damaged value (a length running past the
// end, a packed list that does not decode, ids past 2^32 - 1 or an id twice)
// decodes to an empty list; ids without a count are dropped.
//
// A container made from a stored value decodes it on first use, so scans over
// many records decode only what they touch. No lock: one thread at a time.

#include "Corvix/contentindex/lmdb/DataConvertible.h"
#include "platform/foundation/Data.h"

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace corvix {

class WordContainer {
public:
    static constexpr std::uint16_t kMaxCount = 65535;
    // (document id, occurrence count), ascending by id, each id once.
    using Postings = std::vector<std::pair<std::uint32_t, std::uint16_t>>;

    // A new list holding one document; its count is `ocurrences`, at most 65535.
    WordContainer(std::string word, std::uint32_t firstDocumentID, std::uint64_t ocurrences);
    // A list read from the index, decoded now when `unpack` is set, else on first use.
    WordContainer(std::string word, platform::Data loadedData, bool unpack);

    const std::string& word() const { return word_; }
    bool isDecoded() const { return !loadedData_.has_value(); }
    std::string debug() const;

    // Decodes the stored value, once; nothing when already decoded.
    void load();

    // The document ids, ascending.
    std::vector<std::uint32_t> documents();
    // Every document with its count, ascending by id.
    const Postings& documentsAndUsage();
    // The count of one document; none when it is not listed.
    std::optional<std::uint16_t> occurrences(std::uint32_t documentID);

    // Adds `ocurrences` (at most 65535) for a document: a document not yet listed
    // gets ocurrences + 1, a listed one its count plus ocurrences; counts stop at 65535.
    void add(std::uint32_t fileID, std::uint64_t ocurrences);
    void remove(std::uint32_t fileID);
    // Drops every listed id in `deadIDs`; an empty set leaves a stored value undecoded.
    void remove(const std::unordered_set<std::uint32_t>& deadIDs);

    // The two variable parts of the record, and the whole record.
    platform::Data packedDocumentIDs();
    platform::Data documentOccurenceCounts();
    platform::Data dataToStore();

    // Containers compare by their words alone.
    bool operator==(const WordContainer& other) const { return word_ == other.word_; }
    std::strong_ordering operator<=>(const WordContainer& other) const { return word_ <=> other.word_; }

    // Decodes a stored value into `postings` (cleared first); false, with it empty,
    // for a damaged value.
    static bool decode(lmdb::ByteView stored, Postings& postings);

private:
    std::string word_;
    std::optional<platform::Data> loadedData_;
    Postings documentIDs_;
};

}  // namespace corvix
