/*
 * Holds one result row in little memory. What is known when the row is made sits in plain fields,
 * texts and icons that rows have in common come from pools, and rarer data goes into a Seldom
 * block. Until a row gets children or its details are changed or frozen, it has no Changable
 * snapshot and the getters answer from the fields. A change edits a copy, swaps it in under the
 * row's lock, then raises the row's version and the program-wide epoch. The supplied SearchResult
 * is kept as its differences from the row, made by compacted() and undone by expanded().
 */
#include "Corvix/results/UINode.h"

#include "Corvix/core/FSUtilities.h"
#include "Corvix/core/UTIAssistant.h"
#include "Corvix/results/ByteCountText.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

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

// A failed lookup gives `exists` false and zeros.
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
    // statx() succeeds even where the file system lacks a field. stx_mask says which ones were
    // filled; the others stay 0, as the creation date does where no birth time is recorded.
    if (S_ISREG(info.stx_mode) && (info.stx_mask & STATX_SIZE)) facts.size = info.stx_size;
    if (info.stx_mask & STATX_MTIME) facts.modificationDate = info.stx_mtime.tv_sec;
    if (info.stx_mask & STATX_BTIME) facts.creationDate = info.stx_btime.tv_sec;
    if (info.stx_mask & STATX_ATIME) facts.lastAccessDate = info.stx_atime.tv_sec;
    return facts;
}

// A file with summary lines expands like a folder but is still a file: where
// its extension names no type it takes the file's own kind, never "Folder".
std::string kindText(const platform::URL& url, UINode::Kind kind) {
    if (UINode::isLeaf(kind)) return UTIAssistant::shared().kindStringForFile(url);
    if (auto byExtension = UTIAssistant::shared().kindStringForExtension(url.pathExtension())) return *byExtension;
    if (kind == UINode::Kind::fileWithContentSummary) return UTIAssistant::shared().kindStringForFile(url);
    return "Folder";
}

// Compares ids and their order, not the children's contents: a child that changed its own details
// leaves the parent's snapshots equal.
bool sameChildren(const std::vector<UINodePtr>& left, const std::vector<UINodePtr>& right) {
    return std::equal(left.begin(), left.end(), right.begin(), right.end(),
                      [](const UINodePtr& a, const UINodePtr& b) { return a->id() == b->id(); });
}

// Raised after the row's own version when details change, so one read of it tells whether some row
// has changed since the last look.
std::atomic<std::uint64_t> anyDetailsChange{0};

}  // namespace

// A field missing from this list would let two differing snapshots pass as equal, so a new field
// of Changable belongs here too.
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

// A SearchResult field added must be carried by compacted() and expanded().
static_assert(sizeof(SearchResult) == 424, "SearchResult changed: carry the new field in the row's compact copy");

// Returns the Folder that rows with this prefix share. The prefix runs up to and including the
// last slash, as "/a/b/" for "/a/b/c", and is empty for a path without one. The pool holds weak
// pointers, so a Folder lives as long as a row or a thread's `last` holds it.
std::shared_ptr<const UINode::Folder> UINode::folderFor(std::string_view prefix) {
    // Rows of one batch mostly share their folder: each thread remembers its last.
    thread_local std::shared_ptr<const Folder> last;
    if (last && last->prefix == prefix) return last;
    struct Pool {
        std::mutex mutex;
        std::unordered_map<std::string, std::weak_ptr<const Folder>> folders;
        std::size_t sweepAt = 1024;
    };
    static Pool& pool = *new Pool();  // never destroyed: rows may outlive static destruction
    const std::lock_guard guard(pool.mutex);
    auto& entry = pool.folders[std::string(prefix)];
    // A new entry and an expired one both lock to null, so the same branch fills either.
    auto folder = entry.lock();
    if (!folder) {
        auto made = std::make_shared<Folder>();
        made->prefix = std::string(prefix);
        // The texts are taken from a made-up child "x" by the path helpers: "/a/b/" becomes
        // "/a/b/x" and loses its last component again, while "/" becomes "/x".
        const std::string path = made->prefix.size() > 1 ? made->prefix.substr(0, made->prefix.size() - 1) + "/x"
                                                         : made->prefix + "x";
        made->displayPath = deletingLastPathComponent(path);
        made->displayInside = lastPathComponent(made->displayPath);
        folder = std::move(made);
        entry = folder;
        // Folders no row holds any more go once the pool has doubled.
        if (pool.folders.size() >= pool.sweepAt) {
            std::erase_if(pool.folders, [](const auto& each) { return each.second.expired(); });
            // Waiting for twice the survivors keeps sweeps rare: with 1500 folders left the next
            // one comes at 3000, with 100 left at 1024.
            pool.sweepAt = std::max<std::size_t>(1024, pool.folders.size() * 2);
        }
    }
    last = folder;
    return folder;
}

