#pragma once
// One content index: an index file of the folder tree, the word postings and the
// description of a folder or disk, reached through its grouped key store.
//
// Here: the counted opening of the store, the writers and readers of the record
// groups, the folder-contents cache, the exact word lookup, item paths and the
// listings of words and names. Keys (group letter + key text, ids as decimal):
//   "F" + id                  file-item record (ContentIndexFSItem.h)
//   "F" + "private.lastAutoID" the last id handed out (UInt32)
//   "C" + folder id (0: top)   child-id list, ascending (PackedIDList.h)
//   "K" + "dead"               ids of removed items, packed without delta coding
//   "W" + word                 word postings (WordContainer.h)
//   "D" + "documentInfo"       the description (ContentIndexDocumentInfo.h)
//
// Lock order: the folder-contents cache's lock before the store's lock, never the
// reverse; the open count's lock is never held while the cache's lock is taken.
// Every operation may be called from any thread; writers run on the one index
// build queue. Indexes are one and the same when their ids are equal.

#include "Corvix/contentindex/CacheVC_IndexInterface.h"
#include "Corvix/contentindex/ContentIndexDocumentInfo.h"
#include "Corvix/contentindex/ContentIndexFSItem.h"
#include "Corvix/contentindex/SimpleLMDB.h"
#include "Corvix/contentindex/WordContainer.h"
#include "Corvix/core/Locks.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/UUID.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace corvix {

class ContentIndex : public CacheVC_IndexInterface {
public:
    using FSItem = ContentIndexFSItem;
    using DocumentInfo = ContentIndexDocumentInfo;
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

    // An index kept in `localDBFile`, of the folder or disk at `targetURL`.
    explicit ContentIndex(std::filesystem::path localDBFile, std::optional<platform::URL> targetURL = std::nullopt,
                          std::string displayName = {});
    // An entry of the list of indexes: its folders on the disk of `diskKey`.
    // Requires: `diskKey` is the key of the disk the target folders lie on.
    ContentIndex(platform::UUID id, std::string displayName, std::vector<platform::URL> targetFolders,
                 std::string diskKey, std::filesystem::path localDBFile = {});
    ContentIndex(const ContentIndex&) = delete;
    ContentIndex& operator=(const ContentIndex&) = delete;

    const platform::UUID& id() const override { return id_; }
    std::string displayName() const override { return displayName_.value(); }
    void setDisplayName(std::string name);
    // The folders the index covers.
    const std::vector<platform::URL>& targetFolders() const { return targetFolders_; }
    // The disk key of the disk that holds the folders, kept with the index.
    const std::string& diskKey() const { return diskKey_; }
    const std::filesystem::path& localDBFile() const { return localDBFile_; }
    // The indexed folder or disk whose path item paths start with.
    std::optional<platform::URL> targetURL() const { return targetURL_.value(); }
    void setTargetURL(std::optional<platform::URL> url);
    DocumentInfo documentInfo() const { return documentInfo_.value(); }
    void setDocumentInfo(DocumentInfo info);

    // Counted opening of the store on localDBFile (created when absent). The first
    // open() opens it; a failed open throws LMDBError and changes nothing. Each
    // close() undoes one open(); the last closes the store. Both empty the
    // folder-contents cache first. close() without an open does nothing.
    void open();
    void close();
    int openCount() const;
    // The open store, or null; holding it keeps it usable even if the index closes.
    std::shared_ptr<SimpleLMDB> store() const;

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

private:
    struct OpenState {
        int count = 0;
        std::shared_ptr<SimpleLMDB> db;
    };
    using FolderContentsCache = std::vector<std::pair<std::uint32_t, std::shared_ptr<const FolderContents>>>;

    static platform::Data dataForSavingChildId(std::vector<std::uint32_t> ids);
    void forgetFolderContents(std::uint32_t folderID);
    std::optional<std::string> basePath() const;

    const platform::UUID id_;
    const std::vector<platform::URL> targetFolders_;
    const std::string diskKey_;
    const std::filesystem::path localDBFile_;
    Locked<std::string> displayName_;
    Locked<std::optional<platform::URL>> targetURL_;
    Locked<DocumentInfo> documentInfo_;
    Locked<OpenState> openState_;
    Locked<FolderContentsCache> folderContentsCache_;
};

}  // namespace corvix
