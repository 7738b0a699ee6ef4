/*
 * Keeps a persisted list of shared folders and turns it into what a media server offers for
 * browsing: a flat list of streamable files, with recent files, a letter index, photos and groups
 * derived from it. Changes to the folders lead to buildCatalog, which queues a build; the build
 * refills the cached lists, registers ids for paths and queues a grouping. Browse requests are
 * answered from those caches and also ask for a rate-limited check, which queues another build
 * when the newest date on disk has moved. Checks, builds and groupings run on three separate
 * queues and share their state through locked values. The sorting and paging functions near the
 * end turn lists of URLs into listings.
 */
#include "Corvix/mediaserver/MediaSources.h"

#include "Corvix/core/CommonExtensions.h"
#include "Corvix/search/DirectoryIterator.h"
#include "platform/desktop/RecentlyUsedFiles.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/UUID.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <deque>

namespace corvix::mediaserver {
namespace {

// Applied to the last-used list and to the modified list separately, so up to twenty files can
// appear however old they are. Files of today and yesterday are not limited by it.
constexpr std::size_t kRecentCountPerList = 10;

// Follows symbolic links, so a link has the date of what it points to. A path that cannot be read
// gives nullopt, which callers treat as a file to pass over.
std::optional<platform::Date> modificationDate(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return std::nullopt;
    // The nanoseconds are kept as a fraction: 5 s and 500000000 ns become 5.5.
    return platform::Date::fromUnixTime(static_cast<double>(status.st_mtim.tv_sec) +
                                        static_cast<double>(status.st_mtim.tv_nsec) / 1e9);
}

// Uses the same arithmetic as modificationDate, because walkShares compares dates from both and
// stores the result to be tested for equality later.
platform::Date dateOf(const std::timespec& time) {
    return platform::Date::fromUnixTime(static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) / 1e9);
}

// lstat looks at the entry itself, so a link to a folder gives false, and so does a path that is
// gone.
bool isDirectoryNotLink(const platform::URL& url) {
    struct stat status {};
    return ::lstat(url.path().c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// The text in lower case and canonically composed, so that names and index
// titles compare as the user reads them.
std::string foldedForIndex(std::string_view text) {
    // The root locale keeps the result the same whatever language the system uses; under Turkish
    // rules, for instance, "I" would not become "i".
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    unicode.toLower(icu::Locale::getRoot());
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    // Composing turns "e" followed by a combining acute accent into the single scalar U+00E9.
    // Should the normalizer be unavailable or fail, the lower-cased text is used uncomposed.
    if (U_SUCCESS(status) && nfc != nullptr) {
        icu::UnicodeString composed = nfc->normalize(unicode, status);
        if (U_SUCCESS(status)) unicode = composed;
    }
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

// Meant for display, since full case mapping can change the length: "ß" becomes "SS". Comparisons
// go through foldedForIndex instead.
std::string upperCased(std::string_view text) {
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    unicode.toUpper(icu::Locale::getRoot());
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

// The first character (grapheme cluster) of a text; "" for "".
std::string firstCharacter(const std::string& text) {
    // Where a second character begins, the first one ends; a text with a single character is taken
    // whole.
    const auto starts = characterIndices(text);
    if (starts.empty()) return {};
    return text.substr(0, starts.size() > 1 ? starts[1] : text.size());
}

// Counts general category Nd alone as digits, so a fraction such as "½" is not one.
bool isDigitOrPunctuation(UChar32 scalar) {
    return u_charType(scalar) == U_DECIMAL_DIGIT_NUMBER || isPunctuationScalar(static_cast<char32_t>(scalar));
}

// Empty text gives U_SENTINEL, which is negative and so no code point. char32At joins a surrogate
// pair, so a scalar beyond U+FFFF comes back whole.
UChar32 firstScalar(std::string_view text) {
    const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    return unicode.isEmpty() ? U_SENTINEL : unicode.char32At(0);
}

// Empty pieces are dropped: "index::3" gives "index" and "3", and ":" gives nothing. A caller that
// has to refuse such spellings must look at the id itself, as defaultItemMetadata does.
std::vector<std::string> splitAtColons(std::string_view id) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= id.size()) {
        const std::size_t colon = id.find(':', start);
        const std::size_t end = colon == std::string_view::npos ? id.size() : colon;
        if (end > start) pieces.emplace_back(id.substr(start, end - start));
        if (colon == std::string_view::npos) break;
        start = colon + 1;
    }
    return pieces;
}

// The local calendar day of a date, as year * 10000 + month * 100 + day.
int localDay(platform::Date date) {
    const auto seconds = static_cast<std::time_t>(date.timeIntervalSince1970());
    std::tm parts{};
    ::localtime_r(&seconds, &parts);
    // tm_year counts from 1900 and tm_mon from 0, so 5 March 2024, held as 124, 2 and 5, gives
    // 20240305.
    return (parts.tm_year + 1900) * 10000 + (parts.tm_mon + 1) * 100 + parts.tm_mday;
}

// Steps back on the calendar instead of subtracting 24 hours, because a day with a clock change
// lasts 23 or 25 hours.
int localDayBefore(platform::Date date) {
    const auto seconds = static_cast<std::time_t>(date.timeIntervalSince1970());
    std::tm parts{};
    ::localtime_r(&seconds, &parts);
    // On the first of a month this gives day 0, which mktime turns into the last day of the month
    // before; 1 January likewise becomes 31 December of the previous year.
    parts.tm_mday -= 1;
    parts.tm_hour = 12;  // away from a daylight-saving change at midnight
    // A negative value makes mktime work out for itself whether daylight saving applies; the flag
    // copied from the later day may not hold for the earlier one.
    parts.tm_isdst = -1;
    std::tm normalised{};
    const std::time_t before = std::mktime(&parts);
    ::localtime_r(&before, &normalised);
    return (normalised.tm_year + 1900) * 10000 + (normalised.tm_mon + 1) * 100 + normalised.tm_mday;
}

// A table of URL -> date that keeps the order in which URLs first came.
class DatedURLs {
public:
    // A URL that is set again keeps its place and takes the new date, even if that date is older.
    // calculateRecentItems depends on this overwriting.
    void set(const platform::URL& url, platform::Date date) {
        // The current size is the index the new entry is about to get; for a known URL try_emplace
        // changes nothing and yields the index already stored.
        const auto [found, inserted] = positions_.try_emplace(url, entries_.size());
        if (inserted) {
            entries_.emplace_back(url, date);
        } else {
            entries_[found->second].second = date;
        }
    }
    // Newest first; equal dates keep their order.
    std::vector<std::pair<platform::URL, platform::Date>> newestFirst() const {
        // Sorts a copy, because reordering entries_ would make the indexes in positions_ point at
        // the wrong entries.
        auto sorted = entries_;
        std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
        return sorted;
    }

private:
    // Grows at the end and is never reordered or shortened, which keeps the indexes in positions_
    // valid.
    std::vector<std::pair<platform::URL, platform::Date>> entries_;
    std::unordered_map<platform::URL, std::size_t> positions_;
};

}  // namespace

// ---- Creation and the folder list

std::shared_ptr<MediaSourcesManager> MediaSourcesManager::make(MediaSourcesOptions options) {
    // The manager has to be owned by a shared_ptr before refresh runs, since weak_from_this is
    // empty otherwise. Loading fills the folder list but starts no watching and no build; that
    // waits for start, add or remove.
    std::shared_ptr<MediaSourcesManager> manager(new MediaSourcesManager(options));
    manager->loadPreferences();
    return manager;
}

// The update id starts from the clock, so a restarted server normally does not repeat the ids of
// its last run. Clearing the top bit leaves at least 2^31 increments before the 32-bit counter
// wraps.
MediaSourcesManager::MediaSourcesManager(MediaSourcesOptions options)
    : options_(options),
      fsWatcher_(std::make_unique<FSEventsWatcher>(options.watcherLatency)),
      systemUpdateID_(static_cast<std::uint32_t>(std::time(nullptr)) & 0x7fffffffu),
      checkQueue_(makeOperationQueue(1, "MediaSources change check")),
      // Builds overlap at most pairwise; their locks keep them consistent.
      buildQueue_(makeOperationQueue(2, "MediaSources build")),
      // One grouping at a time, in the order the builds asked for them, so an
      // older grouping never replaces the groups of a newer build.
      groupingQueue_(makeOperationQueue(1, "MediaSources grouping")) {}

MediaSourcesManager::~MediaSourcesManager() {
    {
        // The flag is set under the mutex that the waiting check uses. Otherwise the check could
        // test the flag, miss the notification and then sleep out its whole interval.
        std::lock_guard guard(checkMutex_);
        shuttingDown_ = true;
    }
    checkWake_.notify_all();
    if (fsWatcher_) fsWatcher_->stop();
    // The queues are drained in the order in which they feed each other: a check can queue a
    // build, and a build queues a grouping. The operations hold a plain this pointer, so none of
    // them may outlive the object.
    checkQueue_->waitUntilAllOperationsAreFinished();
    buildQueue_->waitUntilAllOperationsAreFinished();
    groupingQueue_->waitUntilAllOperationsAreFinished();
}

// Returns a copy, so that callers can walk the disk without holding the lock on the list.
std::vector<platform::URL> MediaSourcesManager::folders() const {
    return mediaSources_.access([](const std::vector<MediaSource>& sources) {
        std::vector<platform::URL> urls;
        urls.reserve(sources.size());
        for (const auto& source : sources) urls.push_back(source.url);
        return urls;
    });
}

std::vector<MediaSource> MediaSourcesManager::mediaSources() const { return mediaSources_.value(); }

void MediaSourcesManager::loadPreferences() {
    const auto stored = platform::UserDefaults::standard().arrayForKey(kSourceFoldersKey);
    if (!stored) return;
    // Collected aside first, so that a value with a bad element leaves the current list as it was.
    std::vector<MediaSource> sources;
    for (const auto& element : *stored) {
        const auto* path = element.get<std::string>();
        if (path == nullptr) return;  // one element of another kind spoils the whole value
        sources.push_back({platform::UUID().uuidString(), platform::URL::fileURL(*path, true)});
    }
    mediaSources_.access([&](std::vector<MediaSource>& current) { current = std::move(sources); });
}

// Stores the paths alone. loadPreferences makes new UUIDs, so the identifier of a source does not
// last from one run to the next.
void MediaSourcesManager::savePreferences() const {
    platform::PropertyValue::Array paths;
    for (const auto& url : folders()) paths.emplace_back(url.path());
    platform::UserDefaults::standard().set(kSourceFoldersKey, std::move(paths));
}

// Each URL is compared with the list as it grows, so duplicates within the argument are caught
// too. Saving comes after the access has ended, because it reads the list again through folders().
void MediaSourcesManager::add(const std::vector<platform::URL>& urls) {
    mediaSources_.access([&](std::vector<MediaSource>& sources) {
        for (const auto& given : urls) {
            // One spelling per folder ("/a" and "/a/" are one folder), so that the
            // same folder is never shared twice.
            const auto url = platform::URL::fileURL(given.path(), true);
            const bool known = std::any_of(sources.begin(), sources.end(),
                                           [&](const MediaSource& source) { return source.url == url; });
            if (!known) sources.push_back({platform::UUID().uuidString(), url});
        }
    });
    savePreferences();
    refresh();
}

void MediaSourcesManager::remove(const std::vector<platform::URL>& urls) {
    std::vector<platform::URL> removed;
    // Brings the argument to the spelling add stores; without this, "/a" would not match a folder
    // kept as "/a/".
    for (const auto& url : urls) removed.push_back(platform::URL::fileURL(url.path(), true));
    mediaSources_.access([&](std::vector<MediaSource>& sources) {
        std::erase_if(sources, [&](const MediaSource& source) {
            return std::find(removed.begin(), removed.end(), source.url) != removed.end();
        });
    });
    savePreferences();
    refresh();
}

// ---- Watching

void MediaSourcesManager::start() { refresh(); }

// Stops the watcher alone. Work already queued goes on, and browse requests can still lead to
// checks and builds.
void MediaSourcesManager::stop() {
    if (fsWatcher_) fsWatcher_->stop();
}

// Puts a new watcher in place for the current folder list and asks for a build even if the list is
// unchanged. The delegate is a weak reference, so it does not keep the manager alive.
void MediaSourcesManager::refresh() {
    if (fsWatcher_) fsWatcher_->stop();
    fsWatcher_ = std::make_unique<FSEventsWatcher>(options_.watcherLatency);
    fsWatcher_->setDelegate(weak_from_this());
    std::vector<std::string> paths;
    for (const auto& url : folders()) paths.push_back(url.path());
    fsWatcher_->setPaths(std::move(paths));
    buildCatalog();
}

void MediaSourcesManager::didChange() { buildCatalog(); }

// Also called by processDefaultItem, so browsing itself can bring a change to light. The check
// runs on its own queue; the request that caused it does not wait for it.
void MediaSourcesManager::didFoldersChangedBehindOurBack() {
    if (checkPending_.exchange(true)) return;  // the check already asked for sees this change too
    checkQueue_->addOperation([this] { runChangeCheck(); });
}

// Spaces the checks out by minimumCheckInterval: with an interval of 10 s, a request 3 s after the
// last check waits another 7 s. Requests that arrive during the wait are merged into this one,
// because checkPending_ is still true.
void MediaSourcesManager::runChangeCheck() {
    {
        std::unique_lock lock(checkMutex_);
        if (lastCheck_) {
            const auto due = *lastCheck_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                               std::chrono::duration<double>(options_.minimumCheckInterval));
            // Ends early when the destructor sets shuttingDown_ and notifies; the predicate keeps
            // a spurious wake-up from cutting the interval short.
            checkWake_.wait_until(lock, due, [this] { return shuttingDown_; });
        }
        if (shuttingDown_) {
            checkPending_ = false;
            return;
        }
        // Taken before the walk, so the interval runs from the start of one check to the start of
        // the next.
        lastCheck_ = std::chrono::steady_clock::now();
    }
    // Requests from now on ask for a check of their own: this walk may already
    // have passed what they changed.
    checkPending_ = false;
    const platform::Date newest = newestContentModificationDate(folders());
    // Tests for a difference, not for a later date: when the newest file is deleted or a folder is
    // no longer shared, the newest date can move backwards.
    if (newest != newestContentModificationDate_.value()) buildCatalog();
    ++checksRun_;
}

// ---- The build

void MediaSourcesManager::buildCatalog() {
    {
        // Nothing may be queued once shutdown has begun, because the destructor waits for the
        // build queue after the check queue.
        std::lock_guard guard(checkMutex_);
        if (shuttingDown_) return;
    }
    // Counts requests, including those merged into a build that is already queued, so it can run
    // ahead of buildsFinished_.
    ++buildsStarted_;
    // A build that has not begun yet will see every change made until it begins.
    if (buildQueued_.exchange(true)) return;
    buildQueue_->addOperation([this] { runBuild(); });
}

void MediaSourcesManager::runBuild() {
    // Cleared before anything is read. A change from here on queues a further build, which may
    // start while this one is still running.
    buildQueued_ = false;
    const auto sweep = idCollection_.beginSweep();
    const auto lastUsed = platform::lastUsedDatesByPath();
    bool changed = false;
    // The file list stays locked while the disk is scanned and the derived lists are filled, so
    // overlapping builds cannot mix their results. The locks on the recent, index and photo lists
    // are taken inside this one; code that took them in the opposite order could deadlock.
    urlCache_.access([&](std::vector<platform::URL>& cache) {
        auto found = allStreamableItems();
        // Order counts in this comparison, so the same files found in another sequence are a
        // change as well.
        changed = found != cache;
        // Ids derive from paths: registering what was found lets an id from an
        // earlier run resolve before anybody browses to it again.
        for (const auto& folder : folders()) idCollection_.addURL(folder);
        for (const auto& url : found) idCollection_.addURL(url);
        cache = std::move(found);
        recentItems_.access([&](std::vector<platform::URL>& recent) {
            recent = calculateRecentItems(cache, lastUsed, platform::Date::now());
        });
        indexFolderTitles_.access([&](std::vector<std::string>& titles) { titles = buildIndex(cache); });
        photoItems_.access([&](std::vector<platform::URL>& photos) {
            photos.clear();
            for (const auto& url : cache) {
                if (const auto type = mediaTypeOfFile(url.path()); type && type->kind == MediaType::Kind::image) {
                    photos.push_back(url);
                }
            }
        });
        // Queued while the file list is still locked, so groupings stand in the queue in the order
        // the lists were written. runGrouping locks the groups first and the file list second, so
        // groups_ must not be locked here.
        groupingQueue_->addOperation([this] { runGrouping(); });
    });
    // The walk for the newest date also registers what lies in subfolders.
    std::size_t registered = 0;
    // Runs after the file list has been released, so browsing can go on during this second pass
    // over the disk.
    const platform::Date newest = walkShares(folders(), [&](const std::string& path, bool isFolder) {
        // The cap limits registration alone; the walk itself continues, since the newest date
        // depends on the whole tree. Folders are registered as they are, files when they have a
        // known media type.
        if (registered >= kMaxRegisteredPerBuild || (!isFolder && !mediaTypeOfFile(path))) return;
        idCollection_.addURL(platform::URL::fileURL(path, isFolder));
        ++registered;
    });
    newestContentModificationDate_.access([&](platform::Date& stored) {
        // A file rewritten in place leaves the list equal but can move the newest date, and that
        // too has to raise the update id.
        changed = changed || stored != newest;
        stored = newest;
    });
    // Files come and go in a share: the ids of those gone go too, so the table
    // follows the shares. Only what the disk says is not there (an id of a file
    // past the cap or known from a listing stays while the file does).
    idCollection_.endSweep(sweep, [](const std::string& path) {
        struct stat status {};
        // Other errors, such as a denied permission, keep the id because the file may still be
        // there. With lstat a link whose target is missing still counts as present.
        return ::lstat(path.c_str(), &status) != 0 && (errno == ENOENT || errno == ENOTDIR);
    });
    // Raised once per build however much changed, and only after the new lists are in place.
    if (changed) ++systemUpdateID_;
    // Listings kept from before are read again: a file's date, or what a link
    // points to, may have changed without its folder changing.
    ++buildsFinished_;
}

// Groups the file list as it stands when the operation runs, not as it was when the operation was
// queued.
void MediaSourcesManager::runGrouping() {
    // The groups lock is held for the whole grouping, and only then the file
    // list's: listings see "no groups" meanwhile instead of waiting.
    groups_.access([this](std::vector<Group>& groups) { groups = URLGroupingMagic(urlCache_.value()).group(); });
}

// Waits in the order in which work is passed on, as the destructor does. A pending check is not
// cut short here, so this can last for the rest of its interval. Work that other threads add
// meanwhile may be missed.
void MediaSourcesManager::waitUntilIdle() {
    checkQueue_->waitUntilAllOperationsAreFinished();
    buildQueue_->waitUntilAllOperationsAreFinished();
    groupingQueue_->waitUntilAllOperationsAreFinished();
}

// The files follow the order of the shared folders, so runBuild sees a change when that order
// changes.
std::vector<platform::URL> MediaSourcesManager::allStreamableItems() const {
    const auto shared = folders();
    std::vector<platform::URL> items;
    for (const auto& folder : shared) {
        auto served = useableItemsInDirectory(folder, shared);
        items.insert(items.end(), std::make_move_iterator(served.begin()), std::make_move_iterator(served.end()));
    }
    return items;
}

// ---- The rules

platform::Date MediaSourcesManager::newestContentModificationDate(const std::vector<platform::URL>& urls) {
    // The empty callback means that dates alone are wanted. Without any folders the result is
    // distantPast.
    return walkShares(urls, {});
}

// Walks breadth first with a queue of folders and no recursion, so deep trees do not use up the
// stack. The callback is called for the entries found below the roots, not for the roots
// themselves.
platform::Date MediaSourcesManager::walkShares(const std::vector<platform::URL>& urls,
                                               const std::function<void(const std::string&, bool)>& found) {
    platform::Date newest = platform::Date::distantPast();
    DirectoryIterator iterator;
    std::deque<std::string> queue;
    for (const auto& url : urls) queue.push_back(url.path());
    // The roots stand at the front of the queue and need a stat of their own, because no listing
    // has reported their dates. With two roots the counter goes 2, 1, 0 and isRoot turns false
    // after the second.
    bool isRoot = true;
    std::size_t roots = queue.size();
    while (!queue.empty()) {
        const std::string path = std::move(queue.front());
        queue.pop_front();
        if (isRoot) {
            if (const auto date = modificationDate(path); date && *date > newest) newest = *date;
            isRoot = --roots > 0;
        }
        // Links are never entered (the listing gives no record for them), so the
        // walk stays below the shared folders.
        const auto listing = iterator.filteredContentsOfDirectoryAtPath(
            path, [](std::string_view name, bool) {
                // A skipped name is neither dated nor entered, so changes inside a hidden folder
                // do not move the newest date.
                return name.starts_with('.') ? DirectoryIterator::Need::skip : DirectoryIterator::Need::attributes;
            });
        for (const auto& item : listing.items) {
            if (const auto date = dateOf(item.modifyTime); date > newest) newest = date;
            if (found) found(item.fullPath, item.isDirectory);
            // Appended behind the roots still waiting; the countdown in roots depends on that
            // order.
            if (item.isDirectory) queue.push_back(item.fullPath);
        }
    }
    return newest;
}

// The result joins four sets: files used today or yesterday, files modified today or yesterday,
// the ten last used and the ten last modified. It is ordered newest first, without duplicates.
std::vector<platform::URL> MediaSourcesManager::calculateRecentItems(
    const std::vector<platform::URL>& urls, const std::unordered_map<std::string, platform::Date>& lastUsed,
    platform::Date now) {
    DatedURLs modified;
    DatedURLs used;
    for (const auto& url : urls) {
        const std::string path = url.path();
        const auto date = modificationDate(path);
        // A file that has vanished since the scan is left out altogether, even if it has a
        // last-used date.
        if (!date) continue;
        modified.set(url, *date);
        if (const auto found = lastUsed.find(path); found != lastUsed.end()) used.set(url, found->second);
    }
    const auto usedList = used.newestFirst();
    const auto modifiedList = modified.newestFirst();
    // Compares calendar days, not hours: at 00:30 on Tuesday a file from 00:01 on Monday is
    // recent, while one from 23:59 on Sunday is not.
    const int today = localDay(now);
    const int yesterday = localDayBefore(now);
    const auto isRecent = [&](platform::Date date) {
        const int day = localDay(date);
        return day == today || day == yesterday;
    };

    // The order of the four loops decides which date a file is sorted by, since the last loop to
    // name it wins. A file used today and modified yesterday sorts by yesterday if it is among the
    // ten last modified; if it is only among the ten last used, it sorts by today.
    DatedURLs result;
    for (const auto& [url, date] : usedList)
        if (isRecent(date)) result.set(url, date);
    for (const auto& [url, date] : modifiedList)
        if (isRecent(date)) result.set(url, date);
    for (std::size_t i = 0; i < std::min(kRecentCountPerList, usedList.size()); ++i)
        result.set(usedList[i].first, usedList[i].second);
    for (std::size_t i = 0; i < std::min(kRecentCountPerList, modifiedList.size()); ++i)
        result.set(modifiedList[i].first, modifiedList[i].second);

    std::vector<platform::URL> recent;
    for (auto& [url, date] : result.newestFirst()) recent.push_back(url);
    return recent;
}

// "Beta.mp4", "Über.mkv" and "2001.avi" give kOtherIndexTitle, "b" and "ü". The digit gets no
// title of its own, so that file is found under position 0.
std::vector<std::string> MediaSourcesManager::buildIndex(const std::vector<platform::URL>& urls) {
    std::vector<std::string> characters;
    for (const auto& url : urls) {
        const std::string name = foldedForIndex(url.lastPathComponent());
        if (name.empty()) continue;
        std::string first = firstCharacter(name);
        if (isDigitOrPunctuation(firstScalar(first))) continue;
        characters.push_back(std::move(first));
    }
    // Composed forms in UTF-8 compare bytewise in the order of their scalars.
    std::sort(characters.begin(), characters.end());
    characters.erase(std::unique(characters.begin(), characters.end()), characters.end());
    // Position 0 is present even when there are no files. itemsStartingWith treats index 0 as the
    // collection of everything else and depends on this place.
    std::vector<std::string> titles{kOtherIndexTitle};
    titles.insert(titles.end(), characters.begin(), characters.end());
    return titles;
}

// ---- Browse

MediaItemList MediaSourcesManager::folderItems() {
    const auto shared = folders();
    MediaItemList items;
    for (const auto& folder : shared) items.emplace_back(FolderItem::forFolder(folder, shared, "0", urlToID(folder)));
    return items;
}

// The counts are read one lock at a time, so during a build they can belong to different builds.
// The series count is 0 while a grouping runs.
MediaItemList MediaSourcesManager::defaultRootItems() const {
    MediaItemList items;
    const auto indexCount = indexFolderTitles_.access([](const auto& titles) { return titles.size(); });
    const auto recentCount = recentItems_.access([](const auto& recent) { return recent.size(); });
    items.emplace_back(FolderItem(kIndexTitle, static_cast<std::int64_t>(indexCount), "0", "index"));
    items.emplace_back(FolderItem(kRecentTitle, static_cast<std::int64_t>(recentCount), "0", "recent"));
    items.emplace_back(FolderItem(kSeriesTitle, static_cast<std::int64_t>(groupsUnlessGrouping().size()), "0", "group"));
    const auto photoCount = photoItems_.access([](const auto& photos) { return photos.size(); });
    items.emplace_back(FolderItem(kPhotosTitle, static_cast<std::int64_t>(photoCount), "0", "photos"));
    return items;
}

std::vector<Group> MediaSourcesManager::groupsUnlessGrouping() const {
    // Listings never wait for a grouping: while one runs there are no groups.
    if (groups_.isAlreadyAquired()) return {};
    return groups_.value();
}

std::optional<MediaItemList> MediaSourcesManager::processDefaultItem(std::string_view id,
                                                                     const MediaEnvironment& environment) {
    auto listing = processDefaultItem(id, environment, ListingWindow{});
    if (!listing) return std::nullopt;
    return std::move(listing->items);
}

std::optional<Listing> MediaSourcesManager::processDefaultItem(std::string_view id, const MediaEnvironment& environment,
                                                               const ListingWindow& window) {
    // An id that is unknown, or an index position out of range, gives nullopt, whereas a known id
    // with nothing in it gives an empty listing.
    const auto pieces = splitAtColons(id);
    if (pieces.empty()) return std::nullopt;
    didFoldersChangedBehindOurBack();
    const std::string requested(id);

    if (pieces[0] == "index") {
        // One copy of the titles for the whole request, so a rebuild in between
        // cannot move a position out from under it.
        const auto titles = indexFolderTitles_.value();
        if (pieces.size() == 1) {
            MediaItemList items;
            const auto display = indexFoldersForDisplay(titles);
            for (std::size_t i = 0; i < display.size(); ++i) {
                const auto count = static_cast<std::int64_t>(itemsStartingWith(i, titles).size());
                // The id holds the position in the titles, not the letter, so after a rebuild that
                // adds or drops a letter the same id can mean another one.
                items.emplace_back(FolderItem(display[i], count, "index", "index:" + std::to_string(i)));
            }
            return windowOf(std::move(items), window);
        }
        const auto position = parseDecimalInteger(pieces[1]);
        if (!position || *position < 0 || static_cast<std::size_t>(*position) >= titles.size()) return std::nullopt;
        return urlsToListing(itemsStartingWith(static_cast<std::size_t>(*position), titles), requested, *this,
                             environment, window);
    }
    if (pieces[0] == "recent") return windowOf(recentItemsListing(environment), window);
    if (pieces[0] == "photos" && pieces.size() == 1) return urlsToListing(photoItems_.value(), "photos", *this, environment, window);
    if (pieces[0] == "group") {
        if (pieces.size() == 1) return windowOf(groupItems(), window);
        const auto groups = groupsUnlessGrouping();
        const auto position = parseDecimalInteger(pieces[1]);
        // A missing group is answered with an empty listing, not nullopt: while a grouping runs
        // there are no groups, so a position given out a moment ago can be out of range for a
        // while.
        if (!position || *position < 0 || static_cast<std::size_t>(*position) >= groups.size()) return Listing{};
        std::vector<platform::URL> urls;
        for (const auto& file : groups[static_cast<std::size_t>(*position)].contents) urls.push_back(file.url);
        return urlsToListing(urls, requested, *this, environment, window);
    }
    return std::nullopt;
}

std::optional<FolderItem> MediaSourcesManager::defaultItemMetadata(std::string_view id) {
    const auto pieces = splitAtColons(id);
    // Refuses spellings such as "index::3" and "index:3:", which splitAtColons would quietly
    // accept. The test for no pieces comes first because back() needs a non-empty id.
    if (pieces.empty() || id.find("::") != std::string_view::npos || id.back() == ':') return std::nullopt;
    if (pieces.size() == 1) {
        for (auto& item : defaultRootItems()) {
            // The get cannot throw, because defaultRootItems puts nothing but FolderItem values
            // into its list.
            if (std::get<FolderItem>(item).id == id) return std::get<FolderItem>(item);
        }
        return std::nullopt;
    }
    const auto position = parseDecimalInteger(pieces[1]);
    if (pieces.size() != 2 || !position || *position < 0) return std::nullopt;
    const auto at = static_cast<std::size_t>(*position);
    if (pieces[0] == "index") {
        const auto titles = indexFolderTitles_.value();
        if (at >= titles.size()) return std::nullopt;
        const auto count = static_cast<std::int64_t>(itemsStartingWith(at, titles).size());
        return FolderItem(indexFoldersForDisplay(titles)[at], count, "index", std::string(id));
    }
    if (pieces[0] == "group") {
        const auto groups = groupsUnlessGrouping();
        if (at >= groups.size()) return std::nullopt;
        return FolderItem(groups[at].title, static_cast<std::int64_t>(groups[at].contents.size()), "group",
                          std::string(id));
    }
    return std::nullopt;
}

// Keeps one entry per title in the same order, so a position in titles is valid in the result too;
// defaultItemMetadata indexes it that way.
std::vector<std::string> MediaSourcesManager::indexFoldersForDisplay(const std::vector<std::string>& titles) const {
    std::vector<std::string> display;
    for (const auto& title : titles) display.push_back(upperCased(title));
    return display;
}

// Position 0 gathers the files whose first character has no title: digits, punctuation, and files
// that joined the list after the titles were copied. Other positions go by prefix, and one past
// the end gives an empty list.
std::vector<platform::URL> MediaSourcesManager::itemsStartingWith(std::size_t index,
                                                                  const std::vector<std::string>& titles) const {
    if (index != 0) return index < titles.size() ? itemsStartingWith(titles[index]) : std::vector<platform::URL>{};
    std::vector<platform::URL> others;
    for (const auto& url : urlCache_.value()) {
        const std::string name = foldedForIndex(url.lastPathComponent());
        const std::string first = firstCharacter(name);
        // The search begins at the second title, because the first stands for the remainder and
        // not for a letter. The condition keeps the start from passing the end of an empty list.
        const bool inIndex = !first.empty() && std::find(titles.begin() + (titles.empty() ? 0 : 1), titles.end(),
                                                         first) != titles.end();
        if (!inIndex) others.push_back(url);
    }
    return others;
}

// A name beginning with "the" is tried a second time without it: "The Wire.mkv" belongs under "t"
// and also under "w". A file can thus count in two index folders, and the counts can add up to
// more than the number of files.
std::vector<platform::URL> MediaSourcesManager::itemsStartingWith(std::string_view prefix) const {
    const std::string folded = foldedForIndex(prefix);
    std::vector<platform::URL> items;
    for (const auto& url : urlCache_.value()) {
        const std::string name = foldedForIndex(url.lastPathComponent());
        bool belongs = name.starts_with(folded);
        if (!belongs) {
            const std::string trimmed = trimmingWhitespaceAndNewlines(name);
            if (trimmed.starts_with("the"))
                belongs = trimmingWhitespaceAndNewlines(std::string_view(trimmed).substr(3)).starts_with(folded);
        }
        if (belongs) items.push_back(url);
    }
    return items;
}

// Keeps the newest-first order of recentItems_. A file for which no item can be made is left out,
// so the listing can be shorter than the count shown in the root.
MediaItemList MediaSourcesManager::recentItemsListing(const MediaEnvironment& environment) {
    MediaItemList items;
    for (const auto& url : recentItems_.value()) {
        const std::string id = urlToID(url);
        if (auto item = FileItem::make(url, "recent", id, environment)) items.emplace_back(std::move(*item));
    }
    return items;
}

// The ids are positions in the current groups, and processDefaultItem looks them up the same way;
// they hold until the next grouping replaces the list.
MediaItemList MediaSourcesManager::groupItems() const {
    MediaItemList items;
    const auto groups = groupsUnlessGrouping();
    for (std::size_t i = 0; i < groups.size(); ++i)
        items.emplace_back(FolderItem(groups[i].title, static_cast<std::int64_t>(groups[i].contents.size()), "group",
                                      "group:" + std::to_string(i)));
    return items;
}

// Registers the URL as well as returning its id, so that idToURL can resolve the id when a client
// sends it back.
std::string MediaSourcesManager::urlToID(const platform::URL& url) { return idCollection_.addURL(url); }

std::optional<platform::URL> MediaSourcesManager::idToURL(std::string_view id) const {
    return idCollection_.lookupURL(id);
}

MediaItemList urlsToContainers(const std::vector<platform::URL>& items, const std::string& parent,
                               MediaSourcesManager& mediaManager, const MediaEnvironment& environment) {
    return urlsToListing(items, parent, mediaManager, environment, ListingWindow{}).items;
}

// The URLs stay in the order given, and isFolder runs parallel to them; order holds the sorted
// positions. The i-th entry of the listing is therefore urls[order[i]], with isFolder[order[i]].
SortedEntries sortedEntries(std::vector<platform::URL> items, const SortCriteria& sort) {
    // The date text is fetched only if a sort key uses it, which spares that work for each item
    // when sorting by title.
    const bool byDate = std::any_of(sort.begin(), sort.end(),
                                    [](const SortKey& key) { return key.property == SortKey::Property::date; });
    SortedEntries entries;
    std::vector<SortFields> fields;
    fields.reserve(items.size());
    entries.isFolder.reserve(items.size());
    for (const auto& url : items) {
        // Folders come as directory URLs; only those are asked of the disk.
        const bool folder = url.hasDirectoryPath() && isDirectoryNotLink(url);
        entries.isFolder.push_back(folder);
        const std::string name = url.lastPathComponent();
        // The title each item will carry, so that the order is the listing's.
        fields.push_back({folder ? name : fileTitle(name), byDate ? modificationDateText(url.path()) : std::string()});
    }
    entries.order = sortedOrder(fields, sort);
    entries.urls = std::move(items);
    return entries;
}

// Builds items and registers ids for the requested window alone, so a large folder costs little
// per page. totalMatches counts all entries, including files for which FileItem::make gives
// nothing, so a page can hold fewer items than its window.
Listing pageOf(const SortedEntries& entries, const std::string& parent, MediaSourcesManager& mediaManager,
               const MediaEnvironment& environment, const ListingWindow& window) {
    const auto [first, last] = windowRange(entries.urls.size(), window);
    const auto shared = mediaManager.folders();
    Listing listing;
    listing.totalMatches = entries.urls.size();
    for (std::size_t i = first; i < last; ++i) {
        const auto& url = entries.urls[entries.order[i]];
        const std::string id = mediaManager.urlToID(url);
        if (entries.isFolder[entries.order[i]]) {
            listing.items.emplace_back(FolderItem::forFolder(url, shared, parent, id));
        } else if (auto item = FileItem::make(url, parent, id, environment)) {
            listing.items.emplace_back(std::move(*item));
        }
    }
    return listing;
}

Listing urlsToListing(const std::vector<platform::URL>& items, const std::string& parent,
                      MediaSourcesManager& mediaManager, const MediaEnvironment& environment,
                      const ListingWindow& window) {
    return pageOf(sortedEntries(items, window.sort), parent, mediaManager, environment, window);
}

// Keeps recently used listings, so that paging through a folder does not read and sort it again
// for each page. A kept listing serves as long as the folder's stamp and the number of finished
// builds are unchanged.
std::shared_ptr<const SortedEntries> MediaSourcesManager::sortedChildren(const platform::URL& folder,
                                                                         const SortCriteria& sort) {
    // The key joins the path and the sort keys in order: "/a" by title ascending, then date
    // descending, gives "/a", "+title" and "-date" separated by newlines. The same folder in
    // another order is a separate entry.
    std::string key = folder.path();
    for (const auto& part : sort) {
        key += part.ascending ? "\n+" : "\n-";
        key += part.property == SortKey::Property::title ? "title" : "date";
    }
    // What changes whenever an entry is added, removed or renamed.
    struct stat status {};
    // Stays all zero when the folder cannot be read, so repeated failures match each other until a
    // build finishes.
    std::array<std::int64_t, 6> stamp{};
    if (::stat(folder.path().c_str(), &status) == 0) {
        stamp = {static_cast<std::int64_t>(status.st_dev), static_cast<std::int64_t>(status.st_ino),
                 status.st_mtim.tv_sec, status.st_mtim.tv_nsec, status.st_ctim.tv_sec, status.st_ctim.tv_nsec};
    }
    // Read before the directory, like the stamp: a build that finishes during the reading makes
    // this listing out of date for the next request.
    const std::size_t builds = buildsFinished_.load();
    {
        std::lock_guard guard(listingsMutex_);
        for (auto kept = listings_.begin(); kept != listings_.end(); ++kept) {
            if (kept->key != key) continue;
            if (kept->stamp != stamp || kept->builds != builds) {
                // The erased iterator must not be advanced, hence the break. No other entry can
                // match, since a key is kept at most once.
                listings_.erase(kept);
                break;
            }
            // Moved to the front on a hit, so that the back of the list is the entry unused for
            // longest. Callers share ownership of the entries, which stay alive even if this
            // listing is dropped while a page is being made.
            auto found = std::move(*kept);
            listings_.erase(kept);
            listings_.push_front(std::move(found));
            return listings_.front().entries;
        }
    }
    // Read with the stamp from before the reading: a change meanwhile makes the
    // next request read again.
    auto entries = std::make_shared<const SortedEntries>(sortedEntries(childrenOfDirectory(folder, folders()), sort));
    // The lock is not held while the directory is read, so two requests can read the same folder
    // at once. Erasing the key again before inserting keeps it single in that case.
    std::lock_guard guard(listingsMutex_);
    std::erase_if(listings_, [&key](const KeptListing& kept) { return kept.key == key; });
    listings_.push_front({std::move(key), stamp, builds, entries});
    // One listing is added per call, so removing one from the back is enough to return to the
    // limit.
    if (listings_.size() > kKeptListings) listings_.pop_back();
    return entries;
}

}  // namespace corvix::mediaserver
