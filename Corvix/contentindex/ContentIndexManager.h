#pragma once
// The program's list of content indexes, stored in the user defaults as the JSON
// text of an array of SavedIndexInfo objects under "SavedIndexInfo", and the
// naming of new local index files.
//
// Loading never loses a stored entry: an entry that does not read, or whose index
// cannot be made, is left out of `indexes` for this run but kept as it was stored
// and written back by every save(); the first save after an entry did not read
// keeps the previous text under "SavedIndexInfo.bak". The list changes on the main
// thread; other threads read it through copies (indexes(), cachesForItem()).
//
// Files are deleted or moved only when they are index files of this program: a
// path that lies inside the application support folder and ends in ".qvcache"
// (stored paths are outside input).

#include "Corvix/contentindex/ContentIndex.h"
#include "Corvix/contentindex/SavedIndexInfo.h"
#include "Corvix/core/Locks.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/UUID.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvix {

class ContentIndexManager {
public:
    using SavedIndexInfo = corvix::SavedIndexInfo;

    // An entry of the older list format, only read while it is migrated.
    struct FSCompactIndexCodable {
        std::string id;
        std::string cacheFileName;  // the old file inside the support folder
        platform::URL diskURL;
        std::string diskKey;
        platform::URL rootDirectory;  // becomes the new index's target
        bool contentIndex = false;
        std::int64_t itemCount = 0;
        std::int64_t updatesEvery = 0;
        std::optional<platform::Data> cacheFileSecurityBookmark;

        // Throws corvix::Error when a required key is missing or has the wrong type.
        static FSCompactIndexCodable fromJSON(const platform::Json& object);
    };

    static constexpr const char* kSavedIndexInfoKey = "SavedIndexInfo";
    static constexpr const char* kSavedIndexInfoBackupKey = "SavedIndexInfo.bak";
    static constexpr const char* kLegacyIndexesKey = "FSCompactIndexesManagerMetaData";
    static constexpr const char* kOpeningExtension = "opening";  // beside a file being opened at load
    static constexpr const char* kCorruptExtension = "corrupt";  // a quarantined local file
    static constexpr int kLocalNameAttempts = 99;                // base, base-1 ... base-98
    static constexpr std::size_t kMaxFileBaseBytes = 200;        // room for "-98.qvcache.opening"
    static constexpr long kNoFreeLocalNameCode = 17;
    static constexpr const char* kNoFreeLocalNameDomain =
        "ContentIndexManager.newLocalIndex(target:testingDoNoIncrement:).61";

    // The single manager, created with the stored list on first use.
    static ContentIndexManager& shared();
    // At launch on the main thread, before anything uses shared(). With
    // `resetRequested` (the Shift key held at launch) the user is asked whether to
    // forget every index; on yes the stored list moves to "SavedIndexInfo.bak".
    // Then makes shared(). A request after shared() exists is ignored.
    static void startup(bool resetRequested);
    // Asks whether to forget every index; on yes moves the stored list to
    // "SavedIndexInfo.bak". Answers whether it did. Main thread.
    static bool forgetStoredListIfConfirmed();

    // A manager over the stored list as it is now (tests and tools; the program
    // uses shared()). Loads the list (see load()). Main thread.
    ContentIndexManager();
    ContentIndexManager(const ContentIndexManager&) = delete;
    ContentIndexManager& operator=(const ContentIndexManager&) = delete;

    // The indexes in list order. Any thread.
    std::vector<std::shared_ptr<ContentIndex>> indexes() const;
    // Appends an index (one with the same id is replaced in place) without saving.
    void add(std::shared_ptr<ContentIndex> index);
    // Creates a new index (ContentIndex::newIndex), appends it and saves. Throws the
    // creation's failure; the list is unchanged then. Main thread.
    std::shared_ptr<ContentIndex> newIndex(const platform::URL& targetURL, const std::filesystem::path& localDBFile,
                                           std::optional<platform::URL> remoteDBFile);
    // Takes the index out of the list, saves, posts "RebuildLocationPopup" on the
    // main queue and deletes its local file (never the remote copy): at once when
    // no build runs or waits, else after the builds queued before it, which are
    // cancelled. A file that cannot be deleted is logged. Main thread.
    void remove(const std::shared_ptr<ContentIndex>& index);
    // remove() of the listed index with that id, if any.
    void remove(const platform::UUID& id);
    // Writes the list (then the entries kept from loading) under "SavedIndexInfo"
    // and posts "preferencesDidChange" on the calling thread. When the settings
    // file cannot be written it keeps what it held, nothing is posted, the
    // failure is logged and shown in the error alert, and the answer is false.
    // Main thread.
    bool save();