// Splits the path so that rows of one folder share its prefix: "/a/b/c/" drops its closing slash
// into hasDirectoryPath_, then gives the folder "/a/b/" and the name "c". A URL with
// hasDirectoryPath() set must have a raw path that ends in a slash, since its last character is
// cut without a look.
void UINode::setURL(const platform::URL& url) {
    const std::string& raw = url.rawPath();
    hasDirectoryPath_ = url.hasDirectoryPath();
    const std::string_view path = hasDirectoryPath_ ? std::string_view(raw).substr(0, raw.size() - 1) : raw;
    const auto slash = path.rfind('/');
    folder_ = folderFor(slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1));
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // make_unique fills the array with zeros, so the extra byte ends the name.
    name_ = std::make_unique<char[]>(name.size() + 1);
    std::copy(name.begin(), name.end(), name_.get());
    // The parts are enough just when they rebuild the same URL. fileURL() reads folder_, name_ and
    // hasDirectoryPath_, so these must be set before the comparison.
    if (url.isFileURL() && url.host().empty() && !url.port() && url.query().empty() && !raw.empty() &&
        raw.front() == '/' && fileURL() == url) {
        return;
    }
    // Not a plain file URL: kept whole, with the folder's texts of its own.
    seldom().url = url;
    auto own = std::make_shared<Folder>();
    own->displayPath = deletingLastPathComponent(url.path());
    own->displayInside = lastPathComponent(own->displayPath);
    folder_ = std::move(own);
}

platform::URL UINode::fileURL() const {
    if (seldom_ && seldom_->url) return *seldom_->url;
    std::string path;
    const std::string_view name = itemName();
    path.reserve(folder_->prefix.size() + name.size());
    path.append(folder_->prefix).append(name);
    return platform::URL::fileURL(path, hasDirectoryPath_);
}

// Says whether prefix and name, with a directory's closing slash, make up the path of fileURL();
// the three methods below answer from the parts when it is true.
bool UINode::hasPlainFileURLPath() const {
    if (seldom_ && seldom_->url) return false;
    const std::string_view name = itemName();
    // fileURL() trims a trailing slash of the joined path; only the plain case is answered here.
    return folder_->prefix.starts_with('/') && !name.empty() && !name.ends_with('/');
}

bool UINode::appendFileURLPath(std::string& to) const {
    if (!hasPlainFileURLPath()) return false;
    to.append(folder_->prefix).append(itemName());
    if (hasDirectoryPath_) to += '/';
    return true;
}

std::string_view UINode::fileURLFolderPrefix() const {
    return hasPlainFileURLPath() ? std::string_view(folder_->prefix) : std::string_view();
}

// None means that the parts cannot tell and the caller has to compare with fileURL(). Otherwise
// the path is eaten from the front without building a string: for the directory row "/a/b/" and
// "c", "/a/b/c/" leaves "/" and matches, while "/a/b/cd" leaves "d" and does not.
std::optional<bool> UINode::hasFileURLPath(std::string_view path) const {
    if (!hasPlainFileURLPath()) return std::nullopt;
    const std::string_view prefix = folder_->prefix;
    const std::string_view name = itemName();
    if (!path.starts_with(prefix)) return false;
    path.remove_prefix(prefix.size());
    if (!path.starts_with(name)) return false;
    path.remove_prefix(name.size());
    return path == (hasDirectoryPath_ ? std::string_view("/") : std::string_view());
}

// Made at the first write; readers test seldom_ and do without it. No lock is taken, so the block
// has to be made while no other thread knows the row.
UINode::Seldom& UINode::seldom() {
    if (!seldom_) seldom_ = std::make_unique<Seldom>();
    return *seldom_;
}

const std::optional<platform::UUID>& UINode::replacedID() const {
    static const std::optional<platform::UUID> none;
    return seldom_ ? seldom_->replacedID : none;
}

// Held weakly, so children do not keep their parent alive; null once it has gone or when none was
// given.
UINodePtr UINode::parent() const { return seldom_ ? seldom_->parent.lock() : nullptr; }

