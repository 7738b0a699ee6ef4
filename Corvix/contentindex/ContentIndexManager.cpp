/*
 * Keeps the list of content indexes: loads it from the settings when shared() is first called,
 * finds indexes by id or by the path they cover, and stores the list again when an index is
 * created or removed. Access to the live list goes through indexes_, while longer work runs on the
 * copy from indexes(). Entries that cannot be read or opened wait in keptEntries_ and are written
 * back as they were, and pendingBackup_ holds a damaged text until save() has stored it. Index
 * files are deleted or moved aside only after isOwnIndexFile() has accepted their path.
 */
#include "Corvix/contentindex/ContentIndexManager.h"

#include "Corvix/contentindex/ContentIndexErrors.h"
#include "Corvix/contentindex/IndexPrompts.h"
#include "Corvix/core/AppFolders.h"
#include "Corvix/core/DiskInfo.h"
#include "Corvix/core/FSUtilities.h"
#include "Corvix/core/Logger.h"
#include "Corvix/core/PreferenceKeys.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/FileRename.h"
#include "platform/foundation/MountTable.h"
#include "platform/foundation/SetAside.h"
#include "platform/foundation/SystemLog.h"
#include "platform/foundation/UserDefaults.h"

#include <fcntl.h>
#include <stdio.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace corvix {

namespace {

namespace fs = std::filesystem;

// Set once the list has been loaded. From then on startup() refuses a reset, because the loaded
// indexes would be written back by the next save().
std::atomic<bool> sharedCreated{false};

platform::UserDefaults& defaults() { return platform::UserDefaults::standard(); }

// Appends to the whole name and replaces no extension: "a.qvcache" with "x" gives "a.qvcache.x".
fs::path besideFile(const fs::path& file, const char* extension) { return file.string() + "." + extension; }

void removeQuietly(const fs::path& file) {
    std::error_code ignored;
    fs::remove(file, ignored);
}

// Deletes an index file of this program; anything else is refused and logged.
void deleteOwnFile(const fs::path& file, std::string_view suffix) {
    // The path can come from the stored list, which is plain settings text, so it is checked at
    // the moment of deletion and not only when the entry is loaded.
    if (!ContentIndexManager::isOwnIndexFile(file, suffix)) {
        LogFunc("Not deleted, not an index file of this program: " + file.string());
        return;
    }
    std::error_code error;
    fs::remove(file, error);
    if (error) LogFunc("Could not delete " + file.string() + ": " + error.message());
}

void reportLoadError(const Error& error) { showErrorAlertUnlessCancelled(error); }

}  // namespace

// ---- FSCompactIndexCodable

ContentIndexManager::FSCompactIndexCodable ContentIndexManager::FSCompactIndexCodable::fromJSON(
    const platform::Json& object) {
    // A missing required key or a wrong type inside a value makes the JSON library throw its own
    // exception. The handler below turns that into an Error, so callers see one type; the Errors
    // thrown here pass through it unchanged.
    try {
        if (!object.is_object()) throw Error("ContentIndexManager.FSCompactIndexCodable", 4864, "not an object");
        auto text = [&](const char* key) {
            const auto& value = object.at(key);
            if (!value.is_string()) throw Error("ContentIndexManager.FSCompactIndexCodable", 4864, std::string(key) + " is no string");
            return value.get<std::string>();
        };
        auto integer = [&](const char* key) {
            const auto& value = object.at(key);
            if (!value.is_number_integer()) throw Error("ContentIndexManager.FSCompactIndexCodable", 4864, std::string(key) + " is no integer");
            return value.get<std::int64_t>();
        };
        FSCompactIndexCodable entry;
        entry.id = text("id");
        entry.cacheFileName = text("cacheFileName");
        entry.diskURL = object.at("diskURL").get<platform::URL>();
        entry.diskKey = text("diskKey");
        entry.rootDirectory = object.at("rootDirectory").get<platform::URL>();
        if (!object.at("contentIndex").is_boolean()) throw Error("ContentIndexManager.FSCompactIndexCodable", 4864, "contentIndex is no Boolean");
        entry.contentIndex = object.at("contentIndex").get<bool>();
        entry.itemCount = integer("itemCount");
        entry.updatesEvery = integer("updatesEvery");
        // The one optional key: absent and null both leave the bookmark empty.
        if (auto bookmark = object.find("cacheFileSecurityBookmark"); bookmark != object.end() && !bookmark->is_null()) {
            entry.cacheFileSecurityBookmark = bookmark->get<platform::Data>();
        }
        return entry;
    } catch (const platform::Json::exception& error) {
        throw Error("ContentIndexManager.FSCompactIndexCodable", 4864, error.what());
    }
}