    // ---- Adding indexes (the disk-caching settings pane). Main thread; the
    // alerts and the save panel go through IndexPrompts.

    // Handles each item in order: a missing item or a file that is no ".qvcache"
    // file is skipped; an index file is adopted (addExistingIndex()); a folder
    // (a disk is its root folder) becomes a new index after asking where the
    // index is kept (the home folder, or a place chosen in the save panel: a
    // remote copy), and its first build starts. Cancelling either question skips
    // that item only. A failure is shown in the error alert and ends the call.
    static void userDropped(const std::vector<platform::URL>& targets);
    // "Where would you like to save the cache?": false for "Home Folder", true for
    // "Choose Location...", none for "Cancel" (or no answer).
    static std::optional<bool> showAlertAskingCustomLocation();
    // The save panel for the remote copy, named after the local file, type "qvcache";
    // the first chosen location is followed by a notice that others may read it.
    static std::optional<platform::URL> pickDBLocation(const platform::URL& localDBFileURL);
    // "Would you like to update the cache or rebuild it?": true for "Update", false
    // for "Rebuild (Slower)", none for "Cancel".
    static std::optional<bool> showAlertAskingWhetherToUpdateOrRecreate();
    // An index object for an existing index file, not listed: the file is checked
    // and copied to a new local file named after it, and stays the remote copy;
    // no target, period `never`. Throws when no local name is free or the copy
    // cannot be made or is not a sound index file (nothing is left behind then).
    // Any thread.
    std::shared_ptr<ContentIndex> openExistingIndexFile(const platform::URL& dbfile);
    // Adopts an existing index file in the background and returns at once; when
    // the copy is made and the target can be reached (or the user goes on
    // without one), the index joins the list, which is saved, and
    // "RebuildLocationPopup" is posted. Failures to open are shown; an index
    // whose target cannot be reached is dropped with its local copy.
    void addExistingIndex(const platform::URL& dbfile);

    // The first index with that id, or none. Any thread.
    std::shared_ptr<ContentIndex> cacheWithID(const platform::UUID& id) const;

    // Every index, in list order, with a target folder that holds `url` (compared
    // by whole path components after resolving links, so "/data/a" does not
    // cover "/data/ab") on the same disk as `url`. The disk is `knownDiskKey` when
    // given (the key recorded when the folder was added, which still names it
    // while the disk is not connected), else the key of the volume that holds the
    // URL now. Empty disk keys never match. Any thread.
    std::vector<std::shared_ptr<ContentIndex>> cachesForItem(const platform::URL& url,
                                                             const std::optional<std::string>& knownDiskKey = std::nullopt) const;
    // The listed indexes that have a target, in list order, each with its
    // target's path with links resolved: for many cachesForItem() questions in
    // a row (one search's), which then resolve no target again. Any thread.
    using ResolvedTargets = std::vector<std::pair<std::shared_ptr<ContentIndex>, std::string>>;
    ResolvedTargets resolvedTargets() const;
    // cachesForItem() of `resolvedPath`, a path whose links are resolved
    // already, on the disk `diskKey`, against `targets`.
    static std::vector<std::shared_ptr<ContentIndex>> cachesForResolvedPath(const std::string& resolvedPath,
                                                                            const std::string& diskKey,
                                                                            const ResolvedTargets& targets);

    // Runs `handler` after every save() and every other preference change, on the
    // posting thread, for the rest of the run.
    static void DidChangeNotification(std::function<void()> handler);

    // ---- The daily timed pass, and cancelling all builds. The pass refreshes the
    // indexes one after the other at the time of day set in the settings
    // ("fileContentCachingUpdateTime", when "fileContentCachingTimeUpdatesEnabled"
    // is on), once a day; it lives in memory only. Main thread unless stated.

    static constexpr double kRefreshTimerInterval = 50.0;  // seconds between ticks
    static constexpr double kPassRestartGuard = 60.0;      // no second start within a minute
    static constexpr double kTerminationWaitLimit = 8.0;
    static constexpr double kTerminationPollInterval = 0.1;
    static constexpr const char* kTimeUpdatesEnabledKey = "fileContentCachingTimeUpdatesEnabled";
    static constexpr const char* kUpdateTimeKey = "fileContentCachingUpdateTime";
    static constexpr const char* kUpdateLastTimeKey = "fileContentCachingUpdateLastTime";

