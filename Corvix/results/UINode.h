#pragma once
// One row of a result list: a file or folder (or one content-summary line of a
// file) with the display attributes computed once when the row is made, and
// the details loaded later (kind text, missing state, large icon, preview,
// labels, tags, children, sizes, content rank), held as one replaceable value,
// `Changable`.
//
// Rows are made on the thread of their caller and then read by the main thread
// (views), the model's content queue (sorting) and the detail checks (up to
// three threads). Everything but the details, the selection flag and the kept
// content command is fixed at creation. The details are an immutable snapshot:
// readers take the current one (dynamic()), writers hand a whole new value to
// changed(), which swaps it in atomically, so no reader ever sees a half-made
// value. The Parts of the system that call changed() do so on the main thread.
//
// A row is identified by its UUID alone: two rows for the same file are
// different rows.
//
// A window may hold a million rows, so a row keeps little of its own: its
// folder's path and name are shared by the rows of that folder, its icon key and
// highlight words by the rows that have the same, its search result is kept
// without what the row already holds (the URL), and its details are made only
// when they are first changed; until then dynamic() answers a fresh snapshot of
// the details the row was made with, and the field getters read them without one.
//
// Linux: the other platform kept a weak window reference in each row to look up
// the window's current query; here the caller hands the query to the maker.
// Items of the boot volume are shown under their own paths ("/" is the boot
// volume), so display paths strip nothing.

#include "Corvix/core/FSUtilities.h"
#include "Corvix/core/Locks.h"
#include "Corvix/results/Column.h"
#include "Corvix/results/NodeIconKey.h"
#include "Corvix/results/NodeQuery.h"
#include "Corvix/results/SortCollation.h"
#include "Corvix/search/SearchResult.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/UUID.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <thread>
#include <type_traits>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class QImage;

namespace corvix {

class Command;
class UINode;
using UINodePtr = std::shared_ptr<UINode>;

// The views whose view-specific details a row has loaded: the list, the icon grid.
enum class UINodeVisualState { list, icons };

// A row's name dressed for the list: the list font's size, the highlighted
// ranges of the query's words and the missing look. The result list draws it
// (highlight background = the selected-text background colour, with a single
// underline; the selected-text colour as foreground where `selectedTextColor`).
struct AttributedDisplayName {
    struct Highlight {
        std::int32_t start = 0;   // UTF-16 code units into `text`, as Qt's text layout counts
        std::int32_t length = 0;
        bool selectedTextColor = false;
        bool operator==(const Highlight&) const = default;
    };
    std::string text;
    double pointSize = 12;      // "listTextSize"
    bool truncatesTail = true;  // the line is cut at its end when too long
    std::vector<Highlight> highlights;
    bool struckThrough = false;  // the whole text, single, in the selected-text colour
    bool operator==(const AttributedDisplayName&) const = default;
};

class UINode : public std::enable_shared_from_this<UINode> {
    struct Passkey {};

public:
    enum class Kind { file, folder, fileWithContentSummary, contentSummary, package };
    // Folders and files with summary lines expand; the other kinds are leaves.
    static bool isLeaf(Kind kind) { return kind != Kind::folder && kind != Kind::fileWithContentSummary; }
    static bool isFileSystemItem(Kind) { return true; }

    // The details of a row, loaded lazily and replaced as a whole.
    struct Changable {
        std::string displayKind;              // kind text of the Kind column
        bool displayStrikeThroughText = false;  // the item is missing
        std::optional<NodeIconKey> displayIcon256xLarge;  // the icon grid's icon, shown at 256 points
        std::shared_ptr<const QImage> displayPreview;      // the icon grid's framed preview
        bool hasLoadedAdditionalDetails = false;
        Kind kind = Kind::file;
        std::optional<MailHeader> mailHeader;
        std::vector<LabelColor> labelColors;
        std::vector<std::string> tagNames;
        bool hasLoadedTagNames = false;
        std::vector<UINodePtr> children;  // folder contents or summary lines
        int currentColorIndex = 0;        // the label colour shown now (the list animates it)
        bool tryCollectSummaryLines = false;
        bool deleteFromResultsIfMissing = false;
        bool hasTriedToLoadPreview = false;
        std::vector<UINodeVisualState> visualStatesChecked;
        std::uint64_t totalSize = 0;
        std::string displayTotalSize;
        std::int64_t contentSearchResultsRank = 0;
        bool hasCalculatedFolderSize = false;