// ---- The shared list

ContentIndexManager& ContentIndexManager::shared() {
    // Built once, even when several threads arrive together. The constructor runs load(), so
    // nothing that load() calls may call shared(): entering this initialisation again from within
    // is undefined.
    static ContentIndexManager manager;
    sharedCreated.store(true);
    return manager;
}

void ContentIndexManager::startup(bool resetRequested) {
    // The reset must come before shared(), which reads the stored list. Afterwards the list is in
    // memory and removing the stored text would not empty it.
    if (resetRequested && sharedCreated.load()) {
        LogFunc("The list of indexes is in use already; it is not reset.");
    } else if (resetRequested) {
        forgetStoredListIfConfirmed();
    }
    shared();
}

bool ContentIndexManager::forgetStoredListIfConfirmed() {
    const IndexPrompts::Alert alert{"Forget all content indexes?",
                                    "The Shift key was held while Quorvel started. The list of indexes is kept "
                                    "as a backup, and the index files stay where they are.",
                                    {"Keep Indexes", "Forget Indexes"}};
    const auto prompts = IndexPrompts::current();
    // Buttons count from 0, so 1 is "Forget Indexes". Without prompts, or with any other answer,
    // the list stays as it is.
    if (!prompts || prompts->runAlert(alert) != std::size_t{1}) return false;
    // The copy is made before the list is removed, and it replaces an earlier backup. With no
    // stored list the earlier backup stays.
    if (auto stored = defaults().stringForKey(kSavedIndexInfoKey)) defaults().set(kSavedIndexInfoBackupKey, *stored);
    defaults().removeObject(kSavedIndexInfoKey);
    LogFunc("The list of indexes was reset at the user's request.");
    return true;
}

ContentIndexManager::ContentIndexManager() { load(); }

// The caller gets its own vector of shared pointers: it can be walked without holding the lock,
// and an index removed meanwhile lives on until the last pointer to it goes.
std::vector<std::shared_ptr<ContentIndex>> ContentIndexManager::indexes() const { return indexes_.value(); }

void ContentIndexManager::add(std::shared_ptr<ContentIndex> index) {
    indexes_.access([&index](auto& list) {
        // An index with a known id takes the place of the listed one, so an id is not added twice
        // and the order stays. Unlike newIndex(), this does not store the list.
        const auto it = std::find_if(list.begin(), list.end(), [&index](const auto& listed) { return listed->id() == index->id(); });
        if (it != list.end()) *it = std::move(index); else list.push_back(std::move(index));
    });
}

std::shared_ptr<ContentIndex> ContentIndexManager::newIndex(const platform::URL& targetURL,
                                                            const std::filesystem::path& localDBFile,
                                                            std::optional<platform::URL> remoteDBFile) {
    auto index = ContentIndex::newIndex(targetURL, localDBFile, std::move(remoteDBFile));
    indexes_.access([&index](auto& list) { list.push_back(index); });
    // The result is not needed here: save() reports a failure itself, and the index stays in the
    // list for this run either way.
    save();
    return index;
}

