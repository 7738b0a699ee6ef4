/*
 * Reads one index's entries on a background queue, then sorts, lower-cases and groups them there
 * and posts the result to the main thread, which stores it and runs the last filter again. Filters
 * and path lookups make the same round trip. Members are written only on the main thread, so no
 * lock is needed; workers get copies or shared pointers to constant data. Stale results are turned
 * away by the two generation counters, the cancel flag of the latest filter and the lifetime
 * token.
 */
#include "Corvix/databaseviewer/CacheSectionModel.h"

#include "Corvix/core/Logger.h"
#include "platform/foundation/DispatchQueue.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>
#include <system_error>
#include <unordered_set>

namespace corvix {
namespace {

platform::DispatchQueue& backgroundQueue() {
    return platform::DispatchQueue::global(platform::QualityOfService::userInitiated);
}

// Runs `block` on the main thread, later, unless the model has gone by then.
void onMain(std::weak_ptr<void> alive, std::function<void()> block) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [alive = std::move(alive), block = std::move(block)] {
            // The check runs on the main thread, where the model is also destroyed, so the model
            // cannot go between the check and the block. That is what makes the plain `this`
            // captured by the blocks usable.
            if (alive.lock()) block();
        },
        Qt::QueuedConnection);
}

// A read that fails counts as an empty index; the failure is logged once per read.
std::vector<std::string> readEntries(ContentIndex& index, CacheSectionModel::Kind kind) {
    try {
        return kind == CacheSectionModel::Kind::words ? index.allWords() : index.allFSItemNames();
    } catch (const std::exception& failure) {
        LogFunc("The cache “" + index.displayName() + "” could not be read: " + failure.what());
        return {};
    }
}

std::vector<FSPathItem> pathItems(const std::vector<std::string>& paths) {
    std::vector<FSPathItem> items;
    items.reserve(paths.size());
    for (const auto& path : paths) {
        std::error_code error;
        // With an error code the test does not throw: a path that is gone or cannot be read is
        // listed as a file.
        const bool folder = std::filesystem::is_directory(path, error);
        items.push_back({path, folder && !error});
    }
    // Paths that differ only in case compare equal here and keep the order the index gave them.
    std::stable_sort(items.begin(), items.end(), [](const FSPathItem& a, const FSPathItem& b) {
        return caseInsensitiveCompare(a.url.native(), b.url.native()) < 0;
    });
    return items;
}

}  // namespace

CacheSectionModel::CacheSectionModel(Kind kind) : kind_(kind), alive_(std::make_shared<int>(0)) {}

CacheSectionModel::~CacheSectionModel() {
    // A running filter stops at its next group. Loads and lookups run to their end, but onMain
    // drops what they post.
    if (filterCancel_) filterCancel_->store(true);
}

void CacheSectionModel::publish(Change change) {
    if (didChange) didChange(change);
}

void CacheSectionModel::startLoading() {
    if (setLoading) setLoading(true);
}

void CacheSectionModel::stopLoading() {
    if (setLoading) setLoading(false);
}

void CacheSectionModel::setSelectedEntry(std::optional<std::string> entry) {
    // Setting the same entry again sends no notice. The paths are left alone either way; loadPaths
    // or clearPaths must follow to bring them in line.
    if (selected_ == entry) return;
    selected_ = std::move(entry);
    publish(Change::selection);
}

void CacheSectionModel::clearPaths() {
    ++pathsGeneration_;  // a lookup under way no longer applies
    paths_.clear();
    publish(Change::paths);
}

void CacheSectionModel::loadEntries(const std::shared_ptr<ContentIndex>& index) {
    // Counted up on every call, also when nothing is read, so that a load still running for an
    // earlier index cannot apply afterwards.
    const auto generation = ++loadGeneration_;
    if (!index) {
        requestedCacheID_.reset();
        entries_.clear();
        selected_.reset();
        cachedAll_.clear();
        cachedGroups_.reset();
        normalized_.reset();
        loadedCacheID_.reset();
        if (filterCancel_) filterCancel_->store(true);
        // Both lists empty too: what stayed on screen would be another index's.
        filtered_.clear();
        grouped_.clear();
        publish(Change::entries);
        publish(Change::selection);
        publish(Change::filtered);
        return;
    }
    requestedCacheID_ = index->id();
    // Asking for A, then B, then A again before B is done reuses A's lists, and B's late result
    // fails the generation check. An index that gave no entries, or whose read failed, is read
    // again each time.
    if (loadedCacheID_ == index->id() && !cachedAll_.empty()) {
        entries_ = cachedAll_;
        publish(Change::entries);
        applyFilter(lastQuery_, lastMode_);
        return;
    }
    startLoading();
    const Kind kind = kind_;
    backgroundQueue().async([this, alive = std::weak_ptr<void>(alive_), index, kind, generation] {
        auto entries = readEntries(*index, kind);
        if (kind == Kind::words) {
            sortCaseInsensitively(entries);
        } else {
            std::unordered_set<std::string> seen;
            seen.reserve(entries.size());
            // insert() reports false for a name already seen, so the first of each name stays and
            // later ones go. Words are not thinned out this way.
            std::erase_if(entries, [&seen](const std::string& name) { return !seen.insert(name).second; });
            sortPlainly(entries);
        }
        // Maps each entry to its lower-case form, so a filter need not convert the whole list
        // again for every query.
        auto normalized = std::make_shared<std::unordered_map<std::string, std::string>>();
        normalized->reserve(entries.size());
        for (const auto& entry : entries) normalized->emplace(entry, lowerCased(entry));
        auto groups = std::make_shared<const std::vector<EntryGroup>>(makeGroups(entries));
        onMain(alive, [this, id = index->id(), generation, entries = std::move(entries), groups = std::move(groups),
                       normalized = std::move(normalized)]() mutable {
            // A load that is no longer the latest changes nothing here, but still reaches
            // stopLoading below.
            if (generation == loadGeneration_ && requestedCacheID_ == id) {
                loadedCacheID_ = id;
                // The cached lists, groups and lower-case forms must all be replaced before
                // applyFilter, which reads them together.
                cachedAll_ = entries;
                cachedGroups_ = std::move(groups);
                normalized_ = std::move(normalized);
                entries_ = std::move(entries);
                publish(Change::entries);
                applyFilter(lastQuery_, lastMode_);
                // The selection survives a change of index only if the new index has the same
                // entry.
                if (selected_ && std::find(cachedAll_.begin(), cachedAll_.end(), *selected_) == cachedAll_.end()) {
                    selected_.reset();
                    publish(Change::selection);
                }
            }
            // Outside the check, so that each startLoading gets its counterpart even when the
            // result is dropped; otherwise a caller counting the notices would stay busy.
            stopLoading();
        });
    });
}

