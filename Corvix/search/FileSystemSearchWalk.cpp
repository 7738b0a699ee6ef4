// The directory walk of FileSystemSearch: the folders of a location listed
// several at a time, each listing asking the engine's name test of
// the raw entry names before anything else is read.

#include "Corvix/commands/ContentSearchCommand.h"
#include "Corvix/commands/MaxDepthCommand.h"
#include "Corvix/contentindex/ContentIndex.h"
#include "Corvix/contentindex/ContentIndexManager.h"
#include "Corvix/core/Error.h"
#include "Corvix/core/FSUtilities.h"
#include "Corvix/core/Logger.h"
#include "Corvix/core/PreferenceKeys.h"
#include "Corvix/search/DirectoryIterator.h"
#include "Corvix/search/FileSystemNameTest.h"
#include "Corvix/search/FileSystemSearch.h"
#include "platform/catalog/MountBoundary.h"
#include "platform/foundation/MountTable.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <future>
#include <iterator>
#include <mutex>
#include <optional>
#include <utility>

namespace corvix {
namespace {

// Kernel trees below "/" that are walked as little as a pseudo file system is,
// also where (in a container, say) they are plain folders.
constexpr std::string_view kKernelFolders[] = {"/proc", "/sys", "/dev", "/run"};

// Folders found by a worker before it reports them: each report takes the
// progress's locks, which the workers would otherwise queue for at every folder.
constexpr std::int64_t kDirectoriesPerReport = 256;

struct Descriptor {
    int fd = -1;
    Descriptor() = default;
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

platform::MountBoundary mountsBelow(const std::string& root) {
    char resolved[PATH_MAX];
    if (::realpath(root.c_str(), resolved) == nullptr) return {};
    return platform::MountBoundary(root, resolved, *platform::MountTable::shared());
}

}  // namespace

struct FileSystemSearch::WalkFolder {
    std::string path;
    // The records that hold the folder, and its position among them (none: a
    // folder no index holds, or one added since the build).
    const ContentIndex::StoredListings* listings = nullptr;
    std::uint32_t position = ContentIndex::StoredListings::kNoFolder;

    // Its subfolder `name`, listed at `path`, placed as its records hold it;
    // `next`, the entry of its records tried first, is moved past the one found.
    // (`name` may lie in `subfolderPath`: it is looked up before the path moves.)
    WalkFolder subfolder(std::string&& subfolderPath, std::string_view name, std::size_t& next) const {
        const auto found = listings ? listings->subfolder(position, name, next) : ContentIndex::StoredListings::kNoFolder;
        WalkFolder sub{std::move(subfolderPath)};
        if (found != ContentIndex::StoredListings::kNoFolder) {
            sub.listings = listings;
            sub.position = found;
        }
        return sub;
    }
    // What its records say of its listing, where they vouch for it.
    const DirectoryIterator::KnownContents* known() const {
        if (!listings) return nullptr;
        const auto& contents = listings->at(position);
        return contents.modificationSeconds != 0 ? &contents : nullptr;
    }
};

// What one walk of one folder of the location keeps.
struct FileSystemSearch::Walk {
    Walk(std::string rootPath, std::string key, const QueryContainer& searched)
        : root(std::move(rootPath)), diskKey(std::move(key)), query(searched), nameTest(searched),
          content(ContentSearchCommand::decidingForTheWalk(searched)) {}
    Walk(const Walk&) = delete;
    Walk& operator=(const Walk&) = delete;
    // The looks at the indexes' folders on disk that the walk has not needed
    // end with it: they ask what it holds (its root, mounts and depth limit).
    ~Walk() {
        for (const auto& listings : known) listings.endLooks();
    }

