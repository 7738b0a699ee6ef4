// The build of an index: one walk of the folder tree below the start folders,
// depth first, one folder at a time, reconciling each folder's stored records
// with what is on disk. There is no separate first build: an empty file and one
// from an earlier run go the same way, and whatever is stored and unchanged stays.

#include "Corvix/contentindex/ContentIndex.h"

#include "Corvix/contentindex/ContentIndexErrors.h"
#include "Corvix/contentindex/ContentIndexManager.h"
#include "Corvix/contentindex/IndexBuildPause.h"
#include "Corvix/core/Logger.h"
#include "Corvix/search/DirectoryIterator.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace corvix {

namespace {

bool startsWithComponent(std::string_view path, std::string_view folder) {
    return path == folder || (path.starts_with(folder) && path.size() > folder.size() && path[folder.size()] == '/');
}

// Folders a walk never enters: the other platform's system areas (harmless
// here), and the kernel's own file systems. A folder named "/Volumes" is an
// ordinary folder here and is walked.
bool isExcludedFolder(std::string_view path) {
    if (path.starts_with("/System")) return true;
    if (path.find("/Windows/") != std::string_view::npos || path.find("/Windows.old/") != std::string_view::npos) {
        return true;
    }
    for (std::string_view kernel : {"/proc", "/sys", "/dev", "/run"}) {
        if (startsWithComponent(path, kernel)) return true;
    }
    return false;
}

std::optional<FileSystemID> volumeOf(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return std::nullopt;
    FileSystemID id;
    id.val[0] = static_cast<std::int32_t>(major(status.st_dev));
    id.val[1] = static_cast<std::int32_t>(minor(status.st_dev));
    return id;
}

}  // namespace

bool ContentIndex::badNames(std::string_view name) {
    // Names that are no UTF-8 text cannot be stored as themselves, and siblings
    // would collide under the stand-in name.
    return name.find_first_of("\r\n:") == std::string_view::npos && lmdb::isValidUTF8(lmdb::bytesOf(name));
}

void ContentIndex::cancel() {
    shouldCancel_.store(true);
    buildReaders_.access([](std::unique_ptr<ContentIndexBuildReaders>& readers) {
        if (readers) readers->cancelRunning();
    });
    IndexBuildPause::wake();
}

void ContentIndex::cancel(ActivityItem& /*item*/) { cancel(); }