void ContentIndexManager::remove(const std::shared_ptr<ContentIndex>& index) {
    if (!index) return;
    // Matching goes by id and not by pointer, so another object for the same index removes the
    // listed one too.
    const auto id = index->id();
    indexes_.access([&id](auto& list) { std::erase_if(list, [&id](const auto& listed) { return listed->id() == id; }); });
    save();
    DiskInfoManager::postRebuildLocationPopupNotification();

    // A build that runs or waits would go on writing to the file, and its closing
    // mirror could bring the file back: it is told to stop, and the file goes after it.
    const fs::path file = index->localDBFile();
    // The path is captured by value, since the queue may run this after remove() has returned. The
    // clean mark goes along with the file and ends in a suffix of its own, which the ownership
    // check has to be told.
    const auto deleteFiles = [file] {
        deleteOwnFile(file, ".qvcache");
        deleteOwnFile(cleanMarkPath(file), ".qvcache.clean");
    };
    if (index->state() == ContentIndexLMDBState::none) {
        deleteFiles();
    } else {
        // Cancelled before the deletion is queued, so that a running build ends early and the
        // deletion does not wait for all of its work.
        index->cancel();
        ContentIndex::indexBuildQueue().addOperation(deleteFiles);
    }
}

void ContentIndexManager::remove(const platform::UUID& id) {
    // The shared pointer held here keeps the index alive after it has left the list, while
    // remove() still asks for its file and state.
    if (auto index = cacheWithID(id)) remove(index);
}

std::shared_ptr<ContentIndex> ContentIndexManager::cacheWithID(const platform::UUID& id) const {
    return indexes_.access([&id](const auto& list) -> std::shared_ptr<ContentIndex> {
        const auto it = std::find_if(list.begin(), list.end(), [&id](const auto& listed) { return listed->id() == id; });
        return it == list.end() ? nullptr : *it;
    });
}

std::vector<std::shared_ptr<ContentIndex>> ContentIndexManager::cachesForItem(
    const platform::URL& url, const std::optional<std::string>& knownDiskKey) const {
    std::string diskKey = knownDiskKey.value_or(std::string());
    // An empty known key counts as no key, and the disk is then looked up from the URL.
    if (diskKey.empty()) diskKey = FSUtilities::keyForDisk(url);
    // The item and the targets are both compared with symbolic links resolved; otherwise an item
    // reached through a link would not be found inside its target.
    return cachesForResolvedPath(url.resolvingSymlinksInPath().path(), diskKey, resolvedTargets());
}

ContentIndexManager::ResolvedTargets ContentIndexManager::resolvedTargets() const {
    ResolvedTargets targets;
    // Moving out of the elements is fine because the loop runs over the copy made by indexes();
    // the list itself keeps its pointers.
    for (auto& index : indexes()) {
        auto target = index->targetURL();
        // An index without a target covers no path, so it is left out.
        if (!target) continue;
        targets.emplace_back(std::move(index), target->resolvingSymlinksInPath().path());
    }
    return targets;
}

// Takes the resolved targets as an argument, so that a caller with many paths resolves the links
// of each target once and not for every path.
std::vector<std::shared_ptr<ContentIndex>> ContentIndexManager::cachesForResolvedPath(const std::string& resolvedPath,
                                                                                      const std::string& diskKey,
                                                                                      const ResolvedTargets& targets) {
    std::vector<std::shared_ptr<ContentIndex>> covering;
    for (const auto& [index, target] : targets) {
        // The path first: the disk key may be the index's stored one, which its file holds.
        if (!platform::pathIsInside(resolvedPath, target)) continue;
        if (FSUtilities::diskKeysAreEqual(index->diskKey(), diskKey)) covering.push_back(index);
    }
    return covering;
}

void ContentIndexManager::DidChangeNotification(std::function<void()> handler) {
    // The handler hears of the preferences as a whole, not just of this list; save() posts that
    // notification after a successful store.
    Preferences::PreferencesDidChangeNotification(std::move(handler));
}

// ---- Storing

