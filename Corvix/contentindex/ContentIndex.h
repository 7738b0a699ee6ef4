#pragma once
// One content index (the user calls it a "cache"): the index of one folder or
// disk, the target, kept in one LMDB file, the local file, and possibly in a
// second copy at a place the user chose, the remote file, which the mirror keeps
// in step with the local one.
//
// Here: creation and the counted opening of the store, the document information
// the file carries, the bookmarks of the target and of the remote file, the
// mirror of the two copies, the writers and readers of the record groups, the
// folder-contents cache, the exact word lookup, item paths and the listings of
// words and names. Keys (group letter + key text, ids as decimal):
//   "F" + id                  file-item record (ContentIndexFSItem.h)
//   "F" + "private.lastAutoID" the last id handed out (UInt32)
//   "C" + folder id (0: top)   child-id list, ascending (PackedIDList.h)
//   "K" + "dead"               ids of removed items, packed without delta coding
//   "W" + word                 word postings (WordContainer.h)
//   "D" + "documentInfo"       the description (ContentIndexDocumentInfo.h)
//
// Lock order: the folder-contents cache's lock before the store's lock, never the
// reverse; the open count's lock is never held while the cache's lock is taken.
// The index-file lock (fileLock_) is taken before either. Every operation may be
// called from any thread unless it says otherwise; writers run on the one index
// build queue. Indexes are one and the same when their ids are equal.
//
// The build, the refresh and the purge run on indexBuildQueue(); while they change
// the file they hold fileLock_ and mirror through mirrorHoldingFileLock(), so that
// a search's mirror never copies a file a build is writing.
//
// A build is safe to interrupt at any point (a failure, a cancel, kill -9): every
// write is one transaction that leaves the file consistent, and a document whose
// words are not stored yet carries FSItem::kUnsettledDate, so that the next build
// reads it again instead of taking it as unchanged.

#include "Corvix/contentindex/CacheVC_IndexInterface.h"
#include "Corvix/contentindex/ContentIndexBuildReaders.h"
#include "Corvix/contentindex/ContentIndexBuildWords.h"
#include "Corvix/contentindex/ContentIndexDocumentInfo.h"
#include "Corvix/contentindex/ContentIndexFSItem.h"
#include "Corvix/contentindex/IndexFileCheck.h"
#include "Corvix/contentindex/SavedIndexInfo.h"
#include "Corvix/contentindex/SimpleLMDB.h"
#include "Corvix/contentindex/WordContainer.h"
#include "Corvix/core/ActivityItem.h"
#include "Corvix/core/Error.h"
#include "Corvix/core/FSItemAndAttrs.h"
#include "Corvix/core/Locks.h"
#include "Corvix/core/PreferenceKeys.h"
#include "Corvix/search/DirectoryIterator.h"
#include "platform/foundation/Data.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/UUID.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace corvix {

// The build state of an index.
enum class ContentIndexLMDBState {
    none,            // idle
    waitingToBuild,  // a refresh is queued
    building,        // a build runs
};

struct ContentIndexTesting;
class QueryContainer;
struct SearchResult;