    // Starts the timer that, every 50 seconds on the main queue, calls
    // startScheduldedRefreshIfNeeded() and performNextTimedIndexRefresh() on
    // shared(). The shell calls it once when launching has finished; a second
    // call does nothing. Any thread.
    static void startRefreshTimer();
    // Stops that timer (a tick already queued still runs). Any thread.
    static void stopRefreshTimer();

    // Starts a pass when timed updates are on, no pass is under way, none started
    // in the last 60 seconds and the hour and minute of now (local time) are those
    // of the set time: stores now as "fileContentCachingUpdateLastTime" and lines
    // up every index that has a target and a period other than `never`.
    void startScheduldedRefreshIfNeeded();
    // Moves the pass on, later on the main queue: when the current index is idle
    // again it is done (a cancel of it ends the whole pass), and the next waiting
    // index is refreshed. Called by every tick and at the end of every refresh.
    // Any thread.
    void performNextTimedIndexRefresh();
    // The indexes still waiting in the pass, and the one being refreshed.
    const std::vector<std::shared_ptr<ContentIndex>>& timedRefreshIndexes() const { return timedRefreshIndexes_; }
    const std::shared_ptr<ContentIndex>& timedRefreshCurrentIndex() const { return timedRefreshCurrentIndex_; }
    // Whether a timed pass is under way: an index is being refreshed by it or waits for it.
    bool isDoingScheduldedRefresh() const { return timedRefreshCurrentIndex_ != nullptr || !timedRefreshIndexes_.empty(); }

    // Whether an index of the list is waiting to build or building; with a URL,
    // only the indexes of that target folder count. Any thread.
    bool isIndexing() const;
    bool isIndexing(const platform::URL& diskURL) const;

    // Ends the pass and cancels every waiting or running build.
    void cancelAll();
    // For quitting while an index is being built: refuses further refreshes,
    // cancelAll(), then calls `reply` on the main queue as soon as no index is
    // building, at the latest 8 seconds later (the shell then terminates).
    void cancelAllAndAwaitTermination(std::function<void()> reply);

    // The display name and file base name for a target: its last component without
    // the extension, with " on " and the volume name when that differs; a volume
    // root gives the volume name ("Boot Drive" for an unnamed "/"); a ".qvcache"
    // file gives its bare name. Never fails.
    static std::string suggestNiceName(const platform::URL& target);
    // The URL of a new local index file for `target` in the support folder:
    // "<base>.qvcache", else the first free of "<base>-1.qvcache" ... "<base>-98.qvcache"
    // (with `testingDoNoIncrement`, the first without looking). The base is the
    // nice name made safe for a file name (no "/" or NUL, no leading dots, valid
    // UTF-8, at most 200 bytes). Creates nothing. Throws the support folder's
    // error, or code 17 when all 99 names are taken.
    static platform::URL newLocalIndex(const platform::URL& target, bool testingDoNoIncrement);
    // The file-name base made of a name (see newLocalIndex()).
    static std::string safeFileBaseName(std::string_view name);

    // Moves a local file aside to "<file>.corrupt", or when that is taken to
    // "<file>.corrupt-<yyyyMMdd-HHmmss>" (then "-2" and on), never replacing an
    // older one, and removes its clean mark; true when the entry may still be
    // opened: the file is gone from its place or was never there. Refuses (false)
    // a file that is not an index file of this program. Any thread.
    static bool quarantineCorruptCache(const std::filesystem::path& file);
    // True for a path inside the support folder whose name ends in `suffix`.
    static bool isOwnIndexFile(const std::filesystem::path& file, std::string_view suffix = ".qvcache");

private:
    void load();
    void loadLegacy();
    std::shared_ptr<ContentIndex> openSavedEntry(const SavedIndexInfo& entry, bool& needsSaving);

    Locked<std::vector<std::shared_ptr<ContentIndex>>> indexes_;
    // Stored entries that did not become indexes this run, as they were stored.
    std::vector<platform::Json> keptEntries_;
    // The stored text to keep under "SavedIndexInfo.bak" at the next save.
    std::optional<std::string> pendingBackup_;
    // The timed pass, on the main thread only.
    std::vector<std::shared_ptr<ContentIndex>> timedRefreshIndexes_;
    std::shared_ptr<ContentIndex> timedRefreshCurrentIndex_;
};

}  // namespace corvix
