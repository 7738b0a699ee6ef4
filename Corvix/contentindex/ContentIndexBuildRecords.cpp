// The folder and file records of a build: where a URL sits in the index's tree,
// the making of new records from what the folder listing found, the ids they
// get, and the reconciling of one folder's files with its stored children.
//
// New records are stored in batches, each batch with its folder's new child list
// and the id counter in one transaction, so that a build stopped at any point
// leaves a file whose lists, records and counter agree.

#include "Corvix/contentindex/ContentIndex.h"

#include "Corvix/contentindex/PackedIDList.h"
#include "Corvix/core/Logger.h"
#include "platform/catalog/DirectoryReader.h"

#include <fcntl.h>

#include <algorithm>
#include <source_location>

namespace corvix {

namespace {

std::optional<platform::Date> dateOf(const std::timespec& time) {
    if (time.tv_sec == 0 && time.tv_nsec == 0) return std::nullopt;  // the file system keeps none
    return platform::Date::fromUnixTime(static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) / 1e9);
}

// The attributes of one item as the folder listing gives them; the error number
// when they cannot be read.
int readEntry(const std::string& path, FSItemAndAttrs& entry) {
    platform::EntryAttributes attributes;
    if (const int error = platform::statEntry(AT_FDCWD, path.c_str(), platform::kEntryAllAttributes, attributes)) {
        return error;
    }
    entry.fullPath = path;
    entry.name = platform::URL::fileURL(path, false).lastPathComponent();
    entry.isDirectory = attributes.type == platform::EntryType::directory;
    entry.fileSize = entry.isDirectory ? 0 : attributes.size;
    entry.modifyTime = attributes.modifyTime;
    entry.createTime = attributes.hasCreateTime ? attributes.createTime : std::timespec{0, 0};
    return 0;
}

}  // namespace

