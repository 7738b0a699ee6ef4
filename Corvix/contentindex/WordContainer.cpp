/*
 * Keeps the postings of one word, pairs of document id and 16-bit count in ascending id order, and
 * converts them to and from a stored record: a 32-bit length, the packed ids, a second length, the
 * counts. A container made from a record can hold the raw bytes until a method needs the postings,
 * so even calls that only ask for something may change the object. Searches, additions and packing
 * all depend on the id order being kept.
 */
#include "Corvix/contentindex/WordContainer.h"

#include "Corvix/contentindex/RecordReader.h"
#include "Corvix/contentindex/PackedIDList.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace corvix {

namespace {

// Stops at the limit where a plain cast would wrap: 65536 would become 0.
std::uint16_t capped(std::uint64_t count) {
    return static_cast<std::uint16_t>(std::min<std::uint64_t>(count, WordContainer::kMaxCount));
}

void appendLength(platform::Data& bytes, std::size_t length) {
    if (length > std::numeric_limits<std::uint32_t>::max()) {
        // Would take more than 2^32 postings of one word; no index gets near it.
        throw std::length_error("posting list too long for its record");
    }
    // The place is kept as an offset because resize may move the buffer; the pointer is taken only
    // afterwards.
    const std::size_t at = bytes.size();
    bytes.resize(at + 4);
    lmdb::storeLittleEndian(static_cast<std::uint32_t>(length), bytes.data() + at);
}

}  // namespace

WordContainer::WordContainer(std::string word, std::uint32_t firstDocumentID, std::uint64_t ocurrences)
    : word_(std::move(word)), documentIDs_{{firstDocumentID, capped(ocurrences)}} {}

WordContainer::WordContainer(std::string word, platform::Data loadedData, bool unpack)
    : word_(std::move(word)), loadedData_(std::move(loadedData)) {
    if (unpack) load();
}

std::string WordContainer::debug() const {
    if (!isDecoded()) return word_ + ": " + std::to_string(loadedData_->size()) + " stored bytes";
    return word_ + ": " + std::to_string(documentIDs_.size()) + " documents";
}

// On false `postings` is empty, whatever it held before: it is cleared first and filled only after
// every test has passed.
bool WordContainer::decode(lmdb::ByteView stored, Postings& postings) {
    postings.clear();
    RecordReader reader(stored);
    const auto idsLength = reader.read<std::uint32_t>();
    const auto packedIDs = idsLength ? reader.bytes(*idsLength) : std::nullopt;
    std::vector<std::uint32_t> ids;
    if (!packedIDs || !unpackAscendingIDs(*packedIDs, ids)) return false;
    // An id twice (a zero step after the first) means the record cannot be trusted.
    if (std::adjacent_find(ids.begin(), ids.end()) != ids.end()) return false;
    const auto countsLength = reader.read<std::uint32_t>();
    const auto counts = countsLength ? reader.bytes(*countsLength) : std::nullopt;
    // A record that breaks off before its counts are complete is refused if it names documents,
    // but with no ids it is a valid empty list.
    if (!counts) return ids.empty();

    // Ids without a count are dropped, surplus counts ignored.
    const std::size_t pairs = std::min(ids.size(), counts->size() / 2);
    postings.reserve(pairs);
    for (std::size_t i = 0; i < pairs; ++i) {
        postings.emplace_back(ids[i], lmdb::loadLittleEndian<std::uint16_t>(counts->data() + 2 * i));
    }
    return true;
}

// Decodes at most once, as dropping the bytes marks the container as decoded. Bytes that decode
// refuses are dropped as well and leave an empty list.
void WordContainer::load() {
    if (!loadedData_) return;
    decode(*loadedData_, documentIDs_);
    loadedData_.reset();
}

std::vector<std::uint32_t> WordContainer::documents() {
    load();
    std::vector<std::uint32_t> ids;
    ids.reserve(documentIDs_.size());
    for (const auto& [id, count] : documentIDs_) ids.push_back(id);
    return ids;
}

const WordContainer::Postings& WordContainer::documentsAndUsage() {
    load();
    return documentIDs_;
}

std::optional<std::uint16_t> WordContainer::occurrences(std::uint32_t documentID) {
    load();
    auto found = std::lower_bound(documentIDs_.begin(), documentIDs_.end(), documentID,
                                  [](const auto& posting, std::uint32_t id) { return posting.first < id; });
    if (found == documentIDs_.end() || found->first != documentID) return std::nullopt;
    return found->second;
}

void WordContainer::add(std::uint32_t fileID, std::uint64_t ocurrences) {
    load();
    const std::uint16_t added = capped(ocurrences);
    // New documents carry fresh, larger ids: the end is the usual place.
    auto position = !documentIDs_.empty() && documentIDs_.back().first < fileID
                        ? documentIDs_.end()
                        : std::lower_bound(documentIDs_.begin(), documentIDs_.end(), fileID,
                                           [](const auto& posting, std::uint32_t id) { return posting.first < id; });
    if (position != documentIDs_.end() && position->first == fileID) {
        // Added in 64 bits and then capped, since two counts can exceed 16 bits: 60000 + 10000
        // cast directly would be stored as 4464.
        position->second = capped(std::uint64_t(position->second) + added);
    } else {
        documentIDs_.insert(position, {fileID, added == kMaxCount ? kMaxCount : static_cast<std::uint16_t>(added + 1)});
    }
}

void WordContainer::remove(std::uint32_t fileID) {
    load();
    std::erase_if(documentIDs_, [fileID](const auto& posting) { return posting.first == fileID; });
}

void WordContainer::remove(const std::unordered_set<std::uint32_t>& deadIDs) {
    // Leaves before load(), so a container with nothing to remove keeps its bytes undecoded.
    // Otherwise one pass handles the whole set, and the remaining postings keep their order.
    if (deadIDs.empty()) return;
    load();
    if (documentIDs_.empty()) return;
    std::erase_if(documentIDs_, [&deadIDs](const auto& posting) { return deadIDs.contains(posting.first); });
}

platform::Data WordContainer::packedDocumentIDs() {
    return packAscendingIDs(documents());
}

// Written in the order of the ids, because decode pairs the two lists by position alone.
platform::Data WordContainer::documentOccurenceCounts() {
    load();
    platform::Data bytes(2 * documentIDs_.size());
    for (std::size_t i = 0; i < documentIDs_.size(); ++i) {
        lmdb::storeLittleEndian(documentIDs_[i].second, bytes.data() + 2 * i);
    }
    return bytes;
}

platform::Data WordContainer::dataToStore() {
    const platform::Data ids = packedDocumentIDs();
    const platform::Data counts = documentOccurenceCounts();
    platform::Data record;
    // The 8 bytes are the two length fields. An empty list still writes both, and two documents
    // add 4 bytes of counts to their packed ids.
    record.reserve(8 + ids.size() + counts.size());
    appendLength(record, ids.size());
    record.insert(record.end(), ids.begin(), ids.end());
    appendLength(record, counts.size());
    record.insert(record.end(), counts.begin(), counts.end());
    return record;
}

}  // namespace corvix