void CacheSectionModel::applyFilter(const std::string& text, CacheViewerSearchMode mode) {
    // Kept so that loadEntries can filter a new index the same way. It passes lastQuery_ itself,
    // and assigning the string to itself leaves it unchanged.
    lastQuery_ = text;
    lastMode_ = mode;
    const std::string query = normalizedQuery(text);
    // Comes before the early returns: an older filter could otherwise finish later and overwrite
    // the list they publish.
    if (filterCancel_) filterCancel_->store(true);
    filterCancel_.reset();
    if (cachedAll_.empty()) {
        filtered_.clear();
        grouped_.clear();
        publish(Change::filtered);
        return;
    }
    if (query.empty()) {
        filtered_ = cachedAll_;
        grouped_ = cachedGroups_ ? *cachedGroups_ : std::vector<EntryGroup>{};
        publish(Change::filtered);
        return;
    }
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    filterCancel_ = cancel;
    startLoading();
    // The shared pointers keep this index's groups and map alive if a load replaces the members
    // meanwhile. cachedGroups_ is set here, because it is filled together with cachedAll_, which
    // is not empty.
    backgroundQueue().async([this, alive = std::weak_ptr<void>(alive_), groups = cachedGroups_,
                             normalized = normalized_, query, mode, cancel] {
        std::vector<std::string> flat;
        std::vector<EntryGroup> result;
        bool cancelled = false;
        for (const auto& [key, members] : *groups) {
            // Tested once per group, so a cancelled filter still finishes the group it is in.
            if (cancel->load()) {
                cancelled = true;
                break;
            }
            std::vector<std::string> matching;
            for (const auto& member : members) {
                const auto found = normalized->find(member);
                // Converted here only if the map lacks the entry; normally this string stays empty
                // and unused.
                const std::string lower = found != normalized->end() ? std::string() : lowerCased(member);
                if (matchesQuery(found != normalized->end() ? found->second : lower, query, mode)) matching.push_back(member);
            }
            // Groups without a match disappear. If only Apple matches among A {Ant, Apple} and B
            // {Bee}, flat becomes {Apple} and result holds A with Apple alone.
            if (matching.empty()) continue;
            flat.insert(flat.end(), matching.begin(), matching.end());
            result.emplace_back(key, std::move(matching));
        }
        onMain(alive, [this, cancel, cancelled, flat = std::move(flat), result = std::move(result)]() mutable {
            // A filter cancelled on the way, or after it ended but before this turn, publishes nothing.
            if (!cancelled && !cancel->load()) {
                filtered_ = std::move(flat);
                grouped_ = std::move(result);
                publish(Change::filtered);
            }
            stopLoading();
        });
    });
}

void CacheSectionModel::loadPaths(const std::shared_ptr<ContentIndex>& index) {
    // Also makes any earlier lookup stale, even when there is nothing to look up now.
    const auto generation = ++pathsGeneration_;
    if (!index || !selected_) {
        paths_.clear();
        publish(Change::paths);
        return;
    }
    startLoading();
    const std::string entry = *selected_;
    const Kind kind = kind_;
    backgroundQueue().async([this, alive = std::weak_ptr<void>(alive_), index, entry, kind, generation] {
        std::optional<std::vector<FSPathItem>> found;
        try {
            ContentIndex::Opened opened(*index);
            // pathItems asks the file system about every path, so it too runs here and not on the
            // main thread.
            found = pathItems(kind == Kind::words ? index->findDocumentsForWord(entry) : index->pathsForFSItemName(entry));
        } catch (const std::exception& failure) {
            LogFunc("The cache “" + index->displayName() + "” could not be read: " + failure.what());
        }
        onMain(alive, [this, id = index->id(), entry, generation, found = std::move(found)]() mutable {
            // Only for the entry and the index still shown.
            if (generation == pathsGeneration_ && selected_ == entry && requestedCacheID_ == id) {
                // A failed lookup shows an empty list, not the paths of the entry selected before.
                paths_ = found ? std::move(*found) : std::vector<FSPathItem>{};
                publish(Change::paths);
            }
            stopLoading();
        });
    });
}

}  // namespace corvix