const std::optional<std::string>& UINode::summaryLine() const {
    static const std::optional<std::string> none;
    return seldom_ ? seldom_->summaryLine : none;
}

const std::string& UINode::displayPath() const {
    static const std::string none;
    return summaryLine() ? none : folder_->displayPath;
}

const std::string& UINode::displayInside() const {
    static const std::string none;
    return summaryLine() ? none : folder_->displayInside;
}

const std::vector<std::string>& UINode::displayWordsToHighlight() const {
    static const std::vector<std::string> none;
    return displayWordsToHighlight_ ? *displayWordsToHighlight_ : none;
}

const std::optional<NodeIconKey>& UINode::displayIcon16x() const {
    static const std::optional<NodeIconKey> none;
    return displayIcon16x_ ? *displayIcon16x_ : none;
}

std::shared_ptr<const std::vector<std::string>> UINode::sharedWords(const std::vector<std::string>& words) {
    if (words.empty()) return nullptr;
    // The rows of one batch carry the same words: each thread shares its last,
    // and copies only words that differ from it.
    thread_local std::shared_ptr<const std::vector<std::string>> last;
    // A new vector is made rather than the old one changed, because other rows may still share it.
    if (!last || *last != words) last = std::make_shared<const std::vector<std::string>>(words);
    return last;
}

void UINode::setIcon(std::optional<NodeIconKey> icon) {
    if (!icon) {
        displayIcon16x_ = nullptr;
        return;
    }
    // An item's own icon names its path: one per row, never pooled.
    if (icon->source == NodeIconKey::Source::itemItself) {
        seldom().ownIcon = std::move(icon);
        // The pointer leads into the row's own Seldom block on the heap, which does not move while
        // the row lives.
        displayIcon16x_ = &seldom().ownIcon;
        return;
    }
    // The other keys are a source and an extension: few, kept for good.
    struct Pool {
        std::mutex mutex;
        std::map<std::pair<NodeIconKey::Source, std::string>, std::unique_ptr<const std::optional<NodeIconKey>>> keys;
    };
    static Pool& pool = *new Pool();
    const std::lock_guard guard(pool.mutex);
    // The key leaves out the path, so an icon that depends on its path must not get here: the
    // first one kept would serve all rows with that source and extension.
    auto& shared = pool.keys[{icon->source, icon->extension}];
    if (!shared) shared = std::make_unique<const std::optional<NodeIconKey>>(std::move(icon));
    displayIcon16x_ = shared.get();
}

const std::string* UINode::sharedKindText(std::string text) {
    if (text.empty()) return nullptr;
    // Kind texts are the descriptions of the known types: few, kept for good.
    struct Pool {
        std::mutex mutex;
        std::unordered_set<std::string> texts;
    };
    static Pool& pool = *new Pool();
    const std::lock_guard guard(pool.mutex);
    // Elements of an unordered_set keep their address when it grows, so the pointer stays good; a
    // text already there gives back the first copy.
    return &*pool.texts.insert(std::move(text)).first;
}

// Keeps what the row cannot give back by itself. A null rowURL says that the row was made from the
// result's URL. The numbers are compared with the row's fields, so those must be set first. A
// result with the row's URL, size and dates, no texts, no tags and rank 0 needs no Seldom block;
// one whose size went from 10 to 20 gets a block with all four numbers.
UINode::SuppliedResult UINode::compacted(SearchResult result, const platform::URL* rowURL) const {
    SuppliedResult supplied;
    supplied.uuid = result.uuid;
    supplied.searchResultSuppliedBy = result.searchResultSuppliedBy;
    supplied.checkToSeeIfItExists = result.checkToSeeIfItExists;
    supplied.ignoreSearchLocation = result.ignoreSearchLocation;
    supplied.isDirectory = result.isDirectory;
    supplied.strikeThroughDisplayNameIfMissing = result.strikeThroughDisplayNameIfMissing;
    supplied.tryCollectSummaryLines = result.tryCollectSummaryLines;
    supplied.matchedByIndexedWords = result.matchedByIndexedWords;
    supplied.pathIsReal = result.pathIsReal;
    // A disk key is absent, empty or a real text; a flag is enough for the empty one, which spares
    // a block.
    supplied.hasEmptyDiskKey = result.diskKey && result.diskKey->empty();
    const bool otherDiskKey = result.diskKey && !result.diskKey->empty();
    const bool otherURL = rowURL && !(result.url == *rowURL);
    // The unsigned size is stored as a signed number so that the four fit one array; expanded()
    // casts it back to the same value.
    const std::array<std::int64_t, 4> numbers = {static_cast<std::int64_t>(result.size), result.creationDate,
                                                 result.modDate, result.lastAccessDate};
    const bool otherNumbers = numbers != std::array<std::int64_t, 4>{static_cast<std::int64_t>(initialSize_),
                                                                    creationDate_, modificationDate_, lastAccessDate_};
    if (otherDiskKey || otherURL || otherNumbers || result.summaryLines || result.contentSearchResults ||
        result.tags || result.contentSearchResultsRank != 0) {
        supplied.seldom = std::make_unique<SuppliedResult::Seldom>();
        supplied.seldom->contentSearchResultsRank = result.contentSearchResultsRank;
        if (otherNumbers) supplied.seldom->numbers = numbers;
        if (otherDiskKey) supplied.seldom->diskKey = std::move(result.diskKey);
        if (otherURL) supplied.seldom->url = std::move(result.url);
        supplied.seldom->summaryLines = std::move(result.summaryLines);
        supplied.seldom->contentSearchResults = std::move(result.contentSearchResults);
        supplied.seldom->tags = std::move(result.tags);
    }
    return supplied;
}

