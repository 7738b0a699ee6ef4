#pragma once
// The record of one long-running task (a search, an index build, a text import,
// a deletion): its title, its progress and status, and the hook through which the
// user cancels it. The task creates it, reports through it and removes it when it
// ends; ActivityController keeps the running records and the activity window shows
// one row per record.
//
// Progress is kept twice: `working`, which the task updates as often as it likes,
// and `displayed`, republished at most every 0.2 seconds, so that a task reporting
// thousands of steps a second does not redraw the window thousands of times.

#include "Corvix/core/Publisher.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/UUID.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace corvix {

class ActivityItem;

// Implemented by the objects that run a cancellable task (the search manager, the
// file-system search, a content index, the deletion worker).
class ActivityItemCancelProtocol {
public:
    virtual ~ActivityItemCancelProtocol() = default;
    // Asks the task that `item` describes to stop, and returns at once: it only
    // raises a flag that the task checks. Called on the main thread.
    virtual void cancel(ActivityItem& item) = 0;
};

class ActivityItem : public std::enable_shared_from_this<ActivityItem> {
    struct PassKey {};

public:
    enum class Image { cache, search, document, trash, clipboard };

    // The symbol name of an image ("externaldrive", "magnifyingglass", ...).
    static std::string_view imageName(Image image);

    struct Progress {
        std::optional<float> currentItemPercentage;  // 0 ... 100, within the current item
        std::optional<std::int64_t> totalUnitCount;
        std::optional<std::int64_t> completedUnitCount;
        std::optional<platform::URL> currentItemTarget;  // the file or folder being worked on

        // Member by member; a percentage that is not a number is unequal to everything.
        bool operator==(const Progress&) const = default;
    };

    using CancelFunc = std::function<void(ActivityItem&)>;

    // Makes a record; any thread. The record reaches the registry shortly after,
    // from the main thread: a block queued there stores `cancel` (held weakly) as
    // the cancel target, sets `displayTitle` to `title` and saves the record. Until
    // then its title is empty and it has no cancel target.
    static std::shared_ptr<ActivityItem> make(std::optional<platform::UUID> parent, std::string title,
                                              std::string verb, std::string activeVerb, Image image,
                                              bool autoShowWindow,
                                              const std::shared_ptr<ActivityItemCancelProtocol>& cancel = nullptr);

    ActivityItem(PassKey, std::optional<platform::UUID> parent, std::string verb, std::string activeVerb, Image image,
                 bool autoShowWindow);
    ~ActivityItem();
    ActivityItem(const ActivityItem&) = delete;
    ActivityItem& operator=(const ActivityItem&) = delete;

    // Fires just before any published property changes. Any thread may
    // subscribe; it fires on the main thread.
    Publisher<>& objectWillChange() { return objectWillChange_; }

    // Everything below is for the main thread unless it says otherwise.

    const platform::UUID& id() const { return id_; }                         // any thread
    const std::optional<platform::UUID>& parent() const { return parent_; }  // any thread
    platform::Date createdAt() const { return createdAt_; }                  // any thread
    Image image() const { return image_; }                                   // any thread
    bool autoShowWindow() const { return autoShowWindow_; }                  // any thread
    const std::string& verb() const { return verb_; }                        // any thread
    const std::string& activeVerb() const { return activeVerb_; }            // any thread

    bool hasCanceled() const { return hasCanceled_.get(); }
    void setHasCanceled(bool value) { hasCanceled_.set(value, objectWillChange_); }
    Publisher<bool>& hasCanceledPublisher() { return hasCanceled_.publisher(); }

    // A note from the task (such as why it pauses); replaces the counts in shortStatus().
    const std::optional<std::string>& statusNote() const { return statusNote_.get(); }
    void setStatusNote(std::optional<std::string> note) { statusNote_.set(std::move(note), objectWillChange_); }
    Publisher<std::optional<std::string>>& statusNotePublisher() { return statusNote_.publisher(); }

    const std::string& displayTitle() const { return displayTitle_.get(); }
    void setDisplayTitle(std::string title) { displayTitle_.set(std::move(title), objectWillChange_); }
    Publisher<std::string>& displayTitlePublisher() { return displayTitle_.publisher(); }