bool ContentIndexManager::save() {
    // Works on a snapshot, so the list is not locked while the settings are written.
    platform::Json array = platform::Json::array();
    for (const auto& index : indexes()) {
        SavedIndexInfo entry;
        entry.displayName = index->displayName();
        entry.localDBFilePath = index->localDBFile().string();
        entry.updatesEvery = static_cast<std::int64_t>(index->updatesEvery());
        entry.indexMode = index->documentInfo().lastIndexMode;
        entry.targetURL = index->targetURL();
        entry.targetBookmark = index->targetBookmark();
        entry.remoteDBBookmark = index->remoteDBBookmark();
        entry.uuidString = index->id().uuidString();
        array.push_back(entry.toJSON());
    }
    // Kept entries go last, exactly as they were read. If B of A, B, C does not decode, the next
    // save writes A, C, B.
    for (const auto& kept : keptEntries_) array.push_back(kept);

    std::optional<Error> failure;
    try {
        // Text that is not UTF-8, as a file path may be, would make the dump throw; with this
        // handler the bad bytes are replaced and the other entries can still be stored.
        const std::string text = array.dump(-1, ' ', false, platform::Json::error_handler_t::replace);
        // The backup goes first, so that the list never replaces the only copy of
        // the text it replaces; a backup not written is tried again next time.
        if (pendingBackup_ && defaults().set(kSavedIndexInfoBackupKey, *pendingBackup_)) pendingBackup_.reset();
        // The settings are written in the background: the answer is the file's.
        if (pendingBackup_ || !defaults().set(kSavedIndexInfoKey, text) || !defaults().synchronize()) {
            failure = Error(kCocoaErrorDomain, kCocoaFileWriteUnknownCode,
                            "The list of indexes could not be stored: “" + defaults().file().string() +
                                "” cannot be written.");
        }
    } catch (const std::exception& error) {
        failure = errorFromException(error);
    }
    if (failure) {
        // Nothing changed on disk: telling the settings otherwise would show a
        // change that is gone at the next start.
        LogFunc("The list of indexes was not stored: " + failure->localizedDescription());
        showErrorAlertUnlessCancelled(*failure);
        return false;
    }
    Preferences::PostDidChangeNotification();
    return true;
}

// ---- Loading

void ContentIndexManager::load() {
    const auto text = defaults().stringForKey(kSavedIndexInfoKey);
    if (!text) return;

    platform::Json stored;
    std::optional<Error> unreadable;
    try {
        // Text that is no JSON throws, and JSON that is no array is caught by the next test; both
        // end as the same kind of error.
        stored = platform::parseJson(*text);
        if (!stored.is_array()) unreadable = Error(SavedIndexInfo::kErrorDomain, SavedIndexInfo::kDataCorruptedCode,
                                                   "The list of indexes is damaged: it is no array.");
    } catch (const platform::Json::exception& failure) {
        unreadable = Error(SavedIndexInfo::kErrorDomain, SavedIndexInfo::kDataCorruptedCode,
                           std::string("The list of indexes is damaged: ") + failure.what());
    }
    if (unreadable) {
        // Empty for this run; the text survives the next save as the backup.
        reportLoadError(*unreadable);
        pendingBackup_ = *text;
        // Runs after the backup is noted, because a migrated index calls save(), which would
        // otherwise replace the damaged text without a copy.
        loadLegacy();
        return;
    }

    bool needsSaving = false;
    std::vector<std::shared_ptr<ContentIndex>> opened;
    // Each entry has its own handlers, so a bad one does not cost the others. Decoding and opening
    // are kept apart because only an entry that does not decode asks for a backup of the whole
    // text.
    for (const platform::Json& raw : stored) {
        std::optional<SavedIndexInfo> entry;
        try {
            entry = SavedIndexInfo::fromJSON(raw);
        } catch (const Error& error) {
            LogFunc("A saved index entry does not read and is kept as it is: " + error.localizedDescription());
            reportLoadError(error);
            // The raw JSON is kept, not a decoded part of it, so nothing in the entry is lost by
            // later saves.
            keptEntries_.push_back(raw);
            pendingBackup_ = *text;
            continue;
        }
        try {
            opened.push_back(openSavedEntry(*entry, needsSaving));
        } catch (const std::exception& failure) {
            // Kept as stored: the next start tries it again.
            reportLoadError(errorFromException(failure));
            keptEntries_.push_back(raw);
        }
    }
    // The list is filled before save(), which reads it, and before loadLegacy(), whose new indexes
    // are appended and would be overwritten by this assignment.
    indexes_.access([&opened](auto& list) { list = std::move(opened); });
    if (needsSaving) save();
    loadLegacy();
}