std::vector<std::string> ContentIndex::pathParts(const platform::URL& url) const {
    const std::string fullPath = url.path();
    std::string_view path = fullPath;
    std::string targetPath;
    if (const auto target = targetURL()) targetPath = target->path();
    while (targetPath.size() > 1 && targetPath.back() == '/') targetPath.pop_back();
    // Whole components only: a sibling whose name merely begins like the target
    // is not inside it.
    if (!targetPath.empty() && path.starts_with(targetPath) &&
        (path.size() == targetPath.size() || path[targetPath.size()] == '/' || targetPath == "/")) {
        path.remove_prefix(targetPath.size());
    }
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        if (end > start) parts.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

std::optional<ContentIndex::FSItem> ContentIndex::findItem(const platform::URL& url) {
    const auto parts = pathParts(url);
    if (parts.empty()) return FSItem{0, 0, FSItem::types::directory, "", 0, 0, 1, 0};
    std::uint32_t folderID = 0;
    std::optional<FSItem> found;
    for (const std::string& part : parts) {
        const auto contents = loadFolderContents(folderID);
        const auto child = contents->find(part);
        if (child == contents->end()) return std::nullopt;
        found = child->second;
        folderID = found->fsid;
    }
    return found;
}

std::optional<ContentIndex::FSItem> ContentIndex::insert(const platform::URL& url) {
    auto parts = pathParts(url);
    if (!parts.empty()) parts.pop_back();
    std::uint32_t folderID = 0;
    for (const std::string& part : parts) {
        const auto contents = loadFolderContents(folderID);
        if (const auto child = contents->find(part); child != contents->end()) {
            folderID = child->second.fsid;
            continue;
        }
        if (!store()) return std::nullopt;
        const FSItem folder{newRecordID(), folderID, FSItem::types::directory, part, 0, 0, 1, 0};
        storeRecords(folderID, {folder});
        folderID = folder.fsid;
    }
    FSItem item = urlToFSItem(folderID, url);
    storeRecords(folderID, {item});
    return item;
}

ContentIndex::FSItem ContentIndex::urlToFSItem(std::uint32_t parentID, const platform::URL& target) {
    if (!store()) {
        const auto here = std::source_location::current();
        throw Error("ContentIndex.urlToFSItem(parentID:target:)." + std::to_string(here.line()), -1,
                    "The index is not open.");
    }
    FSItemAndAttrs entry;
    if (const int error = readEntry(target.path(), entry)) {
        throw Error::posix(error).withUserInfo("NSFilePath", target.path());
    }
    return recordFor(newRecordID(), parentID, entry);
}

bool ContentIndex::hasChanged(const FSItem& item, const platform::URL& onDisk) {
    FSItemAndAttrs entry;
    if (readEntry(onDisk.path(), entry) != 0) return true;
    // Rounded down like the stored date, so dates before 2001 compare equal too.
    return FSItem::dateToInt32(dateOf(entry.modifyTime)) != item.modificationDate;
}

ContentIndex::FSItem ContentIndex::recordFor(std::uint32_t fsid, std::uint32_t parentID, const FSItemAndAttrs& entry) {
    return FSItem{fsid,
                  parentID,
                  entry.isDirectory ? FSItem::types::directory : FSItem::types::file,
                  entry.name,
                  FSItem::dateToInt32(dateOf(entry.createTime)),
                  FSItem::dateToInt32(dateOf(entry.modifyTime)),
                  1,
                  entry.isDirectory ? 0 : static_cast<std::int64_t>(entry.fileSize)};
}

std::uint32_t ContentIndex::newRecordID() {
    // Handed out from memory and stored with the records that use it: an id whose
    // record was never stored appears nowhere in the file, so it may come again.
    std::int64_t last = lastAutoID_.load();
    if (last < 0) {
        const auto db = store();
        if (!db) throw lmdb::LMDBError::storeNotOpen();
        last = db->get<std::uint32_t>(kItemGroup, SimpleLMDB::kAutoIncrementKey).value_or(0);
    }
    if (last >= std::int64_t{0xFFFFFFFF}) throw lmdb::LMDBError::counterExhausted();
    lastAutoID_.store(last + 1);
    return static_cast<std::uint32_t>(last + 1);
}

void ContentIndex::storeRecords(std::uint32_t parentID, const std::vector<FSItem>& records) {
    if (records.empty()) return;
    auto db = store();
    if (!db) throw lmdb::LMDBError::storeNotOpen();
    std::vector<lmdb::ValueGroupKey> items;
    items.reserve(records.size() + 2);
    std::vector<std::uint32_t> ids = loadChildIds(parentID);
    for (const FSItem& record : records) {
        items.push_back({record.asData(), kItemGroup, std::to_string(record.fsid)});  // refuses what cannot be read back
        ids.push_back(record.fsid);
    }
    items.push_back({dataForSavingChildId(std::move(ids)), kChildListGroup, std::to_string(parentID)});
    const auto lastID = static_cast<std::uint32_t>(std::max<std::int64_t>(lastAutoID_.load(), 0));
    items.push_back({lmdb::DataCoder<std::uint32_t>::asData(lastID), kItemGroup, SimpleLMDB::kAutoIncrementKey});
    db->put(items);
    forgetFolderContents(parentID);
}

void ContentIndex::queueRecord(FSItem record) {
    if (!run_.recordBatch.empty() && run_.batchParentID != record.parentID) flushRecordBatch();
    run_.batchParentID = record.parentID;
    run_.recordBatch.push_back(std::move(record));
    if (run_.recordBatch.size() >= kRecordBatchSize) flushRecordBatch();
}

void ContentIndex::flushRecordBatch() {
    if (run_.recordBatch.empty()) return;
    std::vector<FSItem> batch;
    batch.swap(run_.recordBatch);
    storeRecords(run_.batchParentID, batch);
}

void ContentIndex::updateActivityItemProgress(const std::shared_ptr<ActivityItem>& item, const std::string& currentFile,
                                              std::int64_t completed) {
    if (!item) return;
    platform::OperationQueue::main().addOperation([item, currentFile, completed] {
        item->setCurrentItemTarget(platform::URL::fileURL(currentFile, false));
        item->setCompletedUnitCount(completed);
        item->setCurrentItemPercentage(std::nullopt);
        item->save();
    });
}

void ContentIndex::add(const std::vector<FSItemAndAttrs>& files, std::uint32_t parentID, ContentIndexMode indexMode,
                       const std::shared_ptr<ActivityItem>& activityItem, std::int64_t& numberOfFSItems) {
    const auto stored = loadFolderContents(parentID);
    const bool keepsWords =
        indexMode == ContentIndexMode::textDocuments || indexMode == ContentIndexMode::ocrAndTextDocuments;

    // Every file is compared by its own date, not only those of folders whose date
    // changed: a file rewritten in place leaves its folder's date as it was.
    std::vector<const FSItemAndAttrs*> fresh;
    std::vector<std::uint32_t> replaced;
    for (const FSItemAndAttrs& file : files) {
        const auto found = stored->find(file.name);
        if (found != stored->end() && !found->second.isDirectory() &&
            FSItem::dateToInt32(dateOf(file.modifyTime)) == found->second.modificationDate) {
            ++numberOfFSItems;  // unchanged: its record and words stay
            continue;
        }
        if (found != stored->end()) replaced.push_back(found->second.fsid);
        fresh.push_back(&file);
    }
    // A changed file's old record goes first; its id is dead from now on.
    removeFSItems(replaced);

    // Documents are read several at once; their words are posted in the order
    // of their ids, and all of them before the folder's subfolders get records,
    // so that the index is the same as when they are read one by one.
    for (const FSItemAndAttrs* file : fresh) {
        if (shouldCancel()) {
            LogFunc("shouldCancel!");
            run_.reading.clear();
            if (run_.readers) run_.readers->dropWaiting();
            return;  // the rest waits for a later build
        }
        ++numberOfFSItems;
        const auto now = platform::Clock::now();
        if (now - run_.lastProgressUpdateTime >= platform::Seconds(kFileProgressInterval)) {
            run_.lastProgressUpdateTime = now;
            updateActivityItemProgress(activityItem, file->fullPath, numberOfFSItems);
        }
        FSItem record = recordFor(newRecordID(), parentID, *file);
        if (!keepsWords) {
            queueRecord(std::move(record));
            continue;
        }
        documentWords(std::move(record), *file, indexMode);
        while (run_.readers && run_.readers->waiting() >= run_.readers->window()) {
            if (!postNextDocument()) return;
        }
    }
    postAllDocuments();
}

void ContentIndex::removeExtraFiles(const std::unordered_set<std::string>& localNames, std::uint32_t directory) {
    const auto stored = loadFolderContents(directory);
    std::vector<std::uint32_t> gone;
    for (const auto& [name, item] : *stored) {
        if (!localNames.contains(name)) gone.push_back(item.fsid);
    }
    removeFSItems(gone);
}

}  // namespace corvix
