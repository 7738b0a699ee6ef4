#pragma once
// The pieces of the one sort of result rows: the settings a sort runs with, the
// key made once per row (the comparisons read only keys), and the comparison of
// two keys. UINode::sortNodes() is built from them; the result model keeps the
// sorted keys of its set between batches, so that a batch costs the sort of the
// batch and one merge rather than a sort of everything, with the same order.

#include "Corvix/results/Column.h"
#include "Corvix/results/NodeQuery.h"
#include "Corvix/results/SortCollation.h"
#include "Corvix/results/UINode.h"

#include <array>
#include <compare>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace corvix {

struct NodeSortParameters {
    Column column = Column::name;
    bool ascending = true;
    bool moveFoldersToTop = false;  // "moveFoldersToTop", read only with a query
    bool moveMatchesToTop = false;  // "moveItemsStartingWithQueryToTop", likewise
    std::string queryWords;         // NodeQuery::sortQueryWords(), "" without a query

    // Reads the two settings (once per call) when there is a query.
    static NodeSortParameters make(Column column, bool currentColumnReversed, const NodeQuery* query);
    bool operator==(const NodeSortParameters&) const = default;
};

// The first bytes of a name's standard-order key as big-endian words,
// zero-padded: two names whose prefixes differ order as their prefixes do. Long
// enough to pass the words names commonly start with ("Screenshot 2024-",
// "IMG_20"), so that a comparison seldom reaches the key's text.
struct NamePrefix {
    std::array<std::uint64_t, 3> words{};
    static NamePrefix of(std::string_view key);
    auto operator<=>(const NamePrefix&) const = default;
};

// What the comparisons read of one row; only what the column needs is filled.
// A window keeps one per row, so it holds no more than that: what decides most
// comparisons (the name's prefix) is kept beside it, in a NodeSortHead.
struct NodeSortKey {
    // Not kept alive by the key: whoever holds keys holds their rows (a window's
    // set keeps its rows beside their keys, a sort the rows it sorts).
    UINode* node = nullptr;
    SharedSortKey name;  // standard-order key of displayName()
    // The column's number (a size, a date or the rank) in an order-keeping
    // unsigned form: a set holds a key per row, so the key holds one number.
    std::uint64_t number = 0;
    // The column's text key (kind, inside, tags or path); only for those columns.
    std::unique_ptr<const std::string> text;
    // The row's details when the key was made; its low 32 bits, enough to tell
    // whether they changed since (four billion changes of one row apart).
    std::uint32_t detailsVersion = 0;
    std::int32_t sortScore = 0;

    static NodeSortKey make(const UINodePtr& node, const NodeSortParameters& parameters);
    // Whether the row's details are still those the key was made from.
    bool isCurrent() const { return static_cast<std::uint32_t>(node->detailsVersion()) == detailsVersion; }
};

// What decides most comparisons of one key, side by side with the others in a
// sort or a kept order, so that a comparison seldom reaches the key's own blocks.
// 32 bytes: a kept order moves its heads apart to let a key in.
struct NodeSortHead {
    NamePrefix namePrefix;  // of the key's name
    std::int32_t sortScore = 0;
    std::uint32_t key = 0;  // the key's index in its holder's keys
    static NodeSortHead of(const NodeSortKey& key, std::uint32_t index);
};

// Whether `a` (whose head is `aHead`) goes before `b`, for the columns other
// than the name; see sortsBefore().
bool sortsBeforeByValue(const NodeSortHead& aHead, const NodeSortKey& a, const NodeSortHead& bHead,
                        const NodeSortKey& b, const NodeSortParameters& parameters);

// Whether `a` (whose head is `aHead`) goes before `b`: a strict weak order;
// equal keys keep their order in a stable sort. The name column's comparison
// is here, where a merge's searches inline it: the heads decide it unless
// their prefixes are the same.
inline bool sortsBefore(const NodeSortHead& aHead, const NodeSortKey& a, const NodeSortHead& bHead,
                        const NodeSortKey& b, const NodeSortParameters& parameters) {
    if (parameters.column != Column::name) return sortsBeforeByValue(aHead, a, bHead, b, parameters);
    const bool asc = parameters.ascending;
    const NodeSortHead& first = asc ? aHead : bHead;
    const NodeSortHead& second = asc ? bHead : aHead;
    if (first.sortScore != second.sortScore) return first.sortScore < second.sortScore;
    if (first.namePrefix != second.namePrefix) return first.namePrefix < second.namePrefix;
    return asc ? a.name < b.name : b.name < a.name;
}

// Whether two keys of one row hold the same values to sort by.
bool sameSortValues(const NodeSortKey& a, const NodeSortKey& b);

// The heads of `keys` in their stable sorted order (each naming its key's index).
std::vector<NodeSortHead> sortedHeads(const std::vector<NodeSortKey>& keys, const NodeSortParameters& parameters);
// Sorts keys stably.
void sortKeys(std::vector<NodeSortKey>& keys, const NodeSortParameters& parameters);

}  // namespace corvix