        // All fields equal; images by object, children by id, one by one.
        bool operator==(const Changable& other) const;
    };

    enum class VisibleCheckResultAction { none, changed, reload, remove };
    // The outcome of one detail check; the model applies it on the main thread.
    struct VisibleCheckResult {
        VisibleCheckResultAction action = VisibleCheckResultAction::none;
        Changable changes;
        std::optional<std::vector<std::string>> summaryLines;
    };

    // ---- Making rows. Never fail; facts that cannot be read are 0 or their fallback.

    // A row for a search result. `windowQuery` is the current query of the window
    // that will show it (null when none): its highlight words and content words.
    // The row keeps the result: a window hands over what it no longer needs.
    static UINodePtr make(SearchResult searchResult, const std::shared_ptr<const NodeQuery>& windowQuery);
    // A row for a file URL: kind, size and dates read from the disk. `replacing` is
    // the row this one takes the place of after a rename. With `loadTrueIcon` the
    // item's own icon, else the icon of its type.
    static UINodePtr make(const platform::URL& url, const UINodePtr& parent, const UINodePtr& replacing,
                          bool loadTrueIcon, std::vector<std::string> displayWordsToHighlight);
    // A content-summary row: one line found in `fileURL`.
    static UINodePtr makeSummaryLine(std::string summaryLine, std::vector<std::string> wordsToHighlight,
                                     const platform::URL& fileURL);

    UINode(Passkey, const platform::URL& fileURL);
    UINode(const UINode&) = delete;
    UINode& operator=(const UINode&) = delete;

    // ---- Fixed at creation

    const platform::UUID& id() const { return id_; }
    const std::optional<platform::UUID>& replacedID() const;
    // Made on each call from the row's folder and name (a row keeps no URL of its own).
    platform::URL fileURL() const;
    // Whether fileURL()'s path is `path`, answered without making the URL;
    // nullopt when only the URL can tell (a row that keeps its own URL).
    std::optional<bool> hasFileURLPath(std::string_view path) const;
    // Appends fileURL()'s path to `to`, without making the URL; false (and
    // nothing appended) when only the URL can tell.
    bool appendFileURLPath(std::string& to) const;
    // What appendFileURLPath() appends up to the item's name, with its last
    // "/": one text for the rows of a folder, so rows of one folder answer the
    // same data(). Empty when appendFileURLPath() appends nothing.
    std::string_view fileURLFolderPrefix() const;
    platform::Date nodeCreated() const { return nodeCreated_; }
    // Orders rows made at the same moment: higher is newer.
    std::uint64_t creationSequence() const { return creationSequence_; }
    const std::string& displayPath() const;    // the containing folder's path
    const std::string& displayInside() const;  // the containing folder's name
    std::int64_t modificationDate() const { return modificationDate_; }  // seconds since 1970, 0 unknown
    std::int64_t creationDate() const { return creationDate_; }
    std::int64_t lastAccessDate() const { return lastAccessDate_; }
    const std::vector<std::string>& displayWordsToHighlight() const;
    bool displayWordsToHighlightIsCaseSensitive() const { return displayWordsToHighlightIsCaseSensitive_; }
    // The folder row this row is a child of; null when none or gone. (Held weakly:
    // the parent holds its children.)
    UINodePtr parent() const;
    const std::optional<std::string>& summaryLine() const;
    // The 16-point icon; none for content-summary rows.
    const std::optional<NodeIconKey>& displayIcon16x() const;