// The reverse of compacted(): starts from the row's own size, dates and URL, then lays the
// differences over them. `rowURL` must be the row's fileURL(), the URL against which the
// differences were taken.
SearchResult UINode::expanded(const SuppliedResult& supplied, const platform::URL& rowURL) const {
    SearchResult result;
    result.uuid = supplied.uuid;
    result.size = initialSize_;
    result.creationDate = creationDate_;
    result.modDate = modificationDate_;
    result.lastAccessDate = lastAccessDate_;
    result.contentSearchResultsRank = supplied.contentSearchResultsRank();
    result.searchResultSuppliedBy = supplied.searchResultSuppliedBy;
    result.checkToSeeIfItExists = supplied.checkToSeeIfItExists;
    result.ignoreSearchLocation = supplied.ignoreSearchLocation;
    result.isDirectory = supplied.isDirectory;
    result.strikeThroughDisplayNameIfMissing = supplied.strikeThroughDisplayNameIfMissing;
    result.tryCollectSummaryLines = supplied.tryCollectSummaryLines;
    result.matchedByIndexedWords = supplied.matchedByIndexedWords;
    result.pathIsReal = supplied.pathIsReal;
    if (supplied.hasEmptyDiskKey) result.diskKey = std::string();
    result.url = rowURL;
    if (const auto* seldom = supplied.seldom.get()) {
        if (seldom->diskKey) result.diskKey = seldom->diskKey;
        if (seldom->url) result.url = *seldom->url;
        if (const auto& numbers = seldom->numbers) {
            result.size = static_cast<std::uint64_t>((*numbers)[0]);
            result.creationDate = (*numbers)[1];
            result.modDate = (*numbers)[2];
            result.lastAccessDate = (*numbers)[3];
        }
        result.summaryLines = seldom->summaryLines;
        result.contentSearchResults = seldom->contentSearchResults;
        result.tags = seldom->tags;
    }
    return result;
}

UINode::UINode(Passkey, const platform::URL& fileURL)
    : id_(), nodeCreated_(platform::Date::now()), creationSequence_(creationCounter().fetch_add(1) + 1) {
    setURL(fileURL);
}