    const std::string root;
    const std::string diskKey;
    const QueryContainer& query;
    const FileSystemNameTest nameTest;
    // The content command whose indexes decide files before they are handed
    // over: a file they exclude would be excluded by the command anyway, and
    // is left out here (in an indexed folder most files are), without an item,
    // the manager's filtering or a judge's turn. So is every folder, which the
    // command excludes whatever it holds: folders are only walked, and need no
    // status call.
    const std::shared_ptr<ContentSearchCommand> content;
    // The walk follows no link, so below a real root every path it makes is real.
    const bool rootIsReal = isRealFolder(root);
    // The content indexes whose targets lie inside the root or hold it, open
    // for the whole walk (the content command's verdicts read them as well),
    // and what they recorded of each folder below the root: a folder whose
    // date on disk is the recorded one is not read, its records stand for its
    // listing. (Declared in this order: the indexes outlive their opening.)
    std::vector<std::shared_ptr<ContentIndex>> indexes;
    std::vector<std::unique_ptr<ContentIndex::Opened>> opened;
    // Closing an index unmaps its file, which takes a while: a walk that reads
    // nothing more of them once their records are read closes them beside its
    // listings. (Declared after them: it is waited for before they go.)
    std::future<void> closing;
    // The walk's folders carry where these hold them (never moved once read); a
    // folder below the tops of two indexes is taken from the first that holds
    // the walked folder or the top the walk came down from.
    std::vector<ContentIndex::StoredListings> known;
    std::int64_t depthLimit = 0;  // 0: none
    // Other file systems below the root, by the mount table, and the root's own
    // file system, which catches a mount made after the table was read. The root
    // is listed alone in the first round, which sets rootFileSystem before any
    // other listing reads it.
    platform::MountBoundary mounts;
    std::optional<FileSystemID> rootFileSystem;
    // Listings put aside while the postings of the content command's words are
    // read (a few milliseconds at the start): the walk lists on meanwhile and
    // hands them over once its folders' verdicts can be made.
    struct PutAside {
        std::string folder;
        std::vector<FSItemAndAttrs> items;
    };
    Locked<std::vector<PutAside>> putAside;

    // Reads what the indexes recorded of the folders below the root, where the
    // content indexes are in use and the root is a real folder, and looks at
    // the folders on disk that the walk would take from them (hidden ones only
    // with `hiddenFolders`).
    // `stopped` ends the looks at its folders on disk early (a stopped search).
    void readStoredListings(bool hiddenFolders, const std::function<bool()>& stopped);
    // Where the records hold `folder`, a folder whose parent's records do not:
    // at the top of an index.
    void placeAtTheTop(WalkFolder& folder) const {
        for (const auto& listings : known) {
            if (folder.path == listings.top()) {
                folder.listings = &listings;
                folder.position = listings.topPosition();
                return;
            }
        }
    }
    // The same for the walked folder, which may lie below the top.
    void placeTheRoot(WalkFolder& folder) const {
        for (const auto& listings : known) {
            if (const auto position = listings.positionOf(folder.path); position != ContentIndex::StoredListings::kNoFolder) {
                folder.listings = &listings;
                folder.position = position;
                return;
            }
        }
    }