    // The search result the row was made from, copied under its lock; none for
    // rows made from a URL or a summary line.
    std::optional<SearchResult> suppliedSearchResult() const;
    // The supplied result's content rank, read under its lock without a copy;
    // none for rows without a supplied result.
    std::optional<std::int64_t> suppliedContentSearchRank() const;
    // The supplied result's supplier; none for rows without a supplied result.
    SearchResultSupplier suppliedBy() const;
    // Changes the supplied result in place under its lock (nothing without one).
    void updateSuppliedSearchResult(const std::function<void(SearchResult&)>& update);

    // ---- Changeable state

    bool isSelected() const { return isSelected_.load(); }
    void setSelected(bool selected) { isSelected_.store(selected); }
    std::shared_ptr<Command> currentContentCommand() const { return currentContentCommand_.value(locks_); }

    // The current details: an immutable snapshot, valid however long it is held.
    // A row whose details were never changed answers a new snapshot of the ones
    // it was made with at each call.
    std::shared_ptr<const Changable> dynamic() const;
    // Replaces the details as a whole. Main thread, by the system's convention.
    void changed(Changable changes);
    // Raised only while changed() swaps the details.
    bool isInChanged() const { return isInChanged_.load(); }
    // Counts the changes of the details and of the supplied result: what a row
    // shows and sorts by is the same while it stays the same.
    std::uint64_t detailsVersion() const { return detailsVersion_.load(std::memory_order_acquire); }
    // Moves on with every change of any row's details (after the row's own
    // version): while it stands still, no row's detailsVersion() has moved.
    static std::uint64_t detailsEpoch();

    // Fields of the current details.
    std::string displayTotalSize() const;
    std::uint64_t totalSize() const;
    bool hasCalculatedFolderSize() const;
    bool isLeaf() const { return isLeaf(kind()); }
    std::string displayKind() const;
    std::optional<MailHeader> mailHeader() const { return detail([](const Changable& d) { return d.mailHeader; }); }
    bool hasLoadedAdditionalDetails() const;
    bool displayStrikeThroughText() const;
    Kind kind() const;
    std::vector<LabelColor> labelColors() const { return detail([](const Changable& d) { return d.labelColors; }); }
    std::vector<std::string> tagNames() const { return detail([](const Changable& d) { return d.tagNames; }); }
    bool hasLoadedTagNames() const { return detail([](const Changable& d) { return d.hasLoadedTagNames; }); }
    std::optional<NodeIconKey> displayIcon256xLarge() const {
        return detail([](const Changable& d) { return d.displayIcon256xLarge; });
    }
    std::shared_ptr<const QImage> displayPreview() const {
        return detail([](const Changable& d) { return d.displayPreview; });
    }
    std::vector<UINodePtr> children() const { return detail([](const Changable& d) { return d.children; }); }
    // Whether children() is not empty, without reading the details.
    bool hasChildren() const { return hasChildren_.load(std::memory_order_acquire); }
    int currentColorIndex() const { return detail([](const Changable& d) { return d.currentColorIndex; }); }
    bool tryCollectSummaryLines() const;
    std::int64_t contentSearchResultsRank() const;
    bool deleteFromResultsIfMissing() const;
    bool hasTriedToLoadPreview() const { return detail([](const Changable& d) { return d.hasTriedToLoadPreview; }); }
    std::vector<UINodeVisualState> visualStatesChecked() const {
        return detail([](const Changable& d) { return d.visualStatesChecked; });
    }

    // When a folder row collapses: a folder forgets its children (the next
    // expansion lists it afresh); other rows keep theirs (summary lines stay).
    void purgeChildren();