std::shared_ptr<ContentIndex> ContentIndexManager::openSavedEntry(const SavedIndexInfo& entry, bool& needsSaving) {
    // Without a stored id the index would get a different one at every start.
    if (!entry.uuidString) needsSaving = true;  // the new id must be stored
    const fs::path localFile = entry.localDBFilePath;
    const bool ownFile = isOwnIndexFile(localFile);
    if (!ownFile) LogFunc("An index file lies outside the support folder and is never moved: " + localFile.string());

    const fs::path breadcrumb = besideFile(localFile, kOpeningExtension);
    // A file outside the support folder is left alone: its breadcrumb is neither looked for nor
    // removed.
    if (ownFile) {
        std::error_code error;
        if (fs::exists(breadcrumb, error)) {
            // The program died while opening this index the last time.
            needsSaving = true;
            // The damaged file is moved before the breadcrumb goes. If the program ends between
            // the two, the next start finds the breadcrumb again, and a file already moved counts
            // as success.
            const bool mayOpen = quarantineCorruptCache(localFile);
            removeQuietly(breadcrumb);
            // The caller catches this, shows it and keeps the entry as stored.
            if (!mayOpen) throw Error("ContentIndexManager", -1, "The damaged index file " + localFile.string() +
                                                                     " could not be moved aside.");
        }
    }
    // The file is opened at the index's first use, not here: a search opens only
    // the indexes it uses. A crash while it is opened then leaves it without its
    // clean mark, so that it is checked apart from the program before its next use.
    auto index = std::make_shared<ContentIndex>(localFile, entry.targetURL, entry.targetBookmark, std::nullopt,
                                                entry.remoteDBBookmark, entry);
    // A period that is no known tag becomes a week; entries from the legacy list fall back to the
    // default timing instead.
    index->setUpdatesEvery(
        Preferences::cachingUpdatesTag(entry.updatesEvery).value_or(Preferences::CachingUpdatesTag::week));
    return index;
}

void ContentIndexManager::loadLegacy() {
    const auto text = defaults().stringForKey(kLegacyIndexesKey);
    if (!text) return;
    std::vector<FSCompactIndexCodable> entries;
    try {
        const auto array = platform::parseJson(*text);
        if (!array.is_array()) throw Error("ContentIndexManager.FSCompactIndexCodable", 4864, "not an array");
        // All entries are decoded before the first is acted on. One that fails ends the migration
        // with no file deleted and no index added.
        for (const auto& object : array) entries.push_back(FSCompactIndexCodable::fromJSON(object));
    } catch (const std::exception& error) {
        if (Logger::shouldLog.load(std::memory_order_relaxed)) logFunc(__FILE__, __LINE__, "loadLegacy()", error.what());
        return;  // left stored, not migrated
    }

    platform::URL support;
    try {
        support = FileManager::applicationSupportDirectory();
    } catch (const std::exception&) {
        return;  // tried again at the next start
    }
    bool migrated = false;
    for (const auto& old : entries) {
        // A single name inside the support folder, never a path.
        const bool isFileName = ContentIndexFSItem::isSafeName(old.cacheFileName);
        // The old cache is deleted and not converted: the new index starts from the old entry's
        // root directory with a file of its own.
        if (isFileName) removeQuietly(fs::path(support.path()) / old.cacheFileName);
        else LogFunc("Not deleted, not a file name: " + old.cacheFileName);
        try {
            const auto oldFile = isFileName ? support.appendingPathComponent(old.cacheFileName, false) : old.rootDirectory;
            const auto localFile = newLocalIndex(oldFile, false);
            auto index = newIndex(old.rootDirectory, localFile.path(), std::nullopt);
            index->setUpdatesEvery(Preferences::cachingUpdatesTag(old.updatesEvery)
                                       .value_or(Preferences::CachingUpdatesTag::defaultTiming));
            migrated = true;
        } catch (const std::exception& failure) {
            reportLoadError(errorFromException(failure));
        }
    }
    // newIndex() has stored each index already, but before its period was set, so the list is
    // written once more.
    if (migrated) save();  // the periods set after each index was added
    // Removed even when some entries failed. If it stayed, the next start would add the migrated
    // ones a second time, as newIndex() does not look for an existing index of the same folder.
    defaults().removeObject(kLegacyIndexesKey);
}