void ContentIndex::build(const std::vector<platform::URL>& items, bool alwaysMirror, ContentIndexMode indexMode) {
    LogFunc("Building " + id_.uuidString());
    std::unique_lock fileHold(fileLock_);
    setState(ContentIndexLMDBState::building);
    // The other platform kept the process from being throttled while it idled;
    // Linux throttles no idle process, and idle sleep is meant to stay allowed.

    const std::shared_ptr<ActivityItem> activity =
        ActivityItem::make(id_, "Caching \"" + displayName() + "\"", kBuildActivityVerb, kBuildActivityActiveVerb,
                           ActivityItem::Image::cache, false, weak_from_this().lock());
    const auto lastTotal = documentInfo().numberOfFSItems;  // none before the first completed build
    platform::OperationQueue::main().addOperation([activity, lastTotal] {
        activity->setTotalUnitCount(lastTotal);
        activity->save();
    });
    auto removeActivity = [activity] { platform::OperationQueue::main().addOperation([activity] { activity->remove(); }); };
    run_ = BuildRun{};

    // Start: the file open for the whole build, emptied first when it is to be
    // rebuilt, and the mode stored.
    bool opened = false;
    // Before any folder is listed; stored only once the build is complete.
    const platform::Date started = platform::Date::now();
    try {
        open();
        opened = true;
        const bool rebuild = documentInfo().isDirty;
        const std::string text = readDocumentInfo().access([&](DocumentInfo& info) {
            info.lastIndexMode = indexMode;
            info.isDirty = false;
            info.suggestedTarget = targetURL();
            // Records change from here on: no folder counts as current until the build is done.
            info.lastUpdateStarted.reset();
            return info.jsonText();
        });
        auto db = store();
        if (!db) throw lmdb::LMDBError::storeNotOpen();
        if (rebuild) {
            // Emptied in place, with the new description in the same transaction:
            // the file stays open (a search may hold it) and never lacks its mode.
            db->replaceAll({{platform::dataFromString(text), kDocumentInfoGroup, kDocumentInfoKey}});
            lastAutoID_.store(-1);
        } else {
            db->put(text, kDocumentInfoGroup, kDocumentInfoKey);
        }
    } catch (...) {
        if (opened) close();
        removeActivity();
        setState(ContentIndexLMDBState::none);
        throw;
    }

    std::int64_t numberOfFSItems = 0;
    bool failed = false;
    // The walk commits each folder's records: waiting for the disk at every one
    // of them cost a build of many small folders most of its time. What it writes
    // is synced once, before the description tells of a complete build.
    const auto syncsEachWrite = [this](bool syncs) {
        try {
            if (const auto db = store()) db->setSyncsEachWrite(syncs);
        } catch (const std::exception& error) {
            LogFunc(std::string("error: ") + error.what());
        }
    };
    syncsEachWrite(false);
    try {
        walk(items, indexMode, activity, numberOfFSItems);
        endReaders();
        writeWordCache();
    } catch (const std::exception& failure) {
        failed = true;
        showErrorAlertUnlessCancelled(errorFromException(failure));
    }
    endReaders();
    try {
        if (const auto db = store()) db->sync();
    } catch (const std::exception& failure) {
        if (!failed) showErrorAlertUnlessCancelled(errorFromException(failure));
        failed = true;
    }
    syncsEachWrite(true);
    const bool cancelled = shouldCancel();
    if (!failed && !cancelled) {
        const DocumentInfo before = documentInfo();
        readDocumentInfo().access([&](DocumentInfo& info) {
            info.lastUpdated = platform::Date::now();  // only a completed build counts as an update
            info.lastUpdateStarted = started;
            info.numberOfFSItems = numberOfFSItems;
        });
        try {
            saveDocumentInfo();
            purge();
            mirrorHoldingFileLock(alwaysMirror);
        } catch (const std::exception& failure) {
            setDocumentInfo(before);
            showErrorAlertUnlessCancelled(errorFromException(failure));
        }
    }

    run_ = BuildRun{};
    platform::OperationQueue::main().addOperation([] { ContentIndexManager::shared().save(); });
    LogFunc("Built " + id_.uuidString());
    close();
    // A cancelled build gives the remote copy back: the local file then holds a
    // consistent but half-walked state.
    if (cancelled && !failed && remoteDBFile()) mirrorHoldingFileLock(true, true);
    removeActivity();
    setState(ContentIndexLMDBState::none);
}

void ContentIndex::walk(const std::vector<platform::URL>& items, ContentIndexMode indexMode,
                        const std::shared_ptr<ActivityItem>& activityItem, std::int64_t& numberOfFSItems) {
    const std::optional<FileSystemID> startVolume = items.empty() ? std::nullopt : volumeOf(items.front().path());
    std::vector<PendingFolder> pending;
    for (const platform::URL& item : items) pending.push_back({item.path(), std::nullopt, true});

    DirectoryIterator iterator;
    while (!pending.empty()) {
        if (shouldCancel()) return;
        pauseIfNeeded(activityItem);
        if (shouldCancel()) return;  // asked for during the pause
        PendingFolder folder = std::move(pending.back());
        pending.pop_back();
        visitFolder(folder, iterator, indexMode, activityItem, numberOfFSItems, pending, startVolume);
    }
}

void ContentIndex::markFolderUndated(std::uint32_t folderID) {
    const auto db = store();
    if (!db) return;
    auto record = db->get<FSItem>(kItemGroup, std::to_string(folderID));
    if (!record || !record->isDirectory() || record->modificationDate == 0) return;
    record->modificationDate = 0;
    db->put(std::vector<lmdb::ValueGroupKey>{{record->asData(), kItemGroup, std::to_string(folderID)}});
    forgetFolderContents(record->parentID);
}

void ContentIndex::pauseIfNeeded(const std::shared_ptr<ActivityItem>& activityItem) {
    bool waited = false;
    std::optional<std::string> shown;
    while (auto note = IndexBuildPause::pauseNote()) {
        if (shouldCancel()) break;
        if (note != shown) {
            shown = note;
            platform::OperationQueue::main().addOperation([activityItem, note] {
                activityItem->setStatusNote(note);
                activityItem->save();
            });
        }
        waited = true;
        IndexBuildPause::waitForChange(kPauseRecheck);
    }
    if (waited) {
        platform::OperationQueue::main().addOperation([activityItem] {
            activityItem->setStatusNote(std::nullopt);
            activityItem->save();
        });
    }
}