    // The folder-size states. A folder without a calculated total shows
    // "Calculating…" after markSizeCalculating(); setCalculatedFolderSize() stores
    // the total, its text and the calculated mark; clearSizeCalculatingIfPending()
    // restores the text of the current total when no total was calculated.
    void markSizeCalculating();
    void setCalculatedFolderSize(std::uint64_t size);
    void clearSizeCalculatingIfPending();

    // ---- Names

    // The mail subject for a mail message, the line of a summary row, else the
    // item's name, followed by " (N)" when its search result carries N summary lines.
    std::string displayName() const;
    // The name in the list font, nothing marked.
    static AttributedDisplayName plainDisplayNameAttributed(const std::string& displayName);
    // The name with the first occurrence of each word marked (diacritics and
    // character width ignored, case too unless `caseSensitive`); empty words and
    // words not found are skipped; marked ranges may overlap.
    static AttributedDisplayName attributedDisplayNameWithWordsHighlight(const std::string& displayName,
                                                                        const std::vector<std::string>& words,
                                                                        bool caseSensitive, bool selected);
    // The row's name for an unselected and a selected row, struck through when missing.
    AttributedDisplayName displayNameAttributedUnselected() const;
    AttributedDisplayName displayNameAttributedSelected() const;

    // ---- Icons (keys; UINodeIconCache turns them into icons on the main thread)

    // The 16-point icon of a row of `kind` for `path`: the icon of the path's
    // type, the folder icon, the item's own icon for packages, none for summary rows.
    static std::optional<NodeIconKey> iconKeyPreferingExtension(std::string_view path, Kind kind);

    // ---- Sorting

    // Returns the same rows in the order of `byColumn`; stable. `forQuery` lifts
    // folders and names starting with the query in the name column (per the
    // "moveFoldersToTop" and "moveItemsStartingWithQueryToTop" settings). Reads
    // only the rows and the settings; any thread.
    static std::vector<UINodePtr> sortNodes(const std::vector<UINodePtr>& nodes, Column byColumn,
                                           bool currentColumnReversed, const NodeQuery* forQuery);
    // -1000 for a folder when `moveFoldersToTop`, a further -500 when
    // `moveMatchesToTop` and the lower-cased name without extension starts with
    // `queryWords`.
    int sortScore(bool moveFoldersToTop, bool moveMatchesToTop, std::string_view queryWords) const;
    // The standard-order key of displayName(), made again only after a change
    // (stamped with the detailsVersion() it was made at).
    SharedSortKey nameSortKey() const;

    // ---- Folder listings

    // Rows for the entries of `folder`, in listing order, hidden ones (names
    // starting with ".") only with `includeHiddenItems`. A folder that cannot be
    // listed gives no rows and a log line.
    static std::vector<UINodePtr> nodesForContentsOfFolder(const platform::URL& folder, bool includeHiddenItems,
                                                           const std::vector<std::string>& displayWordsToHighlight);
    // Child rows of this row (parent = this row) for the entries of `folder`
    // that are not hidden; a folder that cannot be listed gives none and a log line.
    std::vector<UINodePtr> nodesForContentsOfFolderIgnoringError(const platform::URL& folder);
    // Fills the children of a folder row, sorted by the column, when the list is
    // about to expand it: the rows it has, else the folder's entries on disk, else
    // for a folder gone from disk that a content index found, the entries the
    // index recorded. Other kinds of rows are left alone. The listing and the sort
    // run on a background queue (a large or slow folder must not stall the
    // interface); the children are stored and `onLoaded` is called on the main
    // thread. Call on the main thread.
    void loadChildren(Column currentColumn, bool currentColumnReversed, std::shared_ptr<const NodeQuery> forQuery,
                      std::function<void()> onLoaded);

    // ---- Detail checks (any thread; never change the row)

    // The row's detail check for the view `hint`: whether it is to be removed,
    // whether it is missing, its labels, tags, alias kind, summary lines, rank,
    // mail header and, for the icon grid, large icon and preview.
    VisibleCheckResult visibleOnScreenChecksModern(const NodeQuery* query, UINodeVisualState hint);
    Changable loadLabels(Changable changes) const;
    Changable loadTagNames(Changable changes) const;
    Changable loadIcon256x(Changable changes) const;
    Changable loadPreview(Changable changes) const;

