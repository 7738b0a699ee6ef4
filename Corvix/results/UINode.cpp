#include "Corvix/results/UINode.h"

#include "Corvix/core/FSUtilities.h"
#include "Corvix/core/UTIAssistant.h"
#include "Corvix/results/ByteCountText.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

namespace corvix {
namespace {

constexpr const char* kCalculating = "Calculating\u2026";

std::atomic<std::uint64_t>& creationCounter() {
    static std::atomic<std::uint64_t> counter{0};
    return counter;
}

// What a row made from a URL reads of its item, in one call.
struct ItemFacts {
    bool exists = false;
    bool isDirectory = false;
    std::uint64_t size = 0;  // regular files only: folders have no size of their own
    std::int64_t modificationDate = 0;
    std::int64_t creationDate = 0;
    std::int64_t lastAccessDate = 0;
};

ItemFacts readItemFacts(const std::string& path) {
    ItemFacts facts;
    struct statx info {};
    const unsigned mask = STATX_TYPE | STATX_SIZE | STATX_MTIME | STATX_ATIME | STATX_BTIME;
    // A link is described by what it points to; a dangling link by itself.
    if (::statx(AT_FDCWD, path.c_str(), AT_NO_AUTOMOUNT, mask, &info) != 0 &&
        ::statx(AT_FDCWD, path.c_str(), AT_NO_AUTOMOUNT | AT_SYMLINK_NOFOLLOW, mask, &info) != 0) {
        return facts;
    }
    facts.exists = true;
    facts.isDirectory = S_ISDIR(info.stx_mode);
    if (S_ISREG(info.stx_mode) && (info.stx_mask & STATX_SIZE)) facts.size = info.stx_size;
    if (info.stx_mask & STATX_MTIME) facts.modificationDate = info.stx_mtime.tv_sec;
    if (info.stx_mask & STATX_BTIME) facts.creationDate = info.stx_btime.tv_sec;
    if (info.stx_mask & STATX_ATIME) facts.lastAccessDate = info.stx_atime.tv_sec;
    return facts;
}

std::string kindText(const platform::URL& url, bool isLeaf) {
    if (isLeaf) return UTIAssistant::shared().kindStringForFile(url);
    return UTIAssistant::shared().kindStringForExtension(url.pathExtension()).value_or("Folder");
}

bool sameChildren(const std::vector<UINodePtr>& left, const std::vector<UINodePtr>& right) {
    return std::equal(left.begin(), left.end(), right.begin(), right.end(),
                      [](const UINodePtr& a, const UINodePtr& b) { return a->id() == b->id(); });
}

std::atomic<std::uint64_t> anyDetailsChange{0};

}  // namespace

bool UINode::Changable::operator==(const Changable& other) const {
    return displayKind == other.displayKind && displayStrikeThroughText == other.displayStrikeThroughText &&
           displayIcon256xLarge == other.displayIcon256xLarge && displayPreview == other.displayPreview &&
           hasLoadedAdditionalDetails == other.hasLoadedAdditionalDetails && kind == other.kind &&
           mailHeader == other.mailHeader && labelColors == other.labelColors && tagNames == other.tagNames &&
           hasLoadedTagNames == other.hasLoadedTagNames && sameChildren(children, other.children) &&
           currentColorIndex == other.currentColorIndex && tryCollectSummaryLines == other.tryCollectSummaryLines &&
           deleteFromResultsIfMissing == other.deleteFromResultsIfMissing &&
           hasTriedToLoadPreview == other.hasTriedToLoadPreview && visualStatesChecked == other.visualStatesChecked &&
           totalSize == other.totalSize && displayTotalSize == other.displayTotalSize &&
           contentSearchResultsRank == other.contentSearchResultsRank &&
           hasCalculatedFolderSize == other.hasCalculatedFolderSize;
}

UINode::UINode(Passkey, platform::URL fileURL)
    : id_(),
      fileURL_(std::move(fileURL)),
      nodeCreated_(platform::Date::now()),
      creationSequence_(creationCounter().fetch_add(1) + 1),
      dynamic_(std::make_shared<const Changable>()) {
    const std::string path = fileURL_.path();
    displayPath_ = deletingLastPathComponent(path);
    displayInside_ = lastPathComponent(displayPath_);
}

UINodePtr UINode::make(SearchResult searchResult, const std::shared_ptr<const NodeQuery>& windowQuery) {
    auto node = std::make_shared<UINode>(Passkey{}, searchResult.url);
    node->modificationDate_ = searchResult.modDate;
    node->creationDate_ = searchResult.creationDate;
    node->lastAccessDate_ = searchResult.lastAccessDate;

    std::vector<std::string> contentWords;
    if (windowQuery) {
        node->displayWordsToHighlight_ = windowQuery->searchWordsHighlightStrings;
        node->displayWordsToHighlightIsCaseSensitive_ = windowQuery->matchIsCaseSensitive;
        if (windowQuery->contentSearch) contentWords = windowQuery->contentSearch->words;
    }

    const std::string path = searchResult.url.path();
    Changable details;
    details.totalSize = searchResult.size;
    if (searchResult.tags) {
        details.tagNames = *searchResult.tags;
        details.hasLoadedTagNames = true;
    }
    if (searchResult.isDirectory) {
        details.kind = FSUtilities::shared().hasPackageExtension(path) ? Kind::package : Kind::folder;
    } else if (searchResult.summaryLines && !searchResult.summaryLines->empty()) {
        details.kind = Kind::fileWithContentSummary;
    }
    details.displayKind = kindText(searchResult.url, isLeaf(details.kind));
    details.displayTotalSize = sizeText(searchResult.size);
    details.deleteFromResultsIfMissing = searchResult.checkToSeeIfItExists;
    details.tryCollectSummaryLines = searchResult.tryCollectSummaryLines;
    details.contentSearchResultsRank = searchResult.contentSearchResultsRank;
    node->displayIcon16x_ = iconKeyPreferingExtension(path, details.kind);
    if (details.kind == Kind::fileWithContentSummary) {
        // Summary rows do not point back at their file row.
        for (const auto& line : *searchResult.summaryLines) {
            details.children.push_back(makeSummaryLine(line, contentWords, searchResult.url));
        }
    }
    node->hasChildren_.store(!details.children.empty());
    node->dynamic_.access([&](std::shared_ptr<const Changable>& held) {
        held = std::make_shared<const Changable>(std::move(details));
    });
    node->suppliedSearchResult_.access([&](std::optional<SearchResult>& held) { held = std::move(searchResult); });
    return node;
}

UINode::ItemDescription UINode::describeItem(const platform::URL& url, bool loadTrueIcon) {
    ItemDescription item;
    item.url = url;
    const std::string path = url.path();
    const ItemFacts facts = readItemFacts(path);
    item.modificationDate = facts.modificationDate;
    item.creationDate = facts.creationDate;
    item.lastAccessDate = facts.lastAccessDate;
    if (facts.exists && facts.isDirectory) {
        item.kind = FSUtilities::shared().hasPackageExtension(path) ? Kind::package : Kind::folder;
    }
    item.displayKind = kindText(url, isLeaf(item.kind));
    item.size = facts.size;
    item.icon = loadTrueIcon ? NodeIconKey{NodeIconKey::Source::itemItself, url.pathExtension(), path}
                             : *iconKeyPreferingExtension(path, item.kind);
    return item;
}

UINodePtr UINode::make(ItemDescription item, const UINodePtr& parent, const UINodePtr& replacing,
                       std::vector<std::string> displayWordsToHighlight) {
    auto node = std::make_shared<UINode>(Passkey{}, std::move(item.url));
    if (replacing) node->replacedID_ = replacing->id();
    node->parent_ = parent;
    node->displayWordsToHighlight_ = std::move(displayWordsToHighlight);
    node->modificationDate_ = item.modificationDate;
    node->creationDate_ = item.creationDate;
    node->lastAccessDate_ = item.lastAccessDate;
    node->displayIcon16x_ = std::move(item.icon);

    Changable details;
    details.kind = item.kind;
    details.displayKind = std::move(item.displayKind);
    details.totalSize = item.size;
    details.displayTotalSize = sizeText(item.size);
    node->dynamic_.access([&](std::shared_ptr<const Changable>& held) {
        held = std::make_shared<const Changable>(std::move(details));
    });
    return node;
}

UINodePtr UINode::make(const platform::URL& url, const UINodePtr& parent, const UINodePtr& replacing,
                       bool loadTrueIcon, std::vector<std::string> displayWordsToHighlight) {
    return make(describeItem(url, loadTrueIcon), parent, replacing, std::move(displayWordsToHighlight));
}

UINodePtr UINode::makeSummaryLine(std::string summaryLine, std::vector<std::string> wordsToHighlight,
                                  const platform::URL& fileURL) {
    auto node = std::make_shared<UINode>(Passkey{}, fileURL);
    node->summaryLine_ = std::move(summaryLine);
    node->displayWordsToHighlight_ = std::move(wordsToHighlight);
    node->displayPath_.clear();
    node->displayInside_.clear();
    Changable details;
    details.kind = Kind::contentSummary;
    details.hasLoadedAdditionalDetails = true;
    node->dynamic_.access([&](std::shared_ptr<const Changable>& held) {
        held = std::make_shared<const Changable>(std::move(details));
    });
    return node;
}

std::uint64_t UINode::detailsEpoch() { return anyDetailsChange.load(std::memory_order_acquire); }

void UINode::updateSuppliedSearchResult(const std::function<void(SearchResult&)>& update) {
    suppliedSearchResult_.access([&](std::optional<SearchResult>& held) {
        if (held) update(*held);
    });
    detailsVersion_.fetch_add(1, std::memory_order_acq_rel);
    anyDetailsChange.fetch_add(1, std::memory_order_acq_rel);
}

bool UINode::strikeThroughDisplayNameIfMissing() const {
    return suppliedSearchResult_.access(
        [](const std::optional<SearchResult>& held) { return held && held->strikeThroughDisplayNameIfMissing; });
}

void UINode::changed(Changable changes) {
    auto snapshot = std::make_shared<const Changable>(std::move(changes));
    const bool hasChildren = !snapshot->children.empty();
    isInChanged_.store(true);
    // The old snapshot is released outside the lock: it may hold the last
    // reference to child rows, whose release must not run under our lock.
    dynamic_.access([&](std::shared_ptr<const Changable>& held) { held.swap(snapshot); });
    hasChildren_.store(hasChildren, std::memory_order_release);
    // After the swap: whoever reads the new version reads the new details.
    detailsVersion_.fetch_add(1, std::memory_order_acq_rel);
    anyDetailsChange.fetch_add(1, std::memory_order_acq_rel);
    isInChanged_.store(false);
}

void UINode::changeDynamic(const std::function<void(Changable&)>& change) {
    Changable copy = *dynamic();
    change(copy);
    changed(std::move(copy));
}

void UINode::purgeChildren() {
    if (kind() != Kind::folder) return;
    changeDynamic([](Changable& details) { details.children.clear(); });
}

void UINode::markSizeCalculating() {
    const auto details = dynamic();
    if (details->kind != Kind::folder || details->hasCalculatedFolderSize) return;
    changeDynamic([](Changable& copy) { copy.displayTotalSize = kCalculating; });
}

void UINode::setCalculatedFolderSize(std::uint64_t size) {
    changeDynamic([size](Changable& copy) {
        copy.totalSize = size;
        copy.displayTotalSize = sizeText(size);
        copy.hasCalculatedFolderSize = true;
    });
}

void UINode::clearSizeCalculatingIfPending() {
    if (hasCalculatedFolderSize()) return;
    changeDynamic([](Changable& copy) { copy.displayTotalSize = sizeText(copy.totalSize); });
}

std::optional<NodeIconKey> UINode::iconKeyPreferingExtension(std::string_view path, Kind kind) {
    const std::string extension = pathExtension(path);
    switch (kind) {
    case Kind::file:
    case Kind::fileWithContentSummary:
        return NodeIconKey{NodeIconKey::Source::typeOfExtension, extension, {}};
    case Kind::folder:
        return NodeIconKey{NodeIconKey::Source::folder, extension, {}};
    case Kind::package:
        return NodeIconKey{NodeIconKey::Source::itemItself, extension, std::string(path)};
    case Kind::contentSummary:
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace corvix
