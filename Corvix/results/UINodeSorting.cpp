#include "Corvix/results/UINode.h"

#include "Corvix/core/FSUtilities.h"
#include "Corvix/results/SortCollation.h"
#include "platform/foundation/UserDefaults.h"

#include <unicode/unistr.h>

#include <algorithm>
#include <numeric>

namespace corvix {
namespace {

// What the comparisons of one sort read of a row, computed once per row before
// sorting; only the fields the column needs are filled.
struct Key {
    UINodePtr node;
    std::string name;  // standard collation key of displayName()
    int sortScore = 0;
    std::uint64_t totalSize = 0;
    std::int64_t modDate = 0;
    std::int64_t created = 0;
    std::int64_t lastAccessDate = 0;
    std::string text;  // the column's text key: kind, inside, tags or path
    std::int64_t rank = 0;
};

std::string lowercased(std::string_view text) {
    icu::UnicodeString unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    unicode.toLower(icu::Locale::getRoot());
    std::string result;
    unicode.toUTF8String(result);
    return result;
}

std::string tagsKey(std::vector<std::string> tags) {
    std::sort(tags.begin(), tags.end());
    std::string joined;
    for (std::size_t i = 0; i < tags.size(); ++i) {
        if (i > 0) joined += ',';
        joined += tags[i];
    }
    return joined;
}

template <class T>
bool directed(const T& a, const T& b, bool asc) {
    return asc ? a < b : b < a;
}

}  // namespace

int UINode::sortScore(bool moveFoldersToTop, bool moveMatchesToTop, std::string_view queryWords) const {
    int score = 0;
    if (moveFoldersToTop && kind() == Kind::folder) score = -1000;
    if (moveMatchesToTop) {
        const std::string name = lowercased(fileURL_.deletingPathExtension().lastPathComponent());
        if (name.starts_with(queryWords)) score -= 500;
    }
    return score;
}

std::vector<UINodePtr> UINode::sortNodes(const std::vector<UINodePtr>& nodes, Column byColumn,
                                         bool currentColumnReversed, const NodeQuery* forQuery) {
    if (byColumn == Column::image || nodes.size() < 2) return nodes;

    bool moveFoldersToTop = false;
    bool moveMatchesToTop = false;
    std::string queryWords;
    if (forQuery) {
        auto& defaults = platform::UserDefaults::standard();
        moveFoldersToTop = defaults.boolForKey("moveFoldersToTop");
        moveMatchesToTop = defaults.boolForKey("moveItemsStartingWithQueryToTop");
        queryWords = forQuery->sortQueryWords();
    }

    std::vector<Key> keys;
    keys.reserve(nodes.size());
    for (const auto& node : nodes) {
        Key key;
        key.node = node;
        key.name = standardSortKey(node->displayName());
        const auto details = node->dynamic();
        switch (byColumn) {
        case Column::name: key.sortScore = node->sortScore(moveFoldersToTop, moveMatchesToTop, queryWords); break;
        case Column::size: key.totalSize = details->totalSize; break;
        case Column::modDate: key.modDate = node->modificationDate(); break;
        case Column::created: key.created = node->creationDate(); break;
        case Column::lastAccessDate: key.lastAccessDate = node->lastAccessDate(); break;
        case Column::kind: key.text = standardSortKey(details->displayKind); break;
        case Column::inside: key.text = plainOrderKey(node->displayInside()); break;
        case Column::tags: key.text = caseInsensitiveSortKey(tagsKey(details->tagNames)); break;
        case Column::path: key.text = plainOrderKey(node->displayPath()); break;
        case Column::rank: key.rank = details->contentSearchResultsRank; break;
        case Column::image: break;
        }
        keys.push_back(std::move(key));
    }

    const bool asc = !currentColumnReversed;

    auto compare = [&](const Key& a, const Key& b) -> bool {
        switch (byColumn) {
        case Column::name:
            if (a.sortScore != b.sortScore) return directed(a.sortScore, b.sortScore, asc);
            return directed(a.name, b.name, asc);
        case Column::size:
            if (a.totalSize != b.totalSize) return directed(a.totalSize, b.totalSize, asc);
            break;
        case Column::modDate:
            if (a.modDate != b.modDate) return directed(a.modDate, b.modDate, asc);
            break;
        case Column::created:
            if (a.created != b.created) return directed(a.created, b.created, asc);
            break;
        case Column::lastAccessDate:
            if (a.lastAccessDate != b.lastAccessDate) return directed(a.lastAccessDate, b.lastAccessDate, asc);
            break;
        case Column::kind:
        case Column::inside:
        case Column::tags:
        case Column::path:
            if (a.text != b.text) return directed(a.text, b.text, asc);
            break;
        case Column::rank:
            if (a.rank != b.rank) return directed(a.rank, b.rank, asc);
            break;
        case Column::image: return false;
        }
        // Rows equal in the column are listed A to Z whatever the direction.
        return a.name < b.name;
    };
    std::stable_sort(keys.begin(), keys.end(), compare);

    std::vector<UINodePtr> sorted;
    sorted.reserve(keys.size());
    for (auto& key : keys) sorted.push_back(std::move(key.node));
    return sorted;
}

std::string NodeQuery::sortQueryWords() const {
    return std::accumulate(searchWordPartsLowered.begin(), searchWordPartsLowered.end(), std::string());
}

}  // namespace corvix