    // ---- File actions (main thread)

    // Opens the item with its default application (a program, script or desktop
    // entry, which would run, is shown in the file manager instead), then records
    // it as popular.
    void openAction() const;
    // Shows the item selected in the file manager, then records it as popular.
    void showInFinderAction() const;
    // Opens the containing folder, then records the folder as popular.
    void openParentInFinderAction() const;
    // Asks the file manager to show the item's properties (its URI goes as a
    // D-Bus argument). Answers the error text when the request failed; the caller
    // shows it in an informational alert titled kGetInfoErrorTitle.
    std::optional<std::string> getInfoAction() const;
    static constexpr const char* kGetInfoErrorTitle = "Could Not Show Properties.";
    // One line per row (its path, or only its name), joined by line feeds, as the
    // clipboard's plain text.
    static void copyPathOfMultipleItems(const std::vector<UINodePtr>& nodes, bool justNames);
    // The rows' file URLs on the clipboard as a URL list (text/uri-list), and
    // their names, one a line, as its plain text (what a text field pastes).
    static void copyURLsOfMultipleItems(const std::vector<UINodePtr>& nodes);

private:
    // What a row made from a URL shows of its item, read from the disk (any
    // thread); the row itself is made from it without further reads.
    struct ItemDescription {
        platform::URL url;
        Kind kind = Kind::file;
        std::string displayKind;
        std::uint64_t size = 0;
        std::int64_t modificationDate = 0;
        std::int64_t creationDate = 0;
        std::int64_t lastAccessDate = 0;
        NodeIconKey icon;
    };
    static ItemDescription describeItem(const platform::URL& url, bool loadTrueIcon);
    static UINodePtr make(ItemDescription item, const UINodePtr& parent, const UINodePtr& replacing,
                          std::vector<std::string> displayWordsToHighlight);
    // Child rows for a folder's entries: the entries described (the disk reads)
    // here, the rows made later.
    static std::vector<ItemDescription> describeItems(const std::vector<platform::URL>& urls);
    std::vector<UINodePtr> childRows(std::vector<ItemDescription> items);

    struct SummaryCollection {
        std::vector<std::string> lines;
        std::int64_t rank = 0;
        bool conclusive = false;
    };
    SummaryCollection collectContentIfNeeded(const NodeQuery* query);
    bool strikeThroughDisplayNameIfMissing() const;
    std::pair<AttributedDisplayName, AttributedDisplayName> prepareAttributedDisplayNames() const;
    void addMissingItemAttrs(AttributedDisplayName& attributedString) const;
    void changeDynamic(const std::function<void(Changable&)>& change);

    // A value behind one bit of the row's lock byte (`locks_`, handed to each
    // call): a row holds several, and a million rows cannot afford a mutex (40
    // bytes) each, nor a padded flag beside each value. Each value has a bit of
    // its own, so holding one never waits for another. What runs under it only
    // copies or swaps a small value, so a waiter spins (yielding) rather than sleeps.
    template <class T, std::uint8_t kBit>
    class SpinLocked {
    public:
        SpinLocked() = default;
        explicit SpinLocked(T value) : value_(std::move(value)) {}
        SpinLocked(const SpinLocked&) = delete;
        SpinLocked& operator=(const SpinLocked&) = delete;
        // A copy taken under the lock.
        T value(std::atomic<std::uint8_t>& locks) const {
            return access(locks, [](const T& held) { return held; });
        }
        // Calls `fn(T&)` under the lock and answers its result; released also when it throws.
        template <class F>
        decltype(auto) access(std::atomic<std::uint8_t>& locks, F&& fn) {
            const Guard guard(locks);
            return std::forward<F>(fn)(value_);
        }
        template <class F>
        decltype(auto) access(std::atomic<std::uint8_t>& locks, F&& fn) const {
            const Guard guard(locks);
            return std::forward<F>(fn)(static_cast<const T&>(value_));
        }