class ContentIndex : public CacheVC_IndexInterface,
                     public ActivityItemCancelProtocol,
                     public std::enable_shared_from_this<ContentIndex> {
public:
    using FSItem = ContentIndexFSItem;
    using DocumentInfo = ContentIndexDocumentInfo;
    using ContentIndexMode = corvix::ContentIndexMode;
    using ContentIndexLMDBState = corvix::ContentIndexLMDBState;
    // The stored children of a folder by name (byte-exact), the first in child-list
    // order for a name that occurs twice.
    using FolderContents = std::unordered_map<std::string, FSItem>;

    static constexpr int kScanBatchSize = 2500;
    static constexpr std::size_t kFolderContentsCacheCapacity = 64;
    static constexpr std::size_t kMaxWordBytes = 256;  // longer words are not indexed

    static constexpr const char* kItemGroup = "F";
    static constexpr const char* kChildListGroup = "C";
    static constexpr const char* kDeadListGroup = "K";
    static constexpr const char* kDeadListKey = "dead";
    static constexpr const char* kWordGroup = "W";
    static constexpr const char* kDocumentInfoGroup = "D";
    static constexpr const char* kDocumentInfoKey = "documentInfo";
    // The key in the word group (never a word: it is not UTF-8) whose postings
    // are the documents whose stored words stand for their whole text, so that a
    // search word of ASCII letters and digits is in the text exactly when some
    // stored word of the document holds it (Wordsift::kWordsLeftOutMarker).
    static constexpr const char* kWholeTextWordsKey = "\xfe";
    // The key in the word group (never a word) whose postings are the documents
    // of kWholeTextWordsKey whose words also stand apart in their text
    // (Wordsift::lastWordEndsSeparated()), so that a search word of ASCII
    // letters and digits is a whole word of the text exactly when some stored
    // word of the document holds it with each end at an end of the stored word
    // or next to a character that separates words. Older indexes lack it: their
    // documents are read for whole words.
    static constexpr const char* kSeparatedWordEndsKey = "\xfd";
    // Whether a stored word is one of the keys above, not a word.
    static bool isMarkerKey(std::string_view stored) {
        return stored == kWholeTextWordsKey || stored == kSeparatedWordEndsKey;
    }

    static constexpr const char* kLocalFileExtension = "qvcache";
    static constexpr const char* kErrorDomain = "ContentIndex";
    static constexpr long kRemoteAccessErrorCode = -2;
    static constexpr double kBusyWindowSeconds = 120;

    // The one queue on which every build, refresh and purge of every index runs,
    // one at a time ("com.tavistrand.Quorvel.indexBuild", utility priority).
    static platform::OperationQueue& indexBuildQueue();

    // Makes the index object of an existing or new local file and reads its
    // document information once (opening the file creates a missing one, empty).
    // `moreInfo` is the saved entry the index is restored from: its id (when its
    // "uuidString" reads as a UUID; else a new id), display name and period. Without
    // it the display name comes from the target (ContentIndexManager::
    // suggestNiceName), else from the remote file's name, else it is "". A remote
    // file given without a bookmark gets one when it can be reached. Throws
    // LMDBError or corvix::Error when the document information cannot be read.
    ContentIndex(std::filesystem::path localDBFile, std::optional<platform::URL> targetURL,
                 std::optional<platform::Data> targetBookmark, std::optional<platform::URL> remoteDBFile,
                 std::optional<platform::Data> remoteDBBookmark, const std::optional<SavedIndexInfo>& moreInfo);
    // A new index of a target: bookmarks the target and stores the first document
    // information. Throws the failure of either; nothing is kept then.
    static std::shared_ptr<ContentIndex> newIndex(const platform::URL& targetURL, std::filesystem::path localDBFile,
                                                  std::optional<platform::URL> remoteDBFile);

    // An index kept in `localDBFile`, of the folder or disk at `targetURL`; the
    // file is not read until it is opened.
    explicit ContentIndex(std::filesystem::path localDBFile, std::optional<platform::URL> targetURL = std::nullopt,
                          std::string displayName = {});
    // An index known by its id, name and target, on the disk of `diskKey` (the
    // key recorded when it was made, which still names the disk while it is not
    // connected). The first of `targetFolders` is the target. The file is not read.
    ContentIndex(platform::UUID id, std::string displayName, std::vector<platform::URL> targetFolders,
                 std::string diskKey, std::filesystem::path localDBFile = {});
    // Removes the remote-unavailable activity, when one is shown.
    ~ContentIndex() override;
    ContentIndex(const ContentIndex&) = delete;
    ContentIndex& operator=(const ContentIndex&) = delete;

    const platform::UUID& id() const override { return id_; }
    std::string displayName() const override { return displayName_.value(); }
    void setDisplayName(std::string name);
    const std::filesystem::path& localDBFile() const { return localDBFile_; }
    // The indexed folder or disk whose path item paths start with.
    std::optional<platform::URL> targetURL() const { return targetURL_.value(); }
    void setTargetURL(std::optional<platform::URL> url);
    // The target as a list (empty without one).
    std::vector<platform::URL> targetFolders() const;
    // The disk key of the target's disk: the one given at creation or stored in the
    // document information, else the key of the disk that holds the target now
    // (kept once known, so it still names a disk that went away); "" when unknown.
    std::string diskKey() const;
    std::optional<platform::Data> targetBookmark() const { return targetBookmark_.value(); }
    std::optional<platform::URL> remoteDBFile() const { return remoteDBFile_.value(); }
    void setRemoteDBFile(std::optional<platform::URL> url);
    std::optional<platform::Data> remoteDBBookmark() const { return remoteDBBookmark_.value(); }
    DocumentInfo documentInfo() const { return readDocumentInfo().value(); }
    void setDocumentInfo(DocumentInfo info);
    Preferences::CachingUpdatesTag updatesEvery() const { return updatesEvery_.load(); }
    void setUpdatesEvery(Preferences::CachingUpdatesTag tag) { updatesEvery_.store(tag); }
    ContentIndexLMDBState state() const { return state_.value(); }
    // True when the last mode kept the words of documents.
    bool hasTextContent() const;
    // True when there is a target and an item exists at its path.
    bool isTargetMounted() const;

    // A cancel of the build was asked for. refresh() clears it when it queues a
    // new build; it stays set after a cancelled build until then.
    bool shouldCancel() const { return shouldCancel_.load(); }
    void setShouldCancel(bool value) { shouldCancel_.store(value); }
    // Asks the running or waiting build to stop: sets shouldCancel, asks the
    // text-extraction service to stop the document it reads and ends a pause.
    // Returns at once; the build stops at its next check. Any thread.
    void cancel();
    // The activity's cancel button: cancel().
    void cancel(ActivityItem& item) override;

    // Counted opening of the store on localDBFile (created when absent). The first
    // open() opens it; a failed open throws LMDBError and changes nothing. Each
    // close() undoes one open(); the last closes the store. Both empty the
    // folder-contents cache first. close() without an open does nothing.
    //
    // Before the first open maps a file it has not seen closed cleanly in this
    // state (IndexFileCheck.h), the file is read through in a child process,
    // which blocks for as long as that takes. A damaged local file of this
    // program is moved aside as the manager quarantines one, logged, and the
    // index goes on from an empty file, as after a removed file: its document
    // information starts anew with its mode kept, so that it is due for a
    // rebuild. A damaged file that may not be moved, or one whose check ran out
    // of time, is refused (LMDBError corrupted) for as long as it stays so in
    // this run. A file the check cannot reach (no checker) is opened unchecked.
    void open();
    void close();
    int openCount() const;
    // Keeps the index open for one piece of work: open() when made (throwing when
    // it cannot), close() on every way out.
    class Opened {
    public:
        explicit Opened(ContentIndex& index) : index_(index) { index_.open(); }
        ~Opened() { index_.close(); }
        Opened(const Opened&) = delete;
        Opened& operator=(const Opened&) = delete;

    private:
        ContentIndex& index_;
    };
    // The open store, or null; holding it keeps it usable even if the index closes.
    std::shared_ptr<SimpleLMDB> store() const;

    // Stores documentInfo (its suggestedTarget set from targetURL first) under
    // "D" + "documentInfo", opening and closing the file around it. Throws the
    // store's failure.
    void saveDocumentInfo();
    // Replaces documentInfo with the stored one when the file holds one, and says
    // whether it did. Throws the store's failure or a decoding error;
    // documentInfo is then unchanged.
    bool loadDocumentInfo();
    // Marks the index for a rebuild from nothing and stores the mark; a failure to
    // store it is ignored.
    void setDirty();
    // A new mode marks the index dirty and is stored; the current mode changes
    // nothing. Throws the store's failure.
    void changeMode(ContentIndexMode mode);

    // Makes targetBookmark from targetURL (nothing without one). Throws
    // corvix::Error when the target cannot be examined; the old bookmark stays.
    void buildTargetBookmark();
    // At the first call only: finds the target again from targetBookmark and
    // stores it as targetURL. A failure is logged.
    void resolveTargetBookmarkForSandbox(bool userInitiated);
    // The folder chooser, starting at the last known target, prompt "Choose". A
    // chosen folder becomes the target and is bookmarked (that failure is thrown).
    // Answers whether a folder was chosen. Main thread.
    bool userPickTarget();
    // Makes sure the target can be reached, asking the user to find it when it
    // cannot (they may go on without one). None on success, else the error, which
    // has been shown. Main thread.
    std::optional<Error> ensureTargetAccess();

    // Before each search and at the end of a build: finds the remote file from its
    // bookmark, copies the newer of the two files over the older one, reloads the
    // document information when that copied something (then posts
    // "preferencesDidChange" on the main queue) and bookmarks a remote file that
    // had no bookmark. Skipped while a build or another mirror holds the index's
    // file. Never throws; failures are logged and shown.
    void mirrorIfNeeded(bool alwaysSync);
    // When there is a remote bookmark but no remote file yet: resolves the bookmark,
    // once per state of the mounted volumes. A failure leaves the remote file none
    // and shows the remote-unavailable activity.
    void resolveRemoteDBBookmark();

    // Copies the newer of the two files over the older one (by their modification
    // dates; the copy keeps the source's date), and answers true only when it
    // copied. Unless `alwaysSync`, a remote file dated within 120 seconds of now
    // counts as busy while a local copy exists: nothing is copied. A copy goes to a
    // temporary file beside the destination, is flushed and renamed over it, so the
    // destination is never lost; a copy that is to become the local file is first
    // checked as an index file. Never throws: failures are logged and shown.
    static bool mirrorIfNeeded(const platform::URL& local, const platform::URL& remote, bool alwaysSync);

    // How many volume mounts and unmounts this run has seen.
    static int mountGeneration();
    // Counts one mount or unmount (called for each one the volume list reports).
    static void mountGenerationDidChange();

    // The size in bytes of the local file; 0 when it cannot be read.
    std::int64_t cacheSizeOnDisk() const;
    // The index's icon: the icon of the target when it exists, else the symbol.
    struct DisplayImage {
        std::string symbolName;                  // "externaldrive" when there is no file
        std::optional<platform::URL> fileIcon;   // draw the icon of this item instead
    };
    DisplayImage displayImage() const;
    // "Cached " and the short date of the last update, without the year when it is
    // this year.
    std::string displayCacheInfoForLocationMenu() const;

    // Stores a new record ("F" + fsid) and appends its id to its parent's child
    // list ("C" + parentID), in one transaction. Throws the record's or the store's
    // error (LMDBError::storeNotOpen when the index is not open); nothing is
    // stored then.
    void write(const FSItem& item);
    // A folder's child ids, ascending; empty when none are stored, the value is
    // damaged or the index is not open. Throws LMDBError.
    std::vector<std::uint32_t> loadChildIds(std::uint32_t id);
    // Replaces a folder's child list (a zero-length value for none). Throws LMDBError.
    void saveChildIds(std::uint32_t id, std::vector<std::uint32_t> ids);
    // Replaces the dead-id list with the distinct ids. Throws LMDBError.
    void saveDeadIds(const std::vector<std::uint32_t>& ids);
    // The dead ids; empty when none are stored, the value is damaged or the index
    // is not open. Throws LMDBError.
    std::vector<std::uint32_t> loadDeadIds();

    // The stored contents of a folder, through a cache of the 64 folders used last
    // (a hit moves to the front, a new folder goes to the end, the end gives way).
    // A child whose record is missing or unreadable is left out. Throws LMDBError
    // when the child list cannot be read; nothing is cached then.
    std::shared_ptr<const FolderContents> loadFolderContents(std::uint32_t folderID);
    // The folder ids in the cache, front first (for tests and diagnostics).
    std::vector<std::uint32_t> cachedFolderIDs() const;

    // The decoded postings of exactly `word`; none when not stored, the index is not
    // open or the read fails.
    std::optional<WordContainer> findExact(const std::string& word);

    // The full path of an item: the names from the top of the index down to it,
    // after the target's path (else the description's suggested target). None
    // when the item's own record is missing (a removed item), when the chain of
    // parents does not reach the top, when a name could leave its folder ("/",
    // NUL, "." or ".."), when no base path is known, or when the index is not open.
    std::optional<std::string> pathFor(std::uint32_t id);

    // ---- Building, refreshing and purging. Unless they say otherwise, these run
    // on indexBuildQueue(), one at a time in the process.

    static constexpr std::size_t kWordCacheLimit = 100000;   // words gathered before they are written
    static constexpr std::size_t kWordCachePostingLimit = 1'000'000;  // or postings (about 20 MB while written)
    static constexpr std::size_t kWordsPerWrite = 4096;      // word records per transaction of a cache write
    static constexpr std::size_t kPurgeThreshold = 25000;    // dead ids that make a purge sweep postings
    static constexpr std::size_t kPurgeFlushSize = 10000;    // swept word records per transaction
    static constexpr std::size_t kRecordBatchSize = 1000;    // new records per transaction
    static constexpr double kFolderProgressInterval = 0.2;   // seconds between progress reports
    static constexpr double kFileProgressInterval = 0.25;
    static constexpr std::chrono::milliseconds kPauseRecheck{1000};
    static constexpr const char* kBuildActivityVerb = "Cached";
    static constexpr const char* kBuildActivityActiveVerb = "Caching";

    // Brings the file up to date with the folder trees below `items` (the first
    // is normally the target, the top of the index), depth first, one folder at a
    // time: new and changed files get new records (and, when `indexMode` keeps
    // contents, their words, read by up to one reader per core at the build's
    // own priority: ContentIndexBuildReaders.h), records of what is gone are
    // removed. Shows its
    // progress in an activity, gives way to searches between folders
    // (IndexBuildPause) and stops early after cancel() (also after one made before
    // it started: only refresh() clears the request). At the end of a completed
    // build it writes the document information, purges and compacts the file and
    // mirrors it (`alwaysMirror`: even when the remote copy looks busy); a
    // cancelled build with a remote copy takes the remote copy back. Throws only
    // when the file cannot be prepared (opened, emptied for a rebuild, its document
    // information stored); later failures are shown in the error alert and the
    // build returns. The state is `building` while it runs and `none` after.
    void build(const std::vector<platform::URL>& items, bool alwaysMirror, ContentIndexMode indexMode);
    // Whether the walk takes an item: true (keep) when its name holds no carriage
    // return, line feed or ":" and is valid UTF-8. Any thread.
    static bool badNames(std::string_view name);

    // Queues a rebuild of the target on indexBuildQueue() and returns at once;
    // nothing when one is queued or running already, or after the program began
    // to quit. The queued build is skipped when a cancel was asked for meanwhile,
    // or when there is no target or it is not mounted; whatever the outcome, the
    // shared manager's timed pass then moves on. `userInitiated`: mirror whatever
    // the remote copy's age. Any thread; the index must be held by a shared_ptr.
    void refresh(bool userInitiated);
    // While suspended (the program is quitting), refresh() queues nothing. Any thread.
    static void setRefreshesSuspended(bool suspended);
    static bool refreshesAreSuspended();
    // While set, an index's file is opened for reading only (a program that
    // only searches): what it would store fails as in a store it cannot write,
    // and its clean mark stays, since the file is not changed. Set before any
    // index is opened. Any thread.
    static void setOpensForReadingOnly(bool readingOnly);
    // Where set, a store whose last user closes it is handed to `keeper`
    // instead of being unmapped (its clean mark is kept or written as on any
    // close, and the next open maps the file anew): for a program that only
    // reads its indexes and ends soon after, whose end unmaps them at once.
    // Unmapping a store a search has read through (about 10 ms for 100 MB)
    // holds the address space's lock, and every thread that maps memory
    // meanwhile (a new thread's stack, an allocator's growing heap) waits for
    // it. Set before any index is opened, with setOpensForReadingOnly(true).
    // Any thread.
    using ClosedStoreKeeper = void (*)(std::shared_ptr<const void> store);
    static void setClosedStoreKeeper(ClosedStoreKeeper keeper);
    // The period in force: the index's own, else the global "updateCachesEvery";
    // a global value that names no period counts as a week. Any thread.
    Preferences::CachingUpdatesTag updateTiming() const;

    // The names from the top of the index down to `url`: its path below the target
    // (whole components; "/t/a" is not below "/t/ab"), else its full path. Any thread.
    std::vector<std::string> pathParts(const platform::URL& url) const;
    // The stored record of the item at `url`; the top of the index (id 0, a
    // folder with an empty name and dates 0) for the target itself; none when some
    // component is not stored. Throws LMDBError when a folder cannot be read.
    // Any thread.
    std::optional<FSItem> findItem(const platform::URL& url);
    // Stores a new record for `url` from its attributes, and records for the
    // folders above it that are missing (dates 0). None when a folder above is
    // missing and the index is not open. Throws the attribute read's error, or
    // what urlToFSItem() and the store throw.
    std::optional<FSItem> insert(const platform::URL& url);
    // A new record for `target` under `parentID` with a new id, not stored.
    // Throws corvix::Error (domain "ContentIndex.urlToFSItem(parentID:target:).<line>",
    // code -1) when the index is not open, or the error of reading the attributes.
    FSItem urlToFSItem(std::uint32_t parentID, const platform::URL& target);
    // Whether the item on disk differs from its record: its modification date
    // (whole seconds, rounded down), or it cannot be read. Any thread.
    static bool hasChanged(const FSItem& item, const platform::URL& onDisk);

    // Removes the record of `id`, everything below it when it is a folder, and its
    // entry in its folder's child list, in one transaction; when the index keeps
    // words the removed ids become dead. An id without a record is no failure.
    // Throws LMDBError; nothing is removed then. Nothing when the index is not open.
    void removeFSItem(std::uint32_t id);
    // Stores the postings of the containers under "W" in one transaction, after
    // removing the dead ids from them when `purgeDeadIds`; words longer than 256
    // bytes are left out. Nothing when the index is not open. Throws LMDBError.
    void write(std::vector<WordContainer>& containers, bool purgeDeadIds);
    // When more than 25000 ids are dead: sweeps them out of every word's postings
    // and empties the dead-id list. Failures are shown in the error alert.
    void purgeWordContainers();
    // purgeWordContainers(), then compacts the open file. Failures are shown.
    void purge();

    // Listings for the index viewer. The first, third and fourth open and close the
    // index around their scan and throw LMDBError only when it cannot be opened;
    // a failed scan is logged and what was gathered is answered.
    // Every stored word, in key (byte) order.
    std::vector<std::string> allWords();
    // The paths of the documents holding exactly `word`, in ascending id order;
    // removed documents are left out. Requires the caller to keep the index open.
    std::vector<std::string> findDocumentsForWord(const std::string& word);
    // The name of every readable item record, in key order (ids as text), once per item.
    std::vector<std::string> allFSItemNames();
    // The paths of the items named exactly `name`, sorted.
    std::vector<std::string> pathsForFSItemName(const std::string& name);

    // ---- Searching. These read the open index on the search's thread and take
    // the store's lock only for one read or one batch; without an open store they
    // find nothing.

    // The postings (not decoded) of every stored word that holds `word` as a
    // substring, or with `wholeWords` that equals it, in key order. A failed batch
    // is logged and what was gathered is answered.
    std::vector<WordContainer> findWordInWordContainers(const std::string& word, bool wholeWords);
    // The paths of the ids; ids without a path are left out.
    std::unordered_set<std::string> documentIDsToPaths(const std::vector<std::uint32_t>& ids);
    // The documents holding the words (all of them with `allWords`, else any) and
    // none of the excluded words, each with its score: the sum of the counts of
    // the words that hit it (where several stored words hold one search word, the
    // last in key order gives the count). Words are lower-cased first, as the
    // index keeps them. Removed documents are left out. Never throws.
    std::unordered_map<std::string, std::int64_t> searchContent(const std::vector<std::string>& forWords,
                                                                const std::vector<std::string>& excluding,
                                                                bool wholeWords, bool allWords);
    // searchContent() by document id, without looking up paths.
    std::unordered_map<std::uint32_t, std::int64_t> searchContentIDs(const std::vector<std::string>& forWords,
                                                                     const std::vector<std::string>& excluding,
                                                                     bool wholeWords, bool allWords);
    // What a content search asks of the postings, read in one transaction with one
    // pass over the stored words: searchContentIDs() and, with `wholeText`,
    // the documents whose stored words stand for their whole text (kWholeTextWordsKey). Never throws: a failed read is logged and
    // finds nothing (`readable` false then).
    struct WordSearchAnswer {
        std::unordered_map<std::uint32_t, std::int64_t> found;
        std::vector<std::uint32_t> wholeText;  // in ascending order
        std::vector<std::uint32_t> separatedWordEnds;  // in ascending order (kSeparatedWordEndsKey)
        bool readable = true;
        bool holdsWholeText(std::uint32_t id) const {
            return std::binary_search(wholeText.begin(), wholeText.end(), id);
        }
        bool separatesWordEnds(std::uint32_t id) const {
            return std::binary_search(separatedWordEnds.begin(), separatedWordEnds.end(), id);
        }
    };
    // `holds`, when given, tells which stored words that hold a word as a part
    // count as holding it (`wholeWords` is then not used).
    using HoldsWord = std::function<bool(std::string_view stored, std::string_view word)>;
    WordSearchAnswer searchContentAndWholeText(const std::vector<std::string>& forWords,
                                               const std::vector<std::string>& excluding, bool wholeWords,
                                               bool allWords, bool wholeText, const HoldsWord& holds = nullptr);
    // The stored children of the folder `folderID` (0: the top), read in one
    // transaction, in child-list order; a child whose record is missing or
    // unreadable is left out. Empty when the index is not open. Throws LMDBError.
    std::vector<FSItem> storedChildren(std::uint32_t folderID);
    // The search result of a stored record at `path`: marked CompactContentIndex,
    // struck through when missing while the target is reachable, not checked
    // for existence. Folders carry size and dates 0.
    SearchResult fsItemToSearchResult(const FSItem& item, const std::string& path) const;
    static SearchResult fsItemToSearchResult(const FSItem& item, const std::string& path, bool targetMounted);
    // The name search: every stored item whose name passes the query's name test
    // (every item when the query's or lets commands stand alone) becomes a result.
    // The records are read in ranges of ids on several threads; `results` is
    // called on one of them at a time: with the first range's finds at once, then
    // batches at most every half second, and a last (maybe empty) batch at the
    // end. Throws LMDBError when a range cannot be read; the bucket's results
    // are then not handed over.
    void searchForFSItemNames(const QueryContainer& query, const std::function<void(std::vector<SearchResult>)>& results);
    // What a walk may take instead of listing folders: each stored folder the
    // index vouches for (its record dated before the last completed build began,
    // its listing recorded whole, no name in it twice) with the date its listing
    // was recorded at, its subfolders and the files `keepFile` keeps, by name
    // (sorted). Every stored folder has a position, vouched for or not, and each
    // subfolder entry names its folder's position, so that a walk carries
    // positions down from the top instead of looking each folder up by its path.
    // Empty while a build runs or after one ended early, without a target path,
    // and when the store cannot be read (also when a build begins or ends
    // meanwhile). The records are read as the name search reads them.
    // `keepFile` is called on several threads at once. With `lookAtFolder`, the
    // folders vouched for whose full paths it answers true for (on several
    // threads at once) are looked at on disk, as
    // DirectoryIterator::lookAtKnownFolder does, on threads of their own from
    // while the listings are put together until every one is looked at or the
    // listings end them (endLooks(), or their end): each one's contents then
    // say what was seen (KnownContents::look), so that a walk that takes the
    // listings meanwhile need not look again. `lookAtFolder` may be called until
    // then, also after this call has returned.
    class StoredListings {
    public:
        static constexpr std::uint32_t kNoFolder = DirectoryIterator::KnownEntry::kNoFolder;

        StoredListings();
        // Ends the looks on disk (as endLooks()).
        ~StoredListings();
        // The contents' entries are views into the listings' own list.
        StoredListings(const StoredListings&) = delete;
        StoredListings& operator=(const StoredListings&) = delete;
        StoredListings(StoredListings&&) noexcept;
        StoredListings& operator=(StoredListings&&) noexcept;

        // The stored listing of the folder at `path` (absolute, no trailing "/"),
        // none where the index does not vouch for one; valid while the listings are.
        const DirectoryIterator::KnownContents* find(std::string_view path) const;
        bool contains(std::string_view path) const { return find(path) != nullptr; }
        // Throws std::out_of_range where find() has none.
        const DirectoryIterator::KnownContents& at(std::string_view path) const;
        // How many folders' listings the records vouch for.
        std::size_t size() const { return vouched_; }
        bool empty() const { return vouched_ == 0; }

        // The path of the index's top (no trailing "/" but for "/"), whose
        // position is topPosition(); empty for empty listings.
        const std::string& top() const { return top_; }
        std::uint32_t topPosition() const { return 0; }
        // The position of the folder at `path`, vouched for or not: kNoFolder
        // where the records reach no such folder from the top.
        std::uint32_t positionOf(std::string_view path) const;
        // What is known of the folder at `position`: a date of 0 where the
        // index does not vouch for its listing (its subfolders' positions still
        // stand).
        const DirectoryIterator::KnownContents& at(std::uint32_t position) const { return contents_[position]; }
        // The position of the subfolder `name` of the folder at `position`
        // (kNoFolder: none recorded). The entry `next` of that folder is tried
        // first, and `next` is moved past the entry found: a walk that takes a
        // folder's listing from its records asks for the entries in their order.
        std::uint32_t subfolder(std::uint32_t position, std::string_view name, std::size_t& next) const;
        // How many folders have positions; the position of the folder that
        // holds the one at `position` (kNoFolder for the top and where the
        // records reach no such folder) and its name (empty for the top).
        std::size_t positions() const { return contents_.size(); }
        std::uint32_t parentOf(std::uint32_t position) const;
        std::string_view nameOf(std::uint32_t position) const;

        // Waits until every folder asked for has been looked at (at once where
        // none was asked for).
        void awaitLooks() const;
        // Ends the looks on disk, waiting for those under way: the folders not
        // looked at are looked at by whoever lists them. Call before what
        // `lookAtFolder` reads goes.
        void endLooks() const;

    private:
        friend class ContentIndex;
        struct Looks;

        std::string top_;
        // Every folder's entries, folder after folder; their names are views
        // of the names the looks keep.
        std::vector<DirectoryIterator::KnownEntry> entries_;
        // By position, the top's first.
        std::vector<DirectoryIterator::KnownContents> contents_;
        std::size_t vouched_ = 0;
        // The looks on disk and what they saw, which the contents point to
        // (declared last, so their threads are ended first).
        std::unique_ptr<Looks> looks_;
    };
    StoredListings storedListings(const std::function<bool(std::string_view name)>& keepFile,
                                  const std::function<bool(std::string_view path)>& lookAtFolder = nullptr);
    // The stored children of the folder at `directory`, as URLs in child-list
    // order; empty when the index does not hold the folder. Opens and closes the
    // index itself and throws when it cannot be opened or read.
    std::vector<platform::URL> loadChildren(const platform::URL& directory);

    // Starts a refresh when the index is due for one ("diskCatalogCaching" on, no
    // build waiting or running, and its period says so); answers whether it did.
    bool scheduleRefreshIfNeeded();
    // The target's path for the index viewer, as it is; "-" without a target.
    std::string displayTargetLocationDescription() const;

private:
    friend struct ContentIndexTesting;  // defined by the tests

    struct OpenState {
        int count = 0;
        std::shared_ptr<SimpleLMDB> db;
        std::optional<IndexFileState> soundState;    // the file as this run last knew it sound
        std::optional<IndexFileState> refusedState;  // the file as this run refused it
        bool markKept = false;  // opened for reading only with its clean mark matching: it still does
    };
    using FolderContentsCache = std::vector<std::pair<std::uint32_t, std::shared_ptr<const FolderContents>>>;

    static platform::Data dataForSavingChildId(std::vector<std::uint32_t> ids);
    void forgetFolderContents(std::uint32_t folderID);
    std::optional<std::string> basePath() const;

    void setState(ContentIndexLMDBState state);
    // The check before the first open; answers whether the file was moved aside.
    // Throws LMDBError when the file must not be opened. Holding openState_.
    bool checkBeforeFirstOpen(OpenState& state);
    // Logs the damage and quarantines the local file; when that is not allowed
    // or fails, remembers the file as refused and throws LMDBError corrupted.
    // Holding openState_.
    void setDamagedFileAside(OpenState& state, const std::optional<IndexFileState>& current,
                             const std::string& problem);

    // What one build keeps while it runs; touched on the build queue only.
    // A new document whose words are being read, in the order of its id.
    struct ReadingDocument {
        FSItem record;
        std::string path;
        bool sent = false;  // false: the service had failed before, so it was not read
    };
    struct BuildRun {
        ContentIndexBuildWords words;  // postings found since the last write
        ContentIndexBuildReaders* readers = nullptr;  // owned by buildReaders_; made on the first document
        std::deque<ReadingDocument> reading;          // queued with the readers, not posted yet
        std::uint32_t batchParentID = 0;
        std::vector<FSItem> recordBatch;  // new records of one folder, not stored yet
        // Real records of documents stored unsettled until their words are written.
        std::unordered_map<std::uint32_t, FSItem> unsettled;
        platform::MonotonicTime lastProgressUpdateTime{};
        bool extractionStopped = false;  // the service failed: the rest waits for the next build
        int interruptionsInARow = 0;      // documents in a row during which the service ended
        bool loggedUnreadableName = false;
    };
    // One folder to visit: its path and, when known, its record's id.
    struct PendingFolder {
        std::string path;
        std::optional<std::uint32_t> folderID;
        bool isStartItem = false;
    };

    void runRefresh(bool userInitiated);
    // The walk of build(); throws the failure that ends it.
    void walk(const std::vector<platform::URL>& items, ContentIndexMode indexMode,
              const std::shared_ptr<ActivityItem>& activityItem, std::int64_t& numberOfFSItems);
    void pauseIfNeeded(const std::shared_ptr<ActivityItem>& activityItem);
    void visitFolder(const PendingFolder& folder, DirectoryIterator& iterator, ContentIndexMode indexMode,
                     const std::shared_ptr<ActivityItem>& activityItem, std::int64_t& numberOfFSItems,
                     std::vector<PendingFolder>& pending,
                     const std::optional<FileSystemID>& startVolume);
    // Takes the date from the record of a folder whose listing the records do not
    // hold whole.
    void markFolderUndated(std::uint32_t folderID);
    // Reconciles one folder's files with its stored children.
    void add(const std::vector<FSItemAndAttrs>& files, std::uint32_t parentID, ContentIndexMode indexMode,
             const std::shared_ptr<ActivityItem>& activityItem, std::int64_t& numberOfFSItems);
    // Removes the stored children of `directory` whose names are not in `localNames`.
    void removeExtraFiles(const std::unordered_set<std::string>& localNames, std::uint32_t directory);
    // removeFSItem() of several ids in one transaction.
    void removeFSItems(const std::vector<std::uint32_t>& ids);
    // Reads the words of a new document into the word cache and queues its record
    // (unsettled while its words wait in the cache; not at all when the build was
    // cancelled meanwhile).
    void documentWords(FSItem record, const FSItemAndAttrs& file, ContentIndexMode indexMode);
    // Posts the words of the first document being read (waiting for them); false
    // when the build was cancelled meanwhile: the documents being read are then
    // dropped, to be read again by a later build.
    bool postNextDocument();
    // Posts every document being read; false as postNextDocument().
    bool postAllDocuments();
    void postDocumentWords(FSItem record, const std::string& path, ContentIndexBuildReaders::Answer answer);
    // Ends the readers of this build (after asking the service to stop what they read).
    void endReaders();
    // The "W" records of the containers (dead ids removed first when asked), words
    // longer than 256 bytes left out.
    std::vector<lmdb::ValueGroupKey> postingItems(std::vector<WordContainer>& containers, bool purgeDeadIds);
    void addWordsToIndex(std::uint32_t fileID, const ContentIndexBuildReaders::DocumentWords& words);
    // Writes the record batch, then the word cache with the settled records of its
    // documents, and empties both.
    void writeWordCache();
    void queueRecord(FSItem record);
    void flushRecordBatch();
    // Stores records and the parent's new child list (and the id counter) in one
    // transaction.
    void storeRecords(std::uint32_t parentID, const std::vector<FSItem>& records);
    std::uint32_t newRecordID();
    static FSItem recordFor(std::uint32_t fsid, std::uint32_t parentID, const FSItemAndAttrs& entry);
    void updateActivityItemProgress(const std::shared_ptr<ActivityItem>& item, const std::string& currentFile,
                                    std::int64_t completed);
    // The mirror sequence of mirrorIfNeeded(alwaysSync:), for callers that hold
    // fileLock_ (the build at its end).
    // With `restoreLocal` the remote copy replaces the local file whatever their
    // dates (a cancelled build gives back what it wrote).
    void mirrorHoldingFileLock(bool alwaysSync, bool restoreLocal = false);
    // The static mirror; with an `owner` the local file is that index's: it is read
    // through a snapshot of its store and replaced only while the index is closed.
    static bool mirror(const platform::URL& local, const platform::URL& remote, bool alwaysSync, ContentIndex* owner,
                       bool restoreLocal = false);
    // Runs `replace` under the open count's lock when the file is not open; answers
    // whether it ran.
    bool replaceLocalFileWhileClosed(const std::function<void()>& replace);
    // A consistent copy of the local file (mode 0600) at `destination`. Throws.
    void snapshotLocalFile(const std::filesystem::path& destination);
    // (Re)makes remoteDBBookmark from remoteDBFile; a failure is shown unless a
    // cancel is pending, and the old bookmark stays.
    void buildRemoteDBBookmark();
    void showRemoteUnavailableSignal();

    const platform::UUID id_;
    const std::filesystem::path localDBFile_;
    Locked<std::string> displayName_;
    Locked<std::optional<platform::URL>> targetURL_;
    mutable Locked<std::string> diskKey_;  // filled in on first use when empty
    Locked<std::optional<platform::Data>> targetBookmark_;
    Locked<std::optional<platform::URL>> remoteDBFile_;
    Locked<std::optional<platform::Data>> remoteDBBookmark_;
    std::atomic<bool> haveResolvedTargetBookmark_{false};
    std::atomic<int> lastRemoteDBResolveGeneration_{-1};
    Locked<std::shared_ptr<ActivityItem>> remoteUnavailableActivity_;
    std::atomic<bool> hasBeenUpdated_{false};  // the period appRestart refreshes once per run
    Locked<ContentIndexLMDBState> state_{ContentIndexLMDBState::none};
    std::atomic<bool> shouldCancel_{false};
    // The readers of the running build; cancel() asks them to stop what they read.
    Locked<std::unique_ptr<ContentIndexBuildReaders>> buildReaders_;
    // The last record id handed out; -1 until read from the file (again after each
    // first open, since the file may have been replaced while closed).
    std::atomic<std::int64_t> lastAutoID_{-1};
    BuildRun run_;
    // The description as the file holds it. An index of the saved list reads it
    // at its first use, not when the list is loaded: a search opens only the
    // files of the indexes it uses. readDocumentInfo() reads it first where that
    // is still to be done; open() and loadDocumentInfo() use it as it is (the
    // read runs through them).
    Locked<DocumentInfo>& readDocumentInfo() const;
    mutable Locked<DocumentInfo> documentInfo_;
    mutable std::once_flag documentInfoRead_;
    std::optional<ContentIndexMode> savedIndexMode_;  // the saved list's, for a file without a description
    std::atomic<Preferences::CachingUpdatesTag> updatesEvery_{Preferences::CachingUpdatesTag::defaultTiming};
    // Orders the whole-file work on one index: a build, a purge and the mirror.
    std::mutex fileLock_;
    Locked<OpenState> openState_;
    Locked<FolderContentsCache> folderContentsCache_;
};

}  // namespace corvix