void ContentIndex::visitFolder(const PendingFolder& folder, DirectoryIterator& iterator, ContentIndexMode indexMode,
                               const std::shared_ptr<ActivityItem>& activityItem, std::int64_t& numberOfFSItems,
                               std::vector<PendingFolder>& pending, const std::optional<FileSystemID>& startVolume) {
    std::uint32_t folderID = 0;
    if (folder.folderID) {
        folderID = *folder.folderID;
    } else {
        const platform::URL url = platform::URL::fileURL(folder.path, true);
        auto found = findItem(url);  // the target is the top of the index, id 0
        if (!found) found = insert(url);
        if (!found) return;
        folderID = found->fsid;
    }

    // Whether the folder's records lack an entry the listing showed (or may have
    // missed one): then its record is given no date, so that no search takes
    // the records for the folder's whole contents.
    bool leftOut = false;
    auto listing = iterator.filteredContentsOfDirectoryAtPath(
        folder.path,
        [this, &folder, &leftOut](std::string_view name, bool) {
            if (badNames(name)) return DirectoryIterator::Need::attributes;
            leftOut = true;
            if (!run_.loggedUnreadableName) {
                run_.loggedUnreadableName = true;
                LogFunc("Names with a line break, a colon or no valid UTF-8 are not indexed, such as one in " +
                        folder.path);
            }
            return DirectoryIterator::Need::skip;
        },
        // A folder replaced by a link since its parent was listed is not followed.
        folder.isStartItem);

    std::vector<FSItemAndAttrs> files;
    std::vector<FSItemAndAttrs> directories;
    std::unordered_set<std::string> localNames;
    for (FSItemAndAttrs& item : listing.items) {
        if (!item.isDirectory) {
            localNames.insert(item.name);
            files.push_back(std::move(item));
            continue;
        }
        // The walk stays on the volume it started on.
        if (isExcludedFolder(item.fullPath) || (startVolume && !(item.fileSystem && *item.fileSystem == *startVolume))) {
            leftOut = true;
            continue;
        }
        localNames.insert(item.name);
        directories.push_back(std::move(item));
    }

    // What a partly read listing did not show may still be there.
    if (listing.error == 0 || listing.items.empty()) removeExtraFiles(localNames, folderID);
    if ((leftOut || listing.error != 0) && folderID != 0) markFolderUndated(folderID);
    add(files, folderID, indexMode, activityItem, numberOfFSItems);
    if (shouldCancel()) {
        flushRecordBatch();
        return;
    }

    // The subfolders: found among the stored children, else given new records now,
    // so that each is visited with its id.
    const auto stored = loadFolderContents(folderID);
    std::vector<std::uint32_t> replaced;
    std::vector<FSItem> newFolders;
    std::vector<lmdb::ValueGroupKey> redated;
    std::vector<PendingFolder> children;
    for (const FSItemAndAttrs& directory : directories) {
        const auto found = stored->find(directory.name);
        if (found != stored->end() && found->second.isDirectory()) {
            FSItem current = recordFor(found->second.fsid, folderID, directory);
            if (current.modificationDate != found->second.modificationDate) {
                redated.push_back({current.asData(), kItemGroup, std::to_string(current.fsid)});
            }
            children.push_back({directory.fullPath, current.fsid, false});
            continue;
        }
        if (found != stored->end()) replaced.push_back(found->second.fsid);  // was a file
        FSItem record = recordFor(newRecordID(), folderID, directory);
        children.push_back({directory.fullPath, record.fsid, false});
        newFolders.push_back(std::move(record));
    }
    removeFSItems(replaced);
    for (FSItem& record : newFolders) queueRecord(std::move(record));
    flushRecordBatch();
    if (!redated.empty()) {
        if (auto db = store()) db->put(redated);
        forgetFolderContents(folderID);
    }
    pending.insert(pending.end(), std::make_move_iterator(children.begin()), std::make_move_iterator(children.end()));

    const auto now = platform::Clock::now();
    if (now - run_.lastProgressUpdateTime >= platform::Seconds(kFolderProgressInterval)) {
        run_.lastProgressUpdateTime = now;
        updateActivityItemProgress(activityItem, folder.path, numberOfFSItems);
    }
}

}  // namespace corvix