// Makes a row from a search result, taking size, dates and the directory flag as supplied. The
// result is moved into compacted() near the end, so what is needed from it is read before that.
UINodePtr UINode::make(SearchResult searchResult, const std::shared_ptr<const NodeQuery>& windowQuery) {
    auto node = std::make_shared<UINode>(Passkey{}, searchResult.url);
    node->modificationDate_ = searchResult.modDate;
    node->creationDate_ = searchResult.creationDate;
    node->lastAccessDate_ = searchResult.lastAccessDate;

    std::vector<std::string> contentWords;
    if (windowQuery) {
        // Two word lists: the window's highlight strings mark the row itself, the content search's
        // words mark its summary lines.
        node->displayWordsToHighlight_ = sharedWords(windowQuery->searchWordsHighlightStrings);
        node->displayWordsToHighlightIsCaseSensitive_ = windowQuery->matchIsCaseSensitive;
        if (windowQuery->contentSearch) contentWords = windowQuery->contentSearch->words;
    }

    const std::string path = searchResult.url.path();
    Kind kind = Kind::file;
    if (searchResult.isDirectory) {
        kind = FSUtilities::shared().hasPackageExtension(path) ? Kind::package : Kind::folder;
    } else if (searchResult.summaryLines && !searchResult.summaryLines->empty()) {
        kind = Kind::fileWithContentSummary;
    }
    node->initialKind_ = kind;
    // Set before compacted() runs; otherwise it would find the numbers different and store them a
    // second time.
    node->initialSize_ = searchResult.size;
    node->initialDisplayKind_ = sharedKindText(kindText(searchResult.url, kind));
    node->setIcon(iconKeyPreferingExtension(path, kind));
    std::vector<UINodePtr> children;
    if (kind == Kind::fileWithContentSummary) {
        // Summary rows do not point back at their file row.
        for (const auto& line : *searchResult.summaryLines) {
            children.push_back(makeSummaryLine(line, contentWords, searchResult.url));
        }
    }
    // The row was made from this URL, so it gives it back: nothing to compare.
    node->suppliedSearchResult_.access(node->locks_,
        [&](MaybeSupplied& held) { held = node->compacted(std::move(searchResult), nullptr); });
    if (!children.empty()) {
        // Asked after the supplied result is stored, since initialDetails() reads its flags, rank
        // and tags.
        Changable details = node->initialDetails();
        details.children = std::move(children);
        node->hasChildren_.store(true);
        node->dynamic_.access(node->locks_, [&](std::shared_ptr<const Changable>& held) {
            held = std::make_shared<const Changable>(std::move(details));
        });
    }
    return node;
}

// The details as they follow from the fields and the supplied result. False for `withSizeText`
// leaves the size text empty and saves making it.
UINode::Changable UINode::initialDetails(bool withSizeText) const {
    Changable details;
    details.kind = initialKind_;
    if (initialDisplayKind_) details.displayKind = *initialDisplayKind_;
    details.totalSize = initialSize_;
    if (initialKind_ == Kind::contentSummary) {
        details.hasLoadedAdditionalDetails = true;
    } else if (withSizeText) {
        details.displayTotalSize = sizeText(initialSize_);
    }
    suppliedSearchResult_.access(locks_, [&](const MaybeSupplied& held) {
        if (!held) return;
        details.deleteFromResultsIfMissing = held->checkToSeeIfItExists;
        details.tryCollectSummaryLines = held->tryCollectSummaryLines;
        details.contentSearchResultsRank = held->contentSearchResultsRank();
        if (held->seldom && held->seldom->tags) {
            details.tagNames = *held->seldom->tags;
            details.hasLoadedTagNames = true;
        }
    });
    return details;
}

// Freezes the initial details as the row's snapshot, if it has none, without raising the version,
// as nothing a reader sees has changed.
void UINode::keepInitialDetails() {
    if (dynamic_.value(locks_)) return;
    auto made = std::make_shared<const Changable>(initialDetails());
    dynamic_.access(locks_, [&](std::shared_ptr<const Changable>& held) {
        // Another thread may have stored a snapshot since the first look; that one stays and
        // `made` is dropped.
        if (!held) held = std::move(made);
    });
}

// Gives a snapshot that can be read without a lock. One made from the initial fields is not
// stored, so looking at a row does not make it larger.
std::shared_ptr<const UINode::Changable> UINode::dynamic() const {
    if (auto held = dynamic_.value(locks_)) return held;
    // The supplied result may be updated while this is being made. updateSuppliedSearchResult()
    // freezes the details before it edits the result, so if the new values were read here, the
    // second look finds the frozen snapshot and returns that.
    auto initial = std::make_shared<const Changable>(initialDetails());
    // Made the row's own meanwhile (see detail()).
    if (auto held = dynamic_.value(locks_)) return held;
    return initial;
}

// This getter and the next ones skip building a whole snapshot for an unchanged row; the fallback
// has to give what initialDetails() would put in the same field.
UINode::Kind UINode::kind() const {
    if (const auto held = dynamic_.value(locks_)) return held->kind;
    return initialKind_;
}

std::uint64_t UINode::totalSize() const {
    if (const auto held = dynamic_.value(locks_)) return held->totalSize;
    return initialSize_;
}