    // Hands over the items of the listing of `folder` that pass the name test,
    // less the files the content indexes exclude; false, with nothing handed
    // over, where that would wait for the postings (`waitForTheWords` false).
    bool handOver(const std::string& folder, const std::vector<FSItemAndAttrs>& items,
                  SearchDataSourceDelegate& handler, const SearchDataSource& source, bool waitForTheWords) const;
    // Hands over the listings put aside; without `waitForTheWords`, up to the
    // first that would still wait.
    void handOverPutAside(SearchDataSourceDelegate& handler, const SearchDataSource& source, bool waitForTheWords);
};

void FileSystemSearch::Walk::readStoredListings(bool hiddenFolders, const std::function<bool()>& stopped) {
    if (!rootIsReal || !Preferences::boolean(Preferences::Keys::diskCatalogCaching)) return;
    const auto keepFile = [this](std::string_view name) { return nameTest.mayPass(name) && nameTest.passes(name); };
    // The folders the walk may reach: inside the root (which is always read),
    // within the depth limit, not hidden unless hidden folders are searched.
    // Others are not looked at, and the walk looks at what it reaches of them
    // (inside a mount point, say).
    // (Asked on the looks' threads until the walk ends them: it holds no
    // reference to this call's.)
    const auto walkMayTake = [this, hiddenFolders, stopped](std::string_view path) {
        return !stopped() && path.size() > root.size() && platform::pathIsInside(path, root) &&
               (depthLimit <= 0 || MaxDepth::calcPathDepth(path, false) <= depthLimit) &&
               (hiddenFolders || !FSUtilities::shared().isHiddenInSearchOf(root, path)) && !mounts.isMountPoint(path);
    };
    for (const auto& index : ContentIndexManager::shared().indexes()) {
        const auto target = index->targetURL();
        if (!target || !index->isTargetMounted()) continue;
        std::string top = target->path();
        if (top.size() > 1 && top.back() == '/') top.pop_back();
        // Its records name real paths only where its target is one.
        if (!(platform::pathIsInside(top, root) || platform::pathIsInside(root, top)) || !isRealFolder(top)) continue;
        try {
            auto opening = std::make_unique<ContentIndex::Opened>(*index);
            auto listings = index->storedListings(keepFile, walkMayTake);
            indexes.push_back(index);
            opened.push_back(std::move(opening));
            if (!listings.empty()) known.push_back(std::move(listings));
        } catch (const std::exception& error) {
            // Its folders are read, as without the index.
            LogFunc(std::string("error: ") + error.what());
        }
    }
    if (!content && !opened.empty()) {
        closing = std::async(std::launch::async, [toClose = std::move(opened)]() mutable { toClose.clear(); });
    }
}

bool FileSystemSearch::Walk::handOver(const std::string& folder, const std::vector<FSItemAndAttrs>& items,
                                      SearchDataSourceDelegate& handler, const SearchDataSource& source,
                                      bool waitForTheWords) const {
    IndexedContentVerdicts::DecidedFolder decided;
    if (content && std::any_of(items.begin(), items.end(), [](const auto& item) { return !item.isDirectory; })) {
        try {
            auto made = content->decidedFolder(folder, query, rootIsReal, waitForTheWords);
            if (!made) return false;
            decided = std::move(*made);
        } catch (const std::exception& error) {
            // The command decides the folder's files as they come, as without an index.
            LogFunc(std::string("error: ") + error.what());
        }
    }
    // As the command decides a file the walk hands over: by the size and date
    // just read (a date of 0 may be one that could not be read), and a path the
    // kernel takes whole.
    const auto excludedByTheIndex = [&decided](const FSItemAndAttrs& item) {
        return decided && !item.isDirectory && item.modifyTime.tv_sec != 0 && item.fullPath.size() < PATH_MAX &&
               decided.excludes(item.name, {item.fileSize, static_cast<std::int64_t>(item.modifyTime.tv_sec)});
    };
    std::vector<SearchResult> found;
    int decidedUnread = 0;
    for (const auto& item : items) {
        if (content && item.isDirectory) continue;
        if (handler.shouldStop() || !nameTest.mayPass(item.name) || !nameTest.passes(item.name)) continue;
        if (excludedByTheIndex(item)) {
            ++decidedUnread;
        } else {
            found.push_back(foundItem(diskKey, item.fullPath, item.isDirectory, item.fileSize, item.createTime,
                                      item.modifyTime, item.accessTime, rootIsReal));
        }
    }
    // Counted among the files searched, as the command counts those it decides.
    if (decidedUnread > 0) handler.supplyIncreaseNumberOfFilesContentSearched(decidedUnread);
    if (!found.empty()) handler.supplySearchResults(std::move(found), source);
    return true;
}

void FileSystemSearch::Walk::handOverPutAside(SearchDataSourceDelegate& handler, const SearchDataSource& source,
                                              bool waitForTheWords) {
    for (;;) {
        auto next = putAside.access([&handler](std::vector<PutAside>& waiting) -> std::optional<PutAside> {
            if (handler.shouldStop()) waiting.clear();
            if (waiting.empty()) return std::nullopt;
            auto taken = std::move(waiting.back());
            waiting.pop_back();
            return taken;
        });
        if (!next) return;
        if (!handOver(next->folder, next->items, handler, source, waitForTheWords)) {
            putAside.access([&next](std::vector<PutAside>& waiting) { waiting.push_back(std::move(*next)); });
            return;
        }
    }
}

void FileSystemSearch::makeSkipPaths(const std::string& base) {
    skipPaths_.clear();
    if (base != "/") return;
    for (auto folder : kKernelFolders) skipPaths_.emplace_back(folder);
}

bool FileSystemSearch::shouldSkip(const std::string& path, const std::vector<std::string>& skipPaths) {
    return std::find(skipPaths.begin(), skipPaths.end(), path) != skipPaths.end();
}

void FileSystemSearch::walk(const platform::URL& url, const std::string& diskKey, const QueryContainer& query,
                            SearchDataSourceDelegate& handler) {
    LogFunc("Iteration");
    std::string root = url.path();
    if (root.size() > 1 && root.back() == '/') root.pop_back();
    if (root.empty()) return;

    if (const auto counts = FSUtilities::volumeObjectCounts(url); counts && counts->dirs && progressItem_) {
        // Linux file systems count inodes, not folders, so this is only reached
        // where a file system tells the folders apart.
        platform::OperationQueue::main().addOperation([activity = progressItem_, folders = *counts->dirs] {
            activity->setTotalUnitCount(activity->totalUnitCount().value_or(0) + folders);
            activity->save();
        });
    }
    makeSkipPaths(root);

    Walk walk(root, diskKey, query);
    if (const auto limit = query.findCommand<MaxDepth>()) walk.depthLimit = limit->maxDepth();
    walk.mounts = mountsBelow(root);
    // However the walk ends (the workers hand them over as they finish, but a
    // walk may end without any), no listing put aside is left behind.
    struct PutAsideAtEnd {
        Walk& walk;
        SearchDataSourceDelegate& handler;
        const SearchDataSource& source;
        ~PutAsideAtEnd() {
            try {
                walk.handOverPutAside(handler, source, true);
            } catch (const std::exception& error) {
                LogFunc(std::string("error: ") + error.what());
            }
        }
    } putAsideAtEnd{walk, handler, *this};

    // The root alone first: its listing sets rootFileSystem, which every other
    // listing reads. Then one worker per listing slot takes folders as they come,
    // with no wait for a round's slowest folder; the walk is over when no folder
    // waits and no worker is listing one (it might still find more).
    auto keep = [&walk](std::vector<WalkFolder> subdirectories) {
        if (walk.depthLimit > 0) {
            std::erase_if(subdirectories, [&](const WalkFolder& folder) {
                return MaxDepth::calcPathDepth(folder.path, false) > walk.depthLimit;
            });
        }
        return subdirectories;
    };
    if (userCanceled_.load() || handler.shouldStop()) return;
    std::mutex mutex;
    std::condition_variable changed;
    // The records are read while the root is listed (the top of an index has no
    // record of its own, so a root that is an index's target is always listed).
    // A content search its indexes decide, with no name words, reads none: it
    // checks every file's size and date anyway, so records would spare only the
    // folders' listings, which the workers make side by side sooner than one
    // thread reads every folder's records (and the command reads each folder's
    // records besides). Name words leave few files to check: records then
    // spare most of the work.
    std::future<void> stored;
    if (!walk.content || !query.searchWords.empty()) {
        stored = std::async(std::launch::async, [this, &walk, &handler, hiddenFolders = handler.showHiddenItems()] {
            try {
                walk.readStoredListings(hiddenFolders,
                                        [this, &handler] { return userCanceled_.load() || handler.shouldStop(); });
            } catch (const std::exception& error) {
                LogFunc(std::string("error: ") + error.what());
            }
        });
    }
    // Depth first (the latest folder first): what waits is the folders beside
    // the current path, not a whole level of the tree.
    std::vector<WalkFolder> waiting;
    WalkFolder top{root};
    {
        DirectoryIterator iterator;
        auto subdirectories = iterate(top, walk, handler, iterator);
        reportSearchedDirectories(handler, static_cast<std::int64_t>(subdirectories.size()));
        waiting = keep(std::move(subdirectories));
    }
    if (stored.valid()) stored.get();
    // The root's subfolders placed now that the records are read.
    walk.placeTheRoot(top);
    std::size_t next = 0;
    for (auto& folder : waiting) {
        if (top.listings) {
            const auto name = std::string_view(folder.path).substr(folder.path.rfind('/') + 1);
            folder = top.subfolder(std::move(folder.path), name, next);
        }
        if (!folder.listings) walk.placeAtTheTop(folder);
    }
    // A name search hands over what the current folders' records hold at
    // once and walks only the rest (a content search's commands read the
    // folders' records as the walk reaches them).
    if (!walk.content && top.listings && walk.rootFileSystem && !waiting.empty()) {
        waiting = keep(takeCurrentFolders(top, walk, handler, std::move(waiting)));
    }
    // A root without folders inside needs no workers (starting them costs more
    // than listing a small folder).
    if (waiting.empty()) return;

    std::size_t listing = 0;
    // Workers waiting for a folder: the others share theirs only then.
    std::atomic<std::size_t> idle{0};
    const auto stopped = [&] { return userCanceled_.load() || handler.shouldStop(); };
    const auto workers = static_cast<std::size_t>(std::max(1, directoryIterationQueue_->maxConcurrentOperationCount()));
    for (std::size_t worker = 0; worker < workers; ++worker) {
        directoryIterationQueue_->addOperation([&] {
            DirectoryIterator iterator;
            // The folders known from records are checked below the root's
            // descriptor: their paths are mostly the root's, which the kernel
            // would resolve again for each of them. One descriptor per worker,
            // since a shared one's use count would be written by all of them at
            // every check. (Where it cannot be opened, by their whole paths.)
            Descriptor rootDescriptor;
            if (!walk.known.empty()) rootDescriptor.fd = ::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (rootDescriptor.fd >= 0) iterator.checkKnownFoldersBelow(rootDescriptor.fd, root);
            // The worker's own folders, depth first; a folder read from an index
            // costs about one status call, so taking each from the shared list
            // (and counting it there) cost more than the folder itself.
            std::vector<WalkFolder> mine;
            std::int64_t unreported = 0;
            std::unique_lock lock(mutex);
            for (;;) {
                ++idle;
                changed.wait(lock, [&] { return !waiting.empty() || listing == 0; });
                --idle;
                if (waiting.empty() || stopped()) break;
                mine.push_back(std::move(waiting.back()));
                waiting.pop_back();
                ++listing;
                lock.unlock();
                while (!mine.empty() && !stopped()) {
                    auto folder = std::move(mine.back());
                    mine.pop_back();
                    auto subdirectories = iterate(folder, walk, handler, iterator);
                    unreported += static_cast<std::int64_t>(subdirectories.size());
                    for (auto& below : keep(std::move(subdirectories))) mine.push_back(std::move(below));
                    if (mine.size() > 1 && idle.load(std::memory_order_relaxed) > 0) {
                        // The oldest half, nearest the top, holds the most below it.
                        const auto shared = static_cast<std::ptrdiff_t>(mine.size() / 2);
                        {
                            std::lock_guard sharing(mutex);
                            std::move(mine.begin(), mine.begin() + shared, std::back_inserter(waiting));
                        }
                        mine.erase(mine.begin(), mine.begin() + shared);
                        changed.notify_all();
                    }
                    if (unreported >= kDirectoriesPerReport) {
                        reportSearchedDirectories(handler, unreported);
                        unreported = 0;
                    }
                }
                mine.clear();
                reportSearchedDirectories(handler, unreported);
                unreported = 0;
                lock.lock();
                --listing;
                if (listing == 0) changed.notify_all();
            }
            // A stop empties the walk: the other workers see it at once.
            waiting.clear();
            changed.notify_all();
            lock.unlock();
            walk.handOverPutAside(handler, *this, true);
        });
    }
    directoryIterationQueue_->waitUntilAllOperationsAreFinished();
}

std::vector<FileSystemSearch::WalkFolder> FileSystemSearch::takeCurrentFolders(const WalkFolder& top, Walk& walk,
                                                                               SearchDataSourceDelegate& handler,
                                                                               std::vector<WalkFolder> waiting) {
    const auto& listings = *top.listings;
    // Which folders are current is known once every folder the walk may
    // reach has been looked at (the looks decide it, by the walk's rules).
    listings.awaitLooks();
    constexpr std::uint32_t kNoFolder = ContentIndex::StoredListings::kNoFolder;
    const std::size_t count = listings.positions();
    // A folder is taken from its records when it was seen as recorded, on the
    // walked folder's file system, and every folder up to the walked one was
    // taken too: the walk would have reached it through current folders only
    // and listed it from the same records. Decided once per folder, by
    // whichever thread comes to it first (each comes to the same answer).
    enum : std::uint8_t { kUndecided, kTaken, kWalked };
    std::unique_ptr<std::atomic<std::uint8_t>[]> state(new std::atomic<std::uint8_t>[count]);
    for (std::size_t position = 0; position < count; ++position) state[position].store(kUndecided, std::memory_order_relaxed);
    const std::uint32_t rootPosition = top.position;
    const FileSystemID rootFileSystem = *walk.rootFileSystem;
    const auto seenCurrent = [&](std::uint32_t position) {
        const auto& contents = listings.at(position);
        FileSystemID fileSystem;
        return contents.modificationSeconds != 0 &&
               contents.seen(fileSystem) == DirectoryIterator::Freshness::current && fileSystem == rootFileSystem;
    };
    // The walked folder is listed whatever its records say: its subfolders are
    // those its records hold under their names (not one of two records of a
    // name), less the kernel's folders below "/", which the walk leaves.
    // Reaching the walked folder from any other folder is reaching it from
    // none of them.
    state[rootPosition].store(kWalked, std::memory_order_relaxed);
    for (const auto& entry : listings.at(rootPosition).entries) {
        if (!entry.isDirectory || entry.folder == kNoFolder) continue;
        const bool skipped = shouldSkip(FSItemAndAttrs::makeFullPath(walk.root, entry.name), skipPaths_);
        state[entry.folder].store(!skipped && seenCurrent(entry.folder) ? kTaken : kWalked, std::memory_order_relaxed);
    }
    const auto taken = [&](std::uint32_t position, std::vector<std::uint32_t>& chain) {
        chain.clear();
        std::uint8_t decided = kWalked;
        for (std::uint32_t at = position;;) {
            if (const auto known = state[at].load(std::memory_order_relaxed); known != kUndecided) {
                decided = known;
                break;
            }
            chain.push_back(at);
            at = listings.parentOf(at);
            if (at == kNoFolder) break;  // outside the walked folder
            // Deeper than any path (a loop in damaged records): no more than
            // this folder is decided, without its folders' answers.
            if (chain.size() > PATH_MAX / 2) return false;
        }
        for (auto at = chain.rbegin(); at != chain.rend(); ++at) {
            if (decided == kTaken && !seenCurrent(*at)) decided = kWalked;
            state[*at].store(decided, std::memory_order_relaxed);
        }
        return decided == kTaken;
    };
    const auto stopped = [&] { return userCanceled_.load() || handler.shouldStop(); };
    // Every folder taken hands over its entries that pass the name test, read
    // in full as a listing reads them, and gives the walk its subfolders that
    // are not taken; folders are taken in runs of positions on every worker.
    std::atomic<std::size_t> nextTake{0};
    constexpr std::size_t kFoldersPerTake = 256;
    std::mutex startsLock;
    std::vector<WalkFolder> starts;
    const auto workers = static_cast<std::size_t>(std::max(1, directoryIterationQueue_->maxConcurrentOperationCount()));
    for (std::size_t worker = 0; worker < workers; ++worker) {
        directoryIterationQueue_->addOperation([&] {
            std::vector<std::uint32_t> chain;
            std::vector<std::uint32_t> up;
            std::vector<WalkFolder> mine;
            std::vector<SearchResult> found;
            std::string path;
            std::int64_t folders = 0;
            for (std::size_t begin = nextTake.fetch_add(kFoldersPerTake); begin < count && !stopped();
                 begin = nextTake.fetch_add(kFoldersPerTake)) {
                for (std::size_t each = begin; each < std::min(count, begin + kFoldersPerTake); ++each) {
                    const auto position = static_cast<std::uint32_t>(each);
                    if (!taken(position, chain)) continue;
                    bool havePath = false;
                    const auto folderPath = [&]() -> const std::string& {
                        if (havePath) return path;
                        up.clear();
                        for (auto at = position; at != rootPosition; at = listings.parentOf(at)) up.push_back(at);
                        path = walk.root;
                        for (auto at = up.rbegin(); at != up.rend(); ++at) {
                            if (path.back() != '/') path.push_back('/');
                            path.append(listings.nameOf(*at));
                        }
                        havePath = true;
                        return path;
                    };
                    for (const auto& entry : listings.at(position).entries) {
                        if (entry.isDirectory) {
                            ++folders;
                            if (entry.folder == kNoFolder || !taken(entry.folder, chain)) {
                                WalkFolder& start = mine.emplace_back(FSItemAndAttrs::makeFullPath(folderPath(), entry.name));
                                if (entry.folder != kNoFolder) {
                                    start.listings = &listings;
                                    start.position = entry.folder;
                                } else {
                                    walk.placeAtTheTop(start);
                                }
                            }
                            if (!walk.nameTest.mayPass(entry.name) || !walk.nameTest.passes(entry.name)) continue;
                        }
                        const std::string full = FSItemAndAttrs::makeFullPath(folderPath(), entry.name);
                        platform::EntryAttributes attributes;
                        int error = ENAMETOOLONG;
                        if (full.size() < PATH_MAX) {
                            error = platform::statEntry(AT_FDCWD, full.c_str(), platform::kEntryAllAttributes, attributes);
                        } else {
                            // Too long for the kernel whole: from its folder, whose path was looked at.
                            Descriptor folder;
                            folder.fd = ::open(folderPath().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
                            if (folder.fd >= 0) {
                                error = platform::statEntry(folder.fd, entry.name.data(), platform::kEntryAllAttributes,
                                                            attributes);
                            }
                        }
                        // Gone since its folder was looked at, or replaced by something else.
                        if (error == ENOENT) continue;
                        const auto type = entry.isDirectory ? platform::EntryType::directory : platform::EntryType::regularFile;
                        if (error == 0 && attributes.type != type) continue;
                        // Refused: the item keeps no size or dates, as a listing's.
                        if (error != 0) attributes = {};
                        found.push_back(foundItem(walk.diskKey, full, entry.isDirectory, entry.isDirectory ? 0 : attributes.size,
                                                  attributes.createTime, attributes.modifyTime, attributes.accessTime,
                                                  walk.rootIsReal));
                    }
                }
                if (!found.empty()) handler.supplySearchResults(std::exchange(found, {}), *this);
            }
            reportSearchedDirectories(handler, folders);
            std::lock_guard hold(startsLock);
            std::move(mine.begin(), mine.end(), std::back_inserter(starts));
        });
    }
    directoryIterationQueue_->waitUntilAllOperationsAreFinished();
    // The walked folder's subfolders that were taken are done with.
    std::vector<std::uint32_t> chain;
    std::erase_if(waiting, [&](const WalkFolder& folder) {
        return folder.listings == &listings && folder.position != kNoFolder && taken(folder.position, chain);
    });
    std::move(starts.begin(), starts.end(), std::back_inserter(waiting));
    return waiting;
}

std::vector<FileSystemSearch::WalkFolder> FileSystemSearch::iterate(const WalkFolder& folder, Walk& walk,
                                                                    SearchDataSourceDelegate& handler,
                                                                    DirectoryIterator& iterator) {
    const std::string& directoryPath = folder.path;
    if (shouldSkip(directoryPath, skipPaths_) || walk.mounts.isMountPoint(directoryPath)) return {};
    // Judged below the walked folder: a folder the user chose is listed wherever it
    // lies, the system and invisible folders inside it are not ("/" is listed, /usr is not).
    if (!handler.showHiddenItems() && FSUtilities::shared().isHiddenInSearchOf(walk.root, directoryPath)) return {};

    const FileSystemNameTest& nameTest = walk.nameTest;
    // Names that cannot pass cost nothing more than their bytes in the buffer;
    // folders are kept for their paths, and only items that may be reported are
    // read in full.
    const bool foldersAreReported = !walk.content;
    const DirectoryIterator::EntryTest test = [&nameTest, foldersAreReported](std::string_view name, bool isDirectory) {
        if (isDirectory && !foldersAreReported) return DirectoryIterator::Need::name;
        if (nameTest.mayPass(name)) return DirectoryIterator::Need::attributes;
        return isDirectory ? DirectoryIterator::Need::name : DirectoryIterator::Need::skip;
    };
    // A folder found as recorded, none of whose entries the test wants in full,
    // hands nothing over: its subfolders come straight from its records, with
    // no record made of each.
    if (const auto* known = folder.known()) {
        const bool wanted = std::any_of(known->entries.begin(), known->entries.end(), [&test](const auto& entry) {
            return test(entry.name, entry.isDirectory) == DirectoryIterator::Need::attributes;
        });
        const auto fileSystem = wanted ? std::nullopt : iterator.lookAtKnown(directoryPath, *known);
        if (fileSystem) {
            if (walk.rootFileSystem && !(*fileSystem == *walk.rootFileSystem)) return {};  // as below
            std::vector<WalkFolder> subdirectories;
            for (const auto& entry : known->entries) {
                if (!entry.isDirectory) continue;
                WalkFolder& below = subdirectories.emplace_back(FSItemAndAttrs::makeFullPath(directoryPath, entry.name));
                if (entry.folder != ContentIndex::StoredListings::kNoFolder) {
                    below.listings = folder.listings;
                    below.position = entry.folder;
                } else {
                    walk.placeAtTheTop(below);
                }
            }
            if (walk.content) walk.handOverPutAside(handler, *this, false);
            return subdirectories;
        }
    }
    // A folder swapped for a link since its parent was listed is not entered; the
    // walked folder itself may be reached through one.
    auto listing = iterator.filteredContentsOfDirectoryAtPath(directoryPath, test, directoryPath == walk.root,
                                                              folder.known());
    if (listing.error != 0) supplyFolderNotListed(handler, directoryPath, listing.error);

    if (directoryPath == walk.root) {
        walk.rootFileSystem = listing.fileSystem;
    } else if (listing.fileSystem && walk.rootFileSystem && !(*listing.fileSystem == *walk.rootFileSystem)) {
        return {};  // mounted here after the walk began: another file system
    }

    const bool handed = walk.handOver(directoryPath, listing.items, handler, *this, false);
    // A listing put aside keeps its items whole; one handed over is done with.
    std::vector<WalkFolder> subdirectories;
    subdirectories.reserve(listing.items.size());
    std::size_t next = 0;
    for (auto& item : listing.items) {
        if (!item.isDirectory) continue;
        auto path = handed ? std::move(item.fullPath) : item.fullPath;
        if (folder.listings) {
            subdirectories.push_back(folder.subfolder(std::move(path), item.name, next));
            // One added since these records were made may be another index's top.
            if (!subdirectories.back().listings) walk.placeAtTheTop(subdirectories.back());
        } else {
            subdirectories.push_back({std::move(path)});
            // The root is listed while the records are read: its subfolders
            // are placed once they are.
            if (directoryPath != walk.root) walk.placeAtTheTop(subdirectories.back());
        }
    }
    if (handed) {
        // The folders' verdicts can be made now: those put aside go too.
        if (walk.content) walk.handOverPutAside(handler, *this, false);
    } else {
        walk.putAside.access([&](std::vector<Walk::PutAside>& waiting) {
            waiting.push_back({directoryPath, std::move(listing.items)});
        });
    }
    return subdirectories;
}

void FileSystemSearch::reportSearchedDirectories(SearchDataSourceDelegate& handler, std::int64_t directories) {
    if (directories == 0) return;
    handler.supplySearchedDirectoriesProgress(static_cast<int>(directories));
    reportWalkProgress(directories);
}

void FileSystemSearch::reportWalkProgress(std::int64_t directories) {
    const std::int64_t total = directoriesSearched_.access([&](std::int64_t& searched) { return searched += directories; });
    if (!progressUpdateTimer_.hasElapsed() || !progressItem_) return;
    platform::OperationQueue::main().addOperation([activity = progressItem_, total] {
        // Without a total there is nothing to measure the count against.
        if (!activity->totalUnitCount()) return;
        activity->setCompletedUnitCount(total);
        activity->save();
    });
}

}  // namespace corvix