    private:
        struct Guard {
            explicit Guard(std::atomic<std::uint8_t>& locks) : bits_(locks) {
                while (bits_.fetch_or(kBit, std::memory_order_acquire) & kBit) {
                    while (bits_.load(std::memory_order_relaxed) & kBit) std::this_thread::yield();
                }
            }
            ~Guard() { bits_.fetch_and(static_cast<std::uint8_t>(~kBit), std::memory_order_release); }
            Guard(const Guard&) = delete;
            Guard& operator=(const Guard&) = delete;
            std::atomic<std::uint8_t>& bits_;
        };
        T value_{};
    };

    // The folder a row's item is in, shared by the rows of that folder.
    struct Folder {
        std::string prefix;         // the item's path up to its name, with the last "/"
        std::string displayPath;    // the containing folder's path
        std::string displayInside;  // the containing folder's name
    };
    // The one Folder for `prefix` while any row holds it. Any thread.
    static std::shared_ptr<const Folder> folderFor(std::string_view prefix);

    // The supplied search result less what the row holds itself (the URL): its
    // seldom-present parts behind one pointer.
    struct SuppliedResult {
        struct Seldom {
            std::optional<std::string> diskKey;
            std::optional<std::vector<std::string>> summaryLines;
            std::optional<std::map<std::string, SearchResult::ContentRanges>> contentSearchResults;
            std::optional<std::vector<std::string>> tags;
            std::optional<platform::URL> url;  // only when not the row's own URL
            // Only when not the row's own size and dates: size, creation, modification, last access.
            std::optional<std::array<std::int64_t, 4>> numbers;
            std::int64_t contentSearchResultsRank = 0;
        };
        platform::UUID uuid;
        std::unique_ptr<Seldom> seldom;
        std::int64_t contentSearchResultsRank() const { return seldom ? seldom->contentSearchResultsRank : 0; }
        // In two bytes: a row holds one of these.
        SearchResultSupplier searchResultSuppliedBy : 8 = SearchResultSupplier::none;
        bool present : 1 = false;  // see MaybeSupplied
        bool checkToSeeIfItExists : 1 = false;
        bool ignoreSearchLocation : 1 = false;
        bool isDirectory : 1 = false;
        bool strikeThroughDisplayNameIfMissing : 1 = false;
        bool tryCollectSummaryLines : 1 = false;
        bool matchedByIndexedWords : 1 = false;
        bool pathIsReal : 1 = false;
        bool hasEmptyDiskKey : 1 = false;  // diskKey is "" (not none, not another text)
    };
    // An optional SuppliedResult whose presence is one of its own bits (an
    // std::optional would add eight bytes to every row).
    class MaybeSupplied {
    public:
        MaybeSupplied& operator=(SuppliedResult value) {
            value_ = std::move(value);
            value_.present = true;
            return *this;
        }
        explicit operator bool() const { return value_.present; }
        const SuppliedResult* operator->() const { return &value_; }
        const SuppliedResult& operator*() const { return value_; }

    private:
        SuppliedResult value_;
    };
    // What the row holds itself (its URL, its initial size and its dates) is left out.
    // `rowURL`: the row's URL when it may differ from the result's; none when the
    // row was made from the result's URL.
    SuppliedResult compacted(SearchResult result, const platform::URL* rowURL) const;
    SearchResult expanded(const SuppliedResult& supplied, const platform::URL& rowURL) const;

    // What few rows have.
    struct Seldom {
        std::optional<platform::UUID> replacedID;
        std::weak_ptr<UINode> parent;  // weak: the parent holds its children
        std::optional<std::string> summaryLine;
        std::optional<platform::URL> url;  // only when the folder and name do not make it again
        std::optional<NodeIconKey> ownIcon;  // an icon key that names the item's path
    };
    Seldom& seldom();