std::string UINode::displayTotalSize() const {
    if (const auto held = dynamic_.value(locks_)) return held->displayTotalSize;
    return initialKind_ == Kind::contentSummary ? std::string() : sizeText(initialSize_);
}

std::string UINode::displayKind() const {
    if (const auto held = dynamic_.value(locks_)) return held->displayKind;
    return initialDisplayKind_ ? *initialDisplayKind_ : std::string();
}

bool UINode::hasCalculatedFolderSize() const {
    if (const auto held = dynamic_.value(locks_)) return held->hasCalculatedFolderSize;
    return false;
}

bool UINode::hasLoadedAdditionalDetails() const {
    if (const auto held = dynamic_.value(locks_)) return held->hasLoadedAdditionalDetails;
    return initialKind_ == Kind::contentSummary;
}

bool UINode::displayStrikeThroughText() const {
    if (const auto held = dynamic_.value(locks_)) return held->displayStrikeThroughText;
    return false;
}

// This and the next two begin with values of the supplied result, so no plain field of the row can
// answer them.
bool UINode::tryCollectSummaryLines() const {
    return detail([](const Changable& details) { return details.tryCollectSummaryLines; });
}

std::int64_t UINode::contentSearchResultsRank() const {
    return detail([](const Changable& details) { return details.contentSearchResultsRank; });
}

bool UINode::deleteFromResultsIfMissing() const {
    return detail([](const Changable& details) { return details.deleteFromResultsIfMissing; });
}

std::optional<SearchResult> UINode::suppliedSearchResult() const {
    const platform::URL rowURL = fileURL();
    return suppliedSearchResult_.access(locks_, [&](const MaybeSupplied& held) -> std::optional<SearchResult> {
        if (!held) return std::nullopt;
        return expanded(*held, rowURL);
    });
}

// None when there is no supplied result, 0 when there is one without a rank. It follows
// updateSuppliedSearchResult(), while contentSearchResultsRank() keeps the value in the details.
std::optional<std::int64_t> UINode::suppliedContentSearchRank() const {
    return suppliedSearchResult_.access(locks_, [](const MaybeSupplied& held) -> std::optional<std::int64_t> {
        if (!held) return std::nullopt;
        return held->contentSearchResultsRank();
    });
}

SearchResultSupplier UINode::suppliedBy() const {
    return suppliedSearchResult_.access(locks_, [](const MaybeSupplied& held) {
        return held ? held->searchResultSuppliedBy : SearchResultSupplier::none;
    });
}

// Does the reading from disk apart from making the row: the description holds plain values, which
// make() turns into a row. An item that is not there gives zeros and the kind that a new
// ItemDescription has.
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
    item.displayKind = kindText(url, item.kind);
    item.size = facts.size;
    // Without the true icon the key comes from iconKeyPreferingExtension(), which gives none for
    // contentSummary; item.kind must therefore not be that kind here.
    item.icon = loadTrueIcon ? NodeIconKey{NodeIconKey::Source::itemItself, url.pathExtension(), path}
                             : *iconKeyPreferingExtension(path, item.kind);
    return item;
}

// Rows made this way have no supplied result, so suppliedSearchResult() gives none and
// suppliedBy() gives SearchResultSupplier::none.
UINodePtr UINode::make(ItemDescription item, const UINodePtr& parent, const UINodePtr& replacing,
                       std::vector<std::string> displayWordsToHighlight) {
    auto node = std::make_shared<UINode>(Passkey{}, std::move(item.url));
    if (replacing) node->seldom().replacedID = replacing->id();
    if (parent) node->seldom().parent = parent;
    node->displayWordsToHighlight_ = sharedWords(displayWordsToHighlight);
    node->modificationDate_ = item.modificationDate;
    node->creationDate_ = item.creationDate;
    node->lastAccessDate_ = item.lastAccessDate;
    node->setIcon(std::move(item.icon));
    node->initialKind_ = item.kind;
    node->initialDisplayKind_ = sharedKindText(std::move(item.displayKind));
    node->initialSize_ = item.size;
    return node;
}

UINodePtr UINode::make(const platform::URL& url, const UINodePtr& parent, const UINodePtr& replacing,
                       bool loadTrueIcon, std::vector<std::string> displayWordsToHighlight) {
    return make(describeItem(url, loadTrueIcon), parent, replacing, std::move(displayWordsToHighlight));
}

