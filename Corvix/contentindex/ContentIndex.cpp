#include "Corvix/contentindex/ContentIndex.h"

#include "Corvix/contentindex/ContentIndexErrors.h"
#include "Corvix/contentindex/ContentIndexManager.h"
#include "Corvix/contentindex/IndexPrompts.h"
#include "Corvix/core/DateHelper.h"
#include "Corvix/core/DiskInfo.h"
#include "Corvix/core/FSUtilities.h"
#include "Corvix/core/Logger.h"

#include "platform/foundation/FileBookmark.h"
#include "platform/foundation/SystemLog.h"

#include <unicode/smpdtfmt.h>

#include <atomic>
#include <cerrno>
#include <unordered_set>

namespace corvix {

namespace {

// Whether an item exists at the path; a check that fails counts as no.
bool isReachable(const std::string& path) {
    std::error_code error;
    return std::filesystem::exists(path, error) && !error;
}

std::atomic<bool> opensForReadingOnly{false};
std::atomic<ContentIndex::ClosedStoreKeeper> closedStoreKeeper{nullptr};

}  // namespace

void ContentIndex::setOpensForReadingOnly(bool readingOnly) { opensForReadingOnly.store(readingOnly); }

void ContentIndex::setClosedStoreKeeper(ClosedStoreKeeper keeper) { closedStoreKeeper.store(keeper); }

platform::OperationQueue& ContentIndex::indexBuildQueue() {
    static platform::OperationQueue* const queue = [] {
        auto* made = new platform::OperationQueue("com.tavistrand.Quorvel.indexBuild", 1);
        made->setQualityOfService(platform::QualityOfService::utility);
        return made;
    }();
    return *queue;  // kept for the whole run: a build may still be queued at exit
}

ContentIndex::ContentIndex(std::filesystem::path localDBFile, std::optional<platform::URL> targetURL,
                           std::optional<platform::Data> targetBookmark, std::optional<platform::URL> remoteDBFile,
                           std::optional<platform::Data> remoteDBBookmark, const std::optional<SavedIndexInfo>& moreInfo)
    : id_([&] {
          if (moreInfo && moreInfo->uuidString) {
              if (auto stored = platform::UUID::fromString(*moreInfo->uuidString)) return *stored;
          }
          return platform::UUID();
      }()),
      localDBFile_(std::move(localDBFile)), targetURL_(std::move(targetURL)),
      targetBookmark_(std::move(targetBookmark)), remoteDBFile_(std::move(remoteDBFile)),
      remoteDBBookmark_(std::move(remoteDBBookmark)) {
    const auto remote = remoteDBFile_.value();
    if (!remoteDBBookmark_.value() && remote && isReachable(remote->path())) buildRemoteDBBookmark();

    if (moreInfo) {
        setUpdatesEvery(Preferences::cachingUpdatesTag(moreInfo->updatesEvery)
                            .value_or(Preferences::CachingUpdatesTag::defaultTiming));
        setDisplayName(moreInfo->displayName);
    } else if (const auto target = targetURL_.value()) {
        setDisplayName(ContentIndexManager::suggestNiceName(*target));
    } else if (remote) {
        setDisplayName(remote->deletingPathExtension().lastPathComponent());
    }
    if (moreInfo) {
        // An entry of the saved list: its file is opened when the index is first used.
        savedIndexMode_ = moreInfo->indexMode;
    } else {
        loadDocumentInfo();
    }
}

Locked<ContentIndex::DocumentInfo>& ContentIndex::readDocumentInfo() const {
    std::call_once(documentInfoRead_, [this] {
        if (!savedIndexMode_) return;  // loaded when made
        auto& self = const_cast<ContentIndex&>(*this);
        bool read = false;
        try {
            read = self.loadDocumentInfo();
        } catch (const std::exception& error) {
            // The index is still listed; each use that opens it meets the failure.
            LogFunc("The description of " + localDBFile_.string() + " is not read: " + error.what());
        }
        // A file that is gone, was moved aside or cannot be read holds no mode:
        // the user's choice stands in the saved entry, and the rebuild keeps it.
        if (!read && savedIndexMode_) {
            documentInfo_.access([this](DocumentInfo& info) { info.lastIndexMode = *savedIndexMode_; });
        }
    });
    return documentInfo_;
}

std::shared_ptr<ContentIndex> ContentIndex::newIndex(const platform::URL& targetURL, std::filesystem::path localDBFile,
                                                     std::optional<platform::URL> remoteDBFile) {
    std::error_code error;
    const bool fileExisted = std::filesystem::exists(localDBFile, error);
    const std::filesystem::path file = localDBFile;
    try {
        auto index = std::make_shared<ContentIndex>(std::move(localDBFile), targetURL, std::nullopt,
                                                    std::move(remoteDBFile), std::nullopt, std::nullopt);
        index->buildTargetBookmark();
        index->saveDocumentInfo();
        return index;
    } catch (...) {
        // Reading the document information created the file: no index, no file.
        if (!fileExisted) std::filesystem::remove(file, error);
        throw;
    }
}

ContentIndex::ContentIndex(std::filesystem::path localDBFile, std::optional<platform::URL> targetURL,
                           std::string displayName)
    : localDBFile_(std::move(localDBFile)), displayName_(std::move(displayName)), targetURL_(std::move(targetURL)) {}

ContentIndex::ContentIndex(platform::UUID id, std::string displayName, std::vector<platform::URL> targetFolders,
                           std::string diskKey, std::filesystem::path localDBFile)
    : id_(id), localDBFile_(std::move(localDBFile)), displayName_(std::move(displayName)),
      targetURL_(targetFolders.empty() ? std::nullopt : std::optional<platform::URL>(targetFolders.front())),
      diskKey_(std::move(diskKey)) {}

ContentIndex::~ContentIndex() {
    if (auto activity = remoteUnavailableActivity_.value()) activity->remove();
}

void ContentIndex::setDisplayName(std::string name) {
    displayName_.access([&](std::string& value) { value = std::move(name); });
}

void ContentIndex::setTargetURL(std::optional<platform::URL> url) {
    targetURL_.access([&](std::optional<platform::URL>& value) { value = std::move(url); });
}

std::vector<platform::URL> ContentIndex::targetFolders() const {
    auto target = targetURL();
    return target ? std::vector<platform::URL>{std::move(*target)} : std::vector<platform::URL>{};
}

std::string ContentIndex::diskKey() const {
    if (auto known = diskKey_.value(); !known.empty()) return known;
    if (auto stored = documentInfo().diskKey; stored && !stored->empty()) return *stored;
    const auto target = targetURL();
    if (!target) return {};
    std::string current = FSUtilities::keyForDisk(*target);
    if (current.empty()) return {};
    // Kept: the key still names the disk after it went away.
    return diskKey_.access([&](std::string& value) {
        if (value.empty()) value = std::move(current);
        return value;
    });
}

void ContentIndex::setRemoteDBFile(std::optional<platform::URL> url) {
    remoteDBFile_.access([&](std::optional<platform::URL>& value) { value = std::move(url); });
}

void ContentIndex::setDocumentInfo(DocumentInfo info) {
    readDocumentInfo().access([&](DocumentInfo& value) { value = std::move(info); });
}

void ContentIndex::setState(ContentIndexLMDBState state) {
    state_.access([state](ContentIndexLMDBState& value) { value = state; });
}

bool ContentIndex::hasTextContent() const {
    const auto mode = documentInfo().lastIndexMode;
    return mode == ContentIndexMode::textDocuments || mode == ContentIndexMode::ocrAndTextDocuments;
}

bool ContentIndex::isTargetMounted() const {
    const auto target = targetURL();
    return target && isReachable(target->path());
}

void ContentIndex::setDamagedFileAside(OpenState& state, const std::optional<IndexFileState>& current,
                                       const std::string& problem) {
    const std::string name = localDBFile_.string();
    platform::systemLog("The index file " + name + " is damaged (" + problem + ")");
    LogFunc("The index file " + name + " is damaged: " + problem);
    if (!ContentIndexManager::isOwnIndexFile(localDBFile_) || !ContentIndexManager::quarantineCorruptCache(localDBFile_)) {
        state.refusedState = current;
        throw lmdb::LMDBError::damagedFile(name, problem);
    }
}

bool ContentIndex::checkBeforeFirstOpen(OpenState& state) {
    const bool ownFile = ContentIndexManager::isOwnIndexFile(localDBFile_);
    const auto current = IndexFileState::of(localDBFile_);
    // A missing or empty file is a new one, which LMDB writes itself.
    const bool markMatches = ownFile && current && current->size > 0 && cleanMarkMatches(localDBFile_, *current);
    const bool needsCheck = current && current->size > 0 && current != state.soundState && !markMatches;
    bool movedAside = false;
    bool checkedSound = false;
    if (needsCheck) {
        if (current == state.refusedState) {
            throw lmdb::LMDBError::damagedFile(localDBFile_.string(), "it was refused earlier in this run");
        }
        const auto check = checkIndexFileInChild(localDBFile_);
        switch (check.verdict) {
        case IndexFileCheck::Verdict::sound: checkedSound = true; break;
        case IndexFileCheck::Verdict::notChecked:
            platform::systemLog("The index file " + localDBFile_.string() + " is opened unchecked: " +
                                check.description);
            break;
        case IndexFileCheck::Verdict::timedOut:
            // A slow disk is no damage: the file stays, and is checked again next run.
            platform::systemLog("The index file " + localDBFile_.string() + " is not used in this run: " +
                                check.description);
            state.refusedState = current;
            throw lmdb::LMDBError::damagedFile(localDBFile_.string(), check.description);
        case IndexFileCheck::Verdict::damaged:
            setDamagedFileAside(state, current, check.description);
            movedAside = true;
            break;
        }
    }
    // Open from here on: no longer left clean. Opened for reading only, a file
    // known sound stays as it is: its mark stays, or is written now where it
    // does not say so, since a program that only searches may end before it
    // closes the file.
    const bool knownSound = markMatches || checkedSound || (current && current == state.soundState);
    state.markKept = false;
    if (ownFile && opensForReadingOnly.load() && knownSound && current && current->size > 0) {
        if (!markMatches) writeCleanMark(localDBFile_, *current);
        state.markKept = true;
    }
    if (ownFile && !state.markKept) removeCleanMark(localDBFile_);
    return movedAside;
}

void ContentIndex::open() {
    folderContentsCache_.access([](FolderContentsCache& cache) { cache.clear(); });
    const bool movedAside = openState_.access([this](OpenState& state) {
        bool moved = false;
        if (state.count == 0) {
            // Each step throws with the count and the store as they were.
            moved = checkBeforeFirstOpen(state);
            auto db = std::make_shared<SimpleLMDB>();
            const bool readingOnly = opensForReadingOnly.load();
            const auto openStore = [&] {
                if (!readingOnly) return db->open(localDBFile_);
                // A file not written yet is a new index: nothing to read, and no damage.
                const auto file = IndexFileState::of(localDBFile_);
                if (!file || file->size == 0) throw lmdb::LMDBError(ENOENT);
                db->openForReading(localDBFile_);
            };
            try {
                openStore();
            } catch (const lmdb::LMDBError& error) {
                // Refused before it was mapped (its header names more than it holds),
                // or no LMDB file at all: damaged as well.
                const bool damaged = error.kind() == lmdb::LMDBError::Kind::corrupted ||
                                     error.kind() == lmdb::LMDBError::Kind::invalid;
                if (moved || !damaged) throw;
                setDamagedFileAside(state, IndexFileState::of(localDBFile_), error.what());
                moved = true;
                openStore();
            }
            state.db = std::move(db);
            lastAutoID_.store(-1);  // the file may have been replaced while it was closed
        }
        ++state.count;
        return moved;
    });
    if (!movedAside) return;
    // As after a removed file: nothing is stored any more, and the next due
    // check rebuilds the index the way the user chose.
    documentInfo_.access([](DocumentInfo& info) {
        DocumentInfo fresh;
        fresh.lastIndexMode = info.lastIndexMode;
        fresh.diskKey = info.diskKey;
        info = std::move(fresh);
    });
    DiskInfoManager::postRebuildLocationPopupNotification();
}

void ContentIndex::close() {
    folderContentsCache_.access([](FolderContentsCache& cache) { cache.clear(); });
    std::shared_ptr<SimpleLMDB> closing;
    openState_.access([&](OpenState& state) {
        if (state.count == 0) return;  // a close without its open must not unbalance the count
        if (--state.count == 0) closing = std::move(state.db);
    });
    if (!closing) return;
    // Readers holding the store keep it alive; a closed store refuses their writes.
    if (const auto keeper = closedStoreKeeper.load()) {
        keeper(std::move(closing));
    } else {
        closing->close();
    }
    openState_.access([this](OpenState& state) {
        if (state.count != 0) return;  // opened again meanwhile: that use leaves its own mark
        state.soundState = IndexFileState::of(localDBFile_);
        if (state.soundState && !state.markKept && ContentIndexManager::isOwnIndexFile(localDBFile_)) {
            writeCleanMark(localDBFile_, *state.soundState);
        }
    });
}

int ContentIndex::openCount() const {
    return openState_.access([](const OpenState& state) { return state.count; });
}

std::shared_ptr<SimpleLMDB> ContentIndex::store() const {
    return openState_.access([](const OpenState& state) { return state.db; });
}

void ContentIndex::saveDocumentInfo() {
    Opened opened(*this);
    const std::string text = readDocumentInfo().access([&](DocumentInfo& info) {
        info.suggestedTarget = targetURL();
        return info.jsonText();
    });
    // The store's put holds its lock for the one transaction.
    if (auto db = store()) db->put(text, kDocumentInfoGroup, kDocumentInfoKey);
    else throw lmdb::LMDBError::storeNotOpen();
}

bool ContentIndex::loadDocumentInfo() {
    Opened opened(*this);
    auto db = store();
    if (!db) throw lmdb::LMDBError::storeNotOpen();
    const auto bytes = db->get<platform::Data>(kDocumentInfoGroup, kDocumentInfoKey);
    if (!bytes) return false;
    auto info = DocumentInfo::fromJSONText(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    documentInfo_.access([&](DocumentInfo& value) { value = std::move(info); });
    return true;
}

void ContentIndex::setDirty() {
    readDocumentInfo().access([](DocumentInfo& info) { info.isDirty = true; });
    try {
        saveDocumentInfo();
    } catch (const std::exception& error) {
        LogFunc(std::string("The rebuild mark was not stored: ") + error.what());
    }
}

void ContentIndex::changeMode(ContentIndexMode mode) {
    const bool changed = readDocumentInfo().access([mode](DocumentInfo& info) {
        if (info.lastIndexMode == mode) return false;
        info.isDirty = true;
        info.lastIndexMode = mode;
        return true;
    });
    if (changed) saveDocumentInfo();
}

void ContentIndex::buildTargetBookmark() {
    const auto target = targetURL();
    if (!target) return;
    platform::BookmarkError failure;
    auto bookmark = platform::FileBookmark::create(*target, &failure);
    if (!bookmark) throw Error(Error::kPOSIXDomain, failure.code, failure.description);
    targetBookmark_.access([&](std::optional<platform::Data>& value) { value = std::move(bookmark); });
}

void ContentIndex::buildRemoteDBBookmark() {
    const auto remote = remoteDBFile();
    if (!remote) return;
    platform::BookmarkError failure;
    auto bookmark = platform::FileBookmark::create(*remote, &failure);
    if (!bookmark) {
        if (!shouldCancel()) showErrorAlertUnlessCancelled(Error(Error::kPOSIXDomain, failure.code, failure.description));
        return;
    }
    remoteDBBookmark_.access([&](std::optional<platform::Data>& value) { value = std::move(bookmark); });
}

void ContentIndex::resolveTargetBookmarkForSandbox(bool /*userInitiated: no one is asked here*/) {
    if (haveResolvedTargetBookmark_.exchange(true)) return;
    const auto bookmark = targetBookmark();
    if (!bookmark) return;
    platform::BookmarkError failure;
    if (auto resolved = platform::FileBookmark::resolve(*bookmark, &failure)) {
        setTargetURL(std::move(resolved->url));  // nothing to start: there is no sandbox
    } else {
        LogFunc("Failed to resolve target bookmark (" + std::to_string(failure.code) + "): " + failure.description);
    }
}

bool ContentIndex::userPickTarget() {
    const auto prompts = IndexPrompts::current();
    if (!prompts) return false;
    auto chosen = prompts->chooseFolder({documentInfo().suggestedTarget, "Choose"});
    if (!chosen) return false;
    setTargetURL(std::move(chosen));
    buildTargetBookmark();
    return true;
}

std::optional<Error> ContentIndex::ensureTargetAccess() {
    if (targetBookmark()) return std::nullopt;
    if (const auto target = targetURL(); target && isReachable(target->path())) {
        try {
            buildTargetBookmark();
            return std::nullopt;
        } catch (const std::exception& failure) {
            const Error error = errorFromException(failure);
            showErrorAlertUnlessCancelled(error);
            return error;
        }
    }
    const auto prompts = IndexPrompts::current();
    const IndexPrompts::Alert alert{
        "Quorvel cannot locate the folder or disk this cache was created for. Please click “Choose...” to find it.",
        "If you choose not to, you’ll still be able to search the cache.",
        {"Choose...", "Continue"}};
    const auto answer = prompts ? prompts->runAlert(alert) : std::nullopt;
    if (answer == std::size_t{1}) return std::nullopt;  // "Continue": the index keeps no target
    try {
        userPickTarget();  // a cancelled choice is no failure
        return std::nullopt;
    } catch (const std::exception& failure) {
        const Error error = errorFromException(failure);
        showErrorAlertUnlessCancelled(error);
        return error;
    }
}

std::int64_t ContentIndex::cacheSizeOnDisk() const {
    std::error_code error;
    const auto size = std::filesystem::file_size(localDBFile_, error);
    return error ? 0 : static_cast<std::int64_t>(size);
}

ContentIndex::DisplayImage ContentIndex::displayImage() const {
    DisplayImage image{"externaldrive", std::nullopt};
    if (const auto target = targetURL(); target && isReachable(target->path())) image.fileIcon = target;
    return image;
}

std::string ContentIndex::displayCacheInfoForLocationMenu() const {
    std::string text = QWCDateFormatter(DateStyle::shortStyle, DateStyle::none).dateToString(documentInfo().lastUpdated);
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat yearFormat(icu::UnicodeString("/yyyy"), status);
    if (U_SUCCESS(status)) {
        icu::UnicodeString year;
        yearFormat.format(platform::Date::now().icuDate(), year);
        std::string yearText;
        year.toUTF8String(yearText);
        if (const auto at = text.find(yearText); at != std::string::npos) text.erase(at, yearText.size());
    }
    return "Cached " + text;
}

std::optional<std::string> ContentIndex::basePath() const {
    if (auto target = targetURL()) return target->path();
    if (auto suggested = documentInfo().suggestedTarget) return suggested->path();
    // The other platform fell back to a volume path made from the display name;
    // here that would point at an unrelated folder, so there is no path.
    return std::nullopt;
}

}  // namespace corvix
