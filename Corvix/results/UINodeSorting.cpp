/*
 * Sorts result rows by turning each node into a key whose compare values are worked out once, then
 * ordering the keys. sortNodes() makes the parameters and one key per node; sortedHeads() stably
 * sorts small heads that carry a name prefix, a score and an index back into the keys, and that
 * index picks the nodes. sortKeys() does the same for keys a caller already holds. Keys must be
 * compared under the column they were made for.
 */
#include "Corvix/results/UINode.h"

#include "Corvix/core/FSUtilities.h"
#include "Corvix/results/NodeSortKeys.h"
#include "Corvix/results/SortCollation.h"
#include "platform/foundation/UserDefaults.h"

#include <unicode/unistr.h>

#include <algorithm>
#include <numeric>

namespace corvix {
namespace {

std::string lowercased(std::string_view text) {
    // The root locale keeps the result independent of the user's language; Turkish rules would
    // turn "I" into a dotless i.
    icu::UnicodeString unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    unicode.toLower(icu::Locale::getRoot());
    std::string result;
    unicode.toUTF8String(result);
    return result;
}

std::string tagsKey(std::vector<std::string> tags) {
    // Sorting makes the key independent of the order the tags came in: "work", "home" and "home",
    // "work" both give "home,work".
    std::sort(tags.begin(), tags.end());
    std::string joined;
    for (std::size_t i = 0; i < tags.size(); ++i) {
        if (i > 0) joined += ',';
        joined += tags[i];
    }
    return joined;
}

// The name order: the prefix decides unless it is the same.
bool nameBefore(const NodeSortHead& aHead, const NodeSortKey& a, const NodeSortHead& bHead, const NodeSortKey& b) {
    if (aHead.namePrefix != bHead.namePrefix) return aHead.namePrefix < bHead.namePrefix;
    return a.name < b.name;
}

// A signed number as an unsigned one in the same order.
std::uint64_t ordered(std::int64_t number) {
    // Flipping the top bit puts negatives below positives: the smallest number becomes 0, -1
    // becomes 0x7FFFFFFFFFFFFFFF and 0 becomes 0x8000000000000000.
    return static_cast<std::uint64_t>(number) ^ (std::uint64_t{1} << 63);
}

std::unique_ptr<const std::string> textKey(std::string key) {
    return std::make_unique<const std::string>(std::move(key));
}

template <class T>
bool directed(const T& a, const T& b, bool asc) {
    // Descending swaps the operands instead of negating the result, so equal values give false
    // both ways, as std::stable_sort requires.
    return asc ? a < b : b < a;
}

}  // namespace

// Packs the key's first bytes with the earliest byte highest, so comparing words as unsigned
// numbers agrees with comparing bytes. "ab" makes the first word 0x6162000000000000, the missing
// bytes being zeros. Longer keys are cut, so an equal prefix decides nothing and nameBefore() goes
// on to the full key.
NamePrefix NamePrefix::of(std::string_view key) {
    NamePrefix prefix;
    std::size_t at = 0;
    for (auto& word : prefix.words) {
        for (int i = 0; i < 8; ++i, ++at) {
            word <<= 8;
            if (at < key.size()) word |= static_cast<unsigned char>(key[at]);
        }
    }
    return prefix;
}

// With both settings on, a matching folder gets -1500, another folder -1000, a matching file -500
// and the rest 0. Only the name is lowercased here, so queryWords must arrive lowercased.
int UINode::sortScore(bool moveFoldersToTop, bool moveMatchesToTop, std::string_view queryWords) const {
    int score = 0;
    if (moveFoldersToTop && kind() == Kind::folder) score = -1000;
    if (moveMatchesToTop) {
        const std::string name = lowercased(fileURL().deletingPathExtension().lastPathComponent());
        if (name.starts_with(queryWords)) score -= 500;
    }
    return score;
}

SharedSortKey UINode::nameSortKey() const {
    // Read before the display name: if the details change in between, the key bears the old stamp
    // and the next call makes it again. Read afterwards, an old name could pass as current.
    const std::uint64_t version = detailsVersion();
    auto cached = nameSortKey_.value(locks_);
    if (cached && cached.stamp() == version) return cached;
    SharedSortKey made = standardSharedSortKey(displayName(), version);
    nameSortKey_.access(locks_, [&](SharedSortKey& held) { held = made; });
    return made;
}

NodeSortParameters NodeSortParameters::make(Column column, bool currentColumnReversed, const NodeQuery* query) {
    NodeSortParameters parameters;
    parameters.column = column;
    parameters.ascending = !currentColumnReversed;
    if (query) {
        auto& defaults = platform::UserDefaults::standard();
        parameters.moveFoldersToTop = defaults.boolForKey("moveFoldersToTop");
        parameters.moveMatchesToTop = defaults.boolForKey("moveItemsStartingWithQueryToTop");
        parameters.queryWords = query->sortQueryWords();
    }
    return parameters;
}

NodeSortKey NodeSortKey::make(const UINodePtr& node, const NodeSortParameters& parameters) {
    NodeSortKey key;
    key.node = node.get();
    // Read first: a change made while the key is built makes the key stale, never wrong.
    key.detailsVersion = static_cast<std::uint32_t>(node->detailsVersion());
    if (parameters.column == Column::image) return key;
    key.name = node->nameSortKey();
    // Dates and rank are signed and go through ordered() to compare as unsigned numbers. The text
    // is set for kind, inside, tags and path only and is null otherwise; sortsBeforeByValue()
    // dereferences it unchecked for those four.
    switch (parameters.column) {
    case Column::name:
        key.sortScore = node->sortScore(parameters.moveFoldersToTop, parameters.moveMatchesToTop, parameters.queryWords);
        break;
    case Column::size: key.number = node->totalSize(); break;
    case Column::modDate: key.number = ordered(node->modificationDate()); break;
    case Column::created: key.number = ordered(node->creationDate()); break;
    case Column::lastAccessDate: key.number = ordered(node->lastAccessDate()); break;
    case Column::kind: key.text = textKey(standardSortKey(node->displayKind())); break;
    case Column::inside: key.text = textKey(plainOrderKey(node->displayInside())); break;
    case Column::tags: key.text = textKey(caseInsensitiveSortKey(tagsKey(node->tagNames()))); break;
    case Column::path: key.text = textKey(plainOrderKey(node->displayPath())); break;
    case Column::rank: key.number = ordered(node->contentSearchResultsRank()); break;
    case Column::image: break;
    }
    return key;
}

NodeSortHead NodeSortHead::of(const NodeSortKey& key, std::uint32_t index) {
    return {NamePrefix::of(key.name.bytes()), key.sortScore, index};
}

bool sortsBeforeByValue(const NodeSortHead& aHead, const NodeSortKey& a, const NodeSortHead& bHead,
                        const NodeSortKey& b, const NodeSortParameters& parameters) {
    const bool asc = parameters.ascending;
    switch (parameters.column) {
    case Column::image: return false;  // the input order stays
    case Column::name: return sortsBefore(aHead, a, bHead, b, parameters);
    case Column::size:
    case Column::modDate:
    case Column::created:
    case Column::lastAccessDate:
    case Column::rank:
        if (a.number != b.number) return directed(a.number, b.number, asc);
        break;
    case Column::kind:
    case Column::inside:
    case Column::tags:
    case Column::path:
        if (*a.text != *b.text) return directed(*a.text, *b.text, asc);
        break;
    }
    // Rows equal in the column are listed A to Z whatever the direction.
    return nameBefore(aHead, a, bHead, b);
}

bool sameSortValues(const NodeSortKey& a, const NodeSortKey& b) {
    const bool sameName = a.name == b.name;
    // Two null texts pass at the pointer test; a null beside a set text counts as different. The
    // node and its details version are not compared.
    const bool sameText = a.text == b.text || (a.text && b.text && *a.text == *b.text);
    return sameName && sameText && a.sortScore == b.sortScore && a.number == b.number;
}

std::vector<NodeSortHead> sortedHeads(const std::vector<NodeSortKey>& keys, const NodeSortParameters& parameters) {
    // The heads are sorted (small, side by side, moved without reference counts).
    std::vector<NodeSortHead> heads;
    heads.reserve(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        heads.push_back(NodeSortHead::of(keys[i], static_cast<std::uint32_t>(i)));
    }
    if (parameters.column == Column::image) return heads;  // the input order stays
    // Rows that tie keep their input order. The comparator reaches the keys through the heads'
    // indices, so the keys must not move until the sort is done.
    std::stable_sort(heads.begin(), heads.end(), [&](const NodeSortHead& a, const NodeSortHead& b) {
        return sortsBefore(a, keys[a.key], b, keys[b.key], parameters);
    });
    return heads;
}

void sortKeys(std::vector<NodeSortKey>& keys, const NodeSortParameters& parameters) {
    if (parameters.column == Column::image || keys.size() < 2) return;
    // The order is made before the heads and the heads freed before the keys
    // move: for a million rows, blocks freed in another order left 16 MB of
    // holes in the heap that stayed resident.
    std::vector<std::uint32_t> order(keys.size());
    {
        const auto heads = sortedHeads(keys, parameters);
        for (std::size_t i = 0; i < heads.size(); ++i) order[i] = heads[i].key;
    }
    std::vector<NodeSortKey> sorted;
    sorted.reserve(keys.size());
    // Each index occurs once in the order, so no key is moved from twice: with 2, 0, 1 the third
    // key comes first.
    for (const std::uint32_t index : order) sorted.push_back(std::move(keys[index]));
    keys = std::move(sorted);
}

std::vector<UINodePtr> UINode::sortNodes(const std::vector<UINodePtr>& nodes, Column byColumn,
                                         bool currentColumnReversed, const NodeQuery* forQuery) {
    if (byColumn == Column::image || nodes.size() < 2) return nodes;
    const auto parameters = NodeSortParameters::make(byColumn, currentColumnReversed, forQuery);
    std::vector<NodeSortKey> keys;
    keys.reserve(nodes.size());
    for (const auto& node : nodes) keys.push_back(NodeSortKey::make(node, parameters));
    std::vector<UINodePtr> sorted;
    sorted.reserve(keys.size());
    for (const auto& head : sortedHeads(keys, parameters)) sorted.push_back(nodes[head.key]);
    return sorted;
}

std::string NodeQuery::sortQueryWords() const {
    // The parts are joined with nothing between them: "re" and "port" give "report". No parts give
    // an empty string, which each name starts with, so sortScore() then shifts all rows alike.
    return std::accumulate(searchWordPartsLowered.begin(), searchWordPartsLowered.end(), std::string());
}

}  // namespace corvix
