#pragma once
// Hover previews over the result list: with the setting "hoverPreviews" on, a
// small box in the list's bottom-right corner shows the beginning of the text
// of the result under the pointer (its name or icon, not the blank rest of the
// cell), or a thumbnail of an image, and follows the selection when it moves
// by keyboard. One manager for the program; one box per window
// (HoverPreviewVC), reached only through the notification below.
//
// Previews load one at a time on the manager's serial queue, never on the GUI
// thread: text through the text-extraction client (at most 4096 characters
// asked for, the first 512 kept), images decoded within the preview panel's
// limits into at most 128 by 128 points. A newer request displaces one that
// has not started; a reply for a file that is no longer the latest is
// dropped. Both caches keep only what is shown and are bounded, and emptied
// every hour. Turning previews off hides every box.
//
// Main thread, except the loads on the queue.

#include "Corvix/core/Locks.h"
#include "Corvix/results/UINode.h"
#include "platform/foundation/URL.h"

#include <QImage>
#include <QString>

#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>

class QPoint;
class QWidget;

namespace corvix {

class RepeatingMainTimer;
class ResultsOutlineViewVC;
class WordsiftXPC;

// What a preview box shows.
struct HoverPreviewContent {
    enum class Kind { text, image, none };
    Kind kind = Kind::none;
    QString text;
    QImage image;
};

// A map that keeps the `capacity` entries used last. Not thread-safe by itself.
template <class Value>
class RecentlyUsedCache {
public:
    explicit RecentlyUsedCache(std::size_t capacity) : capacity_(capacity) {}
    std::optional<Value> find(const std::string& key) {
        const auto found = index_.find(key);
        if (found == index_.end()) return std::nullopt;
        entries_.splice(entries_.begin(), entries_, found->second);
        return found->second->second;
    }
    void insert(const std::string& key, Value value) {
        if (const auto found = index_.find(key); found != index_.end()) entries_.erase(found->second);
        entries_.emplace_front(key, std::move(value));
        index_[key] = entries_.begin();
        while (entries_.size() > capacity_) {
            index_.erase(entries_.back().first);
            entries_.pop_back();
        }
    }
    void clear() {
        entries_.clear();
        index_.clear();
    }
    std::size_t size() const { return entries_.size(); }

private:
    std::size_t capacity_;
    std::list<std::pair<std::string, Value>> entries_;
    std::unordered_map<std::string, typename std::list<std::pair<std::string, Value>>::iterator> index_;
};

class ColumnPreviewManger {
public:
    static constexpr const char* kChangedHoverTargetNotification = "changedHoverTargetNotification";
    static constexpr const char* kPreviewContentKey = "PreviewContent";
    static constexpr const char* kHoverPreviewsKey = "hoverPreviews";
    static constexpr const char* kToggleFirstTimeKey = "hoverPreviewsToggleFirstTime";
    static constexpr const char* kExplanation =
        "When in list view, move your mouse pointer over the name of an image or text file to see a preview.";
    static constexpr int kMaxTextLength = 4096;
    static constexpr int kShownCharacters = 512;
    static constexpr int kThumbnailSide = 128;
    static constexpr std::size_t kMaxLoadsInProgress = 10;
    static constexpr std::size_t kTextCacheCapacity = 256;  // at most 512 characters each
    static constexpr std::size_t kImageCacheCapacity = 64;  // at most 128 by 128 each
    static constexpr double kCacheClearInterval = 3600;

    static ColumnPreviewManger& shared();
    ~ColumnPreviewManger();

    bool previewsEnabled() const;
    // Flips the setting; turning it off hides every box. The first toggle ever
    // explains the feature in an alert over `window`.
    void toggle(QWidget* window = nullptr);
    // The pointer moved over the list (none: it left the list).
    void checkMouseMoved(ResultsOutlineViewVC& list, std::optional<QPoint> position);
    // The list's selection changed.
    void checkSelectionDidChange(ResultsOutlineViewVC& list);

    // The client that reads texts; the program's own unless replaced (tests).
    void setTextClient(std::shared_ptr<WordsiftXPC> client);
    UINodePtr currentPreviewNode() const { return currentPreviewNode_; }
    // For tests: cache sizes, loads that ran, emptying the caches.
    std::size_t textCacheCount() const;
    std::size_t imageCacheCount() const;
    std::optional<QString> cachedText(const platform::URL& url) const;
    int loadsRun() const { return loadsRun_.value(); }
    void clearCaches();
    // Waits until no load is queued or running (tests).
    void waitUntilIdle();

private:
    ColumnPreviewManger();
    void showPreviewForRow(ResultsOutlineViewVC& list, int row, std::optional<QPoint> pointer);
    void hide(QWidget* window);
    void loadPreview(const platform::URL& file, QWidget* window);
    HoverPreviewContent load(const platform::URL& file);
    static void postShow(const HoverPreviewContent& content, QWidget* window);

    std::unique_ptr<SerialQueue> queue_;
    platform::URL latestURL_;
    mutable Locked<RecentlyUsedCache<QImage>> imageCache_{RecentlyUsedCache<QImage>(kImageCacheCapacity)};
    mutable Locked<RecentlyUsedCache<QString>> textCache_{RecentlyUsedCache<QString>(kTextCacheCapacity)};
    Locked<std::set<std::string>> inProgress_;
    Locked<std::shared_ptr<WordsiftXPC>> textClient_;
    Locked<int> loadsRun_{0};
    UINodePtr currentPreviewNode_;
    std::unique_ptr<RepeatingMainTimer> cacheTimer_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace corvix