    // Splits the URL into the shared folder and the name; keeps it whole when
    // they would not make the same URL again.
    void setURL(const platform::URL& url);
    // The item's name as kept (empty for "/"); a path holds no NUL.
    // Whether fileURL()'s path is the folder's prefix, the name and, for a
    // folder, a "/" (what hasFileURLPath() and appendFileURLPath() answer for).
    bool hasPlainFileURLPath() const;
    std::string_view itemName() const { return name_ ? std::string_view(name_.get()) : std::string_view(); }
    static std::shared_ptr<const std::vector<std::string>> sharedWords(const std::vector<std::string>& words);
    void setIcon(std::optional<NodeIconKey> icon);
    static const std::string* sharedKindText(std::string text);

    // The details the row was made with, for a row whose details never changed.
    // Without `withSizeText` the size's text is left empty: making it is most of
    // the cost, and displayTotalSize() makes it on its own.
    Changable initialDetails(bool withSizeText = true) const;
    // Reads the current details. The initial ones are read from the supplied
    // result, which may change once the details are the row's own: when they
    // became so meanwhile, those are read instead. `read` must not read the
    // size's text (displayTotalSize() is there for it).
    template <class F>
    std::invoke_result_t<F, const Changable&> detail(F&& read) const {
        if (const auto held = dynamic_.value(locks_)) return read(*held);
        const Changable initial = initialDetails(false);
        if (const auto held = dynamic_.value(locks_)) return read(*held);
        return read(initial);
    }
    // Makes the initial details the row's own: before the supplied result they
    // are made from changes.
    void keepInitialDetails();

    // First, beside the shared count, so that a pass over many rows that only
    // asks whether they changed or have children touches one cache line each.
    std::atomic<std::uint64_t> detailsVersion_{0};
    std::atomic<bool> hasChildren_{false};
    std::atomic<bool> isSelected_{false};
    std::atomic<bool> isInChanged_{false};
    bool displayWordsToHighlightIsCaseSensitive_ = false;
    bool hasDirectoryPath_ = false;
    // The bits of the SpinLocked values below.
    mutable std::atomic<std::uint8_t> locks_{0};
    Kind initialKind_ : 8 = Kind::file;
    const platform::UUID id_;
    platform::Date nodeCreated_;
    std::uint64_t creationSequence_ = 0;
    std::int64_t modificationDate_ = 0;
    std::int64_t creationDate_ = 0;
    std::int64_t lastAccessDate_ = 0;
    std::uint64_t initialSize_ = 0;
    const std::string* initialDisplayKind_ = nullptr;  // shared, never freed; null for ""
    std::shared_ptr<const Folder> folder_;
    std::unique_ptr<char[]> name_;  // NUL-terminated: a third of a std::string
    std::unique_ptr<Seldom> seldom_;
    std::shared_ptr<const std::vector<std::string>> displayWordsToHighlight_;  // null: none
    // Null: none. Shared keys are never freed; a key naming the item is in seldom_.
    const std::optional<NodeIconKey>* displayIcon16x_ = nullptr;
    SpinLocked<MaybeSupplied, 1> suppliedSearchResult_;
    SpinLocked<std::shared_ptr<Command>, 2> currentContentCommand_;
    // Null until the details first change (initialDetails() until then).
    SpinLocked<std::shared_ptr<const Changable>, 4> dynamic_;
    mutable SpinLocked<SharedSortKey, 8> nameSortKey_;
};

// Equal exactly when the ids are.
inline bool operator==(const UINode& left, const UINode& right) { return left.id() == right.id(); }

}  // namespace corvix

template <>
struct std::hash<corvix::UINode> {
    std::size_t operator()(const corvix::UINode& node) const noexcept { return std::hash<platform::UUID>()(node.id()); }
};