    // The latest progress the task reported, and the last copy published.
    const Progress& working() const { return working_; }
    const Progress& displayed() const { return displayed_.get(); }
    Publisher<Progress>& displayedPublisher() { return displayed_.publisher(); }
    // When `displayed` was last set; none stands for the distant past.
    std::optional<platform::MonotonicTime> lastProgressCommit() const { return lastProgressCommit_; }
    // Whether a delayed commit is waiting to run.
    bool hasPendingProgressFlush() const { return pendingProgressFlush_ != nullptr; }

    // The members of `working`. Writing changes `working` only: save() publishes.
    std::optional<std::int64_t> totalUnitCount() const { return working_.totalUnitCount; }
    void setTotalUnitCount(std::optional<std::int64_t> count) { working_.totalUnitCount = count; }
    std::optional<std::int64_t> completedUnitCount() const { return working_.completedUnitCount; }
    void setCompletedUnitCount(std::optional<std::int64_t> count) { working_.completedUnitCount = count; }
    const std::optional<platform::URL>& currentItemTarget() const { return working_.currentItemTarget; }
    void setCurrentItemTarget(std::optional<platform::URL> target) { working_.currentItemTarget = std::move(target); }
    std::optional<float> currentItemPercentage() const { return working_.currentItemPercentage; }
    // Clamped to 0 ... 100; below 0 or not a number gives 0.
    void setCurrentItemPercentage(std::optional<float> percentage);

    std::shared_ptr<ActivityItemCancelProtocol> cancelTarget() const { return cancelTarget_.lock(); }
    void setCancelTarget(const std::shared_ptr<ActivityItemCancelProtocol>& target) { cancelTarget_ = target; }
    const CancelFunc& cancelFunc() const { return cancelFunc_; }
    // Stores the callback (an empty one too) and then saves the record.
    void setCancelFunc(CancelFunc func);
    // Whether a cancel button makes sense: a live cancel target or a callback.
    bool isCancellable() const { return cancelTarget() != nullptr || static_cast<bool>(cancelFunc_); }

    // Written by the registry.
    bool isRemoved() const { return isRemoved_; }
    void setIsRemoved(bool removed) { isRemoved_ = removed; }
    bool didAutoShowController() const { return didAutoShowController_; }
    void setDidAutoShowController(bool value) { didAutoShowController_ = value; }

    // "Caching: Report.pdf" (the bare name when activeVerb is empty), or none
    // without a current item.
    std::optional<std::string> currentItemSubtitle() const;
    // One line for a list with no room for a row: the status note, else the
    // completed count with "/37.5%" of the current item when that is above 0,
    // else none.
    std::optional<std::string> shortStatus() const;
    // The count text at the right of a row: "1,204 of 5,000. 24.1%", the count
    // alone without a total above 0, or "" without a count.
    std::string rightText() const;

    // Publishes the progress (at once after a quiet 0.2 seconds, else once at the
    // end of that window) and hands the record to the registry, which adds it or
    // refreshes the views. Call after each batch of changes.
    void save();
    // Hands the record's removal to the registry. Call once, when the task ends.
    void remove();
    // The user's cancel: sets hasCanceled, tells the cancel target (or, when it is
    // gone, the callback) and saves. The record stays until the task removes it.
    void cancel();

    bool operator==(const ActivityItem& other) const { return id_ == other.id_; }

    // A count in the user's locale's grouping, no fraction ("1,204").
    static std::string formattedCount(std::int64_t count);
    // "%.1f" that never depends on the C locale ("37.5").
    static std::string formattedPercentage(double percentage);

private:
    void commitProgress();

    const platform::UUID id_;
    const std::optional<platform::UUID> parent_;
    const platform::Date createdAt_;
    const Image image_;
    const bool autoShowWindow_;
    const std::string verb_;
    const std::string activeVerb_;
    Publisher<> objectWillChange_;
    Published<bool> hasCanceled_{false};
    Published<std::optional<std::string>> statusNote_;
    bool isRemoved_ = false;
    Published<std::string> displayTitle_;
    Progress working_;
    Published<Progress> displayed_;
    std::optional<platform::MonotonicTime> lastProgressCommit_;
    std::shared_ptr<platform::Operation> pendingProgressFlush_;
    std::weak_ptr<ActivityItemCancelProtocol> cancelTarget_;
    CancelFunc cancelFunc_;
    bool didAutoShowController_ = false;
};

}  // namespace corvix

template <>
struct std::hash<corvix::ActivityItem> {
    std::size_t operator()(const corvix::ActivityItem& item) const noexcept {
        return std::hash<platform::UUID>()(item.id());
    }
};