// A summary row carries its file's URL but gets no size, dates, icon or kind text of its own.
UINodePtr UINode::makeSummaryLine(std::string summaryLine, std::vector<std::string> wordsToHighlight,
                                  const platform::URL& fileURL) {
    auto node = std::make_shared<UINode>(Passkey{}, fileURL);
    node->seldom().summaryLine = std::move(summaryLine);
    node->displayWordsToHighlight_ = sharedWords(std::move(wordsToHighlight));
    node->initialKind_ = Kind::contentSummary;
    return node;
}

// Acquire goes with the release in changed(): whoever sees the new epoch also sees the details
// swapped in before it.
std::uint64_t UINode::detailsEpoch() { return anyDetailsChange.load(std::memory_order_acquire); }

// Rebuilds the full result, lets `update` edit it and compacts it again in one hold of the row's
// lock, so no reader sees it half edited; `update` therefore runs under that lock. The version and
// the epoch rise even when the row has no supplied result.
void UINode::updateSuppliedSearchResult(const std::function<void(SearchResult&)>& update) {
    // The initial details are made partly from the supplied result: they stay as they were.
    keepInitialDetails();
    const platform::URL rowURL = fileURL();
    suppliedSearchResult_.access(locks_, [&](MaybeSupplied& held) {
        if (!held) return;
        SearchResult result = expanded(*held, rowURL);
        update(result);
        // `update` may have set another URL, so unlike in make() the row's URL is given for
        // comparison.
        held = compacted(std::move(result), &rowURL);
    });
    detailsVersion_.fetch_add(1, std::memory_order_acq_rel);
    anyDetailsChange.fetch_add(1, std::memory_order_acq_rel);
}

bool UINode::strikeThroughDisplayNameIfMissing() const {
    return suppliedSearchResult_.access(locks_, 
        [](const MaybeSupplied& held) { return held && held->strikeThroughDisplayNameIfMissing; });
}

// Puts new details in place as one immutable snapshot: a reader has the old one or the new one,
// whole. Details equal to the old ones raise the version too.
void UINode::changed(Changable changes) {
    auto snapshot = std::make_shared<const Changable>(std::move(changes));
    // Read before the swap, after which `snapshot` holds the old details.
    const bool hasChildren = !snapshot->children.empty();
    isInChanged_.store(true);
    // The old snapshot is released outside the lock: it may hold the last
    // reference to child rows, whose release must not run under our lock.
    dynamic_.access(locks_, [&](std::shared_ptr<const Changable>& held) { held.swap(snapshot); });
    hasChildren_.store(hasChildren, std::memory_order_release);
    // After the swap: whoever reads the new version reads the new details.
    detailsVersion_.fetch_add(1, std::memory_order_acq_rel);
    anyDetailsChange.fetch_add(1, std::memory_order_acq_rel);
    isInChanged_.store(false);
}

// `change` edits a private copy without the row's lock, so it may call the row's getters, and
// readers keep the old snapshot until changed() swaps.
void UINode::changeDynamic(const std::function<void(Changable&)>& change) {
    Changable copy = *dynamic();
    change(copy);
    changed(std::move(copy));
}

// Files with summary lines and packages keep their children. Clearing drops this row's references;
// a child lives on while others hold it.
void UINode::purgeChildren() {
    if (kind() != Kind::folder) return;
    changeDynamic([](Changable& details) { details.children.clear(); });
}

// Changes the text alone and leaves totalSize, so clearSizeCalculatingIfPending() can make the
// former text again from it.
void UINode::markSizeCalculating() {
    if (kind() != Kind::folder || hasCalculatedFolderSize()) return;
    changeDynamic([](Changable& copy) { copy.displayTotalSize = kCalculating; });
}

// Number, text and flag go into one snapshot, so a reader does not find the new size beside the
// old text.
void UINode::setCalculatedFolderSize(std::uint64_t size) {
    changeDynamic([size](Changable& copy) {
        copy.totalSize = size;
        copy.displayTotalSize = sizeText(size);
        copy.hasCalculatedFolderSize = true;
    });
}

// For a calculation that ended without a size: the text is made again from the totalSize still
// held, which is 0 for a folder from describeItem(). Once a size has been calculated, its text is
// left alone.
void UINode::clearSizeCalculatingIfPending() {
    if (hasCalculatedFolderSize()) return;
    changeDynamic([](Changable& copy) { copy.displayTotalSize = sizeText(copy.totalSize); });
}

// The path is copied for packages alone, which show their own icon; setIcon() keeps such a key in
// the row and pools the others, whose path is empty.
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