bool ContentIndexManager::quarantineCorruptCache(const std::filesystem::path& file) {
    std::error_code error;
    // Looks at the entry itself and does not follow it, so a link whose target is gone still
    // counts as a file to move. With nothing there, the path is free and the answer is true.
    if (!fs::exists(fs::symlink_status(file, error))) return true;
    if (!isOwnIndexFile(file)) {
        LogFunc("Not moved aside, not an index file of this program: " + file.string());
        return false;
    }
    // Goes first, so that a file which then cannot be moved is left without the mark and does not
    // pass for one that was closed properly.
    removeCleanMark(file);
    const std::string quarantineName = besideFile(file, kCorruptExtension).filename().string();
    std::optional<fs::path> movedTo;
    std::string failure;
    // Takes a bare name, so the file stays in its folder. The code is an errno value: 0 for done,
    // EEXIST when the name is taken.
    if (const int code = platform::renameItem(file.string(), quarantineName); code == 0) {
        movedTo = file.parent_path() / quarantineName;
    } else if (code == EEXIST) {
        // An older quarantined file may be the only copy of what the user had:
        // it stays, and this one gets a dated name beside it.
        movedTo = platform::setFileAside(file, quarantineName);
        if (!movedTo) failure = "no free name, or the folder refused the move";
    } else {
        failure = std::strerror(code);
    }
    if (movedTo) {
        platform::syncFolder(file.parent_path());
        LogFunc("Quarantined corrupt cache " + file.filename().string() + " -> " + movedTo->filename().string());
        platform::systemLog("Moved the damaged index file " + file.string() + " aside to " + movedTo->string());
        return true;
    }
    LogFunc("Failed to quarantine corrupt cache " + file.string() + ": " + failure);
    std::error_code ignored;
    // The answer says whether the path is free, not whether the move worked: a file that vanished
    // meanwhile gives true as well.
    return !fs::exists(fs::symlink_status(file, ignored));
}

bool ContentIndexManager::isOwnIndexFile(const std::filesystem::path& file, std::string_view suffix) {
    if (!file.is_absolute() || !file.filename().string().ends_with(suffix)) return false;
    try {
        // Throws when the support folder cannot be found or resolved, and the answer is then
        // false, so nothing is deleted or moved on a guess.
        const fs::path support = fs::canonical(FileManager::applicationSupportDirectory().path());
        std::error_code error;
        // Resolving removes ".." and links before the comparison, so "support/../other/a.qvcache"
        // is judged as lying in "other". The weak form accepts a folder that does not exist yet.
        // The last name is not resolved: a link is judged by where it lies, and removing it
        // removes the link and not its target.
        const fs::path folder = fs::weakly_canonical(file.parent_path(), error);
        return !error && platform::pathIsInside(folder.string(), support.string());
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace corvix
