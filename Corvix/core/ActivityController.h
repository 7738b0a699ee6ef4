#pragma once
// The one registry of the running activities: the ActivityItem records of the
// tasks that run, in the order in which they started. It opens the activity window
// by itself for records that ask for it (when their task still runs 2 seconds
// later), closes it when the record that opened it was the last to end, coalesces
// view refreshes to one per 0.25 seconds and broadcasts
// "ActivityItem.StatusChangedNotification" on the default notification centre.
//
// Records reach it only through ActivityItem::save() and remove(), from any
// thread; all of its own work runs on the main thread, in the order of the calls.
// It knows no window: the application installs the functions that show and close
// the activity window, so the engine runs without a display.

#include "Corvix/core/ActivityItem.h"
#include "Corvix/core/Publisher.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/UUID.h"

#include <tsl/ordered_map.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace corvix {

class ActivityController {
public:
    static ActivityController& shared();

    static constexpr const char* StatusChangedNotification = "ActivityItem.StatusChangedNotification";

    using Items = std::vector<std::shared_ptr<ActivityItem>>;

    struct WindowHooks {
        // Opens the window, or brings it forward when the argument is true; answers
        // true when the call made a window appear that was not visible.
        std::function<bool(bool orderFrontIfAlreadyOpen)> show;
        // Closes the window if there is one.
        std::function<void()> close;
    };
    // Installs the window functions (none: no window to open). Main thread.
    void setWindowHooks(WindowHooks hooks);

    // Fire on the main thread just before the list of records changes; the
    // second one passes the new list.
    Publisher<>& objectWillChange() { return objectWillChange_; }
    Publisher<Items>& itemsPublisher() { return itemsPublisher_; }

    // The records in the order they were first added. Main thread.
    Items activityItems() const;

    // Queues the addition of `item`, or a refresh of the views when it is present
    // already, to the main thread; returns at once. A removed record is never
    // added again. Any thread.
    void save(const std::shared_ptr<ActivityItem>& item);
    // Queues the removal of `item` to the main thread; returns at once. Any thread.
    void remove(const std::shared_ptr<ActivityItem>& item);

    // The first record, in registry order, whose parent is `parent`; none when
    // there is no such record. Main thread.
    std::shared_ptr<ActivityItem> isActivityForID(const platform::UUID& parent) const;

    // True while the activity window has been closed (or never opened) since the
    // last record was added; blocks the automatic opening. The activity window
    // sets it; setting it to true also blocks the automatic opening of every
    // record added before. Main thread.
    bool windowClosedManually() const { return windowClosedManually_; }
    void setWindowClosedManually(bool closed);

    // Whether a coalesced refresh is waiting. Main thread.
    bool hasPendingUpdate() const { return updateTask_ != nullptr; }

private:
    ActivityController() = default;

    void addOrRefresh(const std::shared_ptr<ActivityItem>& item);
    void removeNow(const std::shared_ptr<ActivityItem>& item);
    void autoShowIfStillRunning(const platform::UUID& id, std::uint64_t closesAtAddition);
    void scheduleUpdate();
    void runUpdateSteps();
    static void postStatusChangedNotification();

    tsl::ordered_map<platform::UUID, std::shared_ptr<ActivityItem>, std::hash<platform::UUID>> items_;
    std::shared_ptr<platform::Operation> updateTask_;
    bool windowClosedManually_ = true;
    // How often the window was closed; an automatic opening waits for "no close
    // since my record was added", which the shared flag alone cannot tell once a
    // later addition has cleared it.
    std::uint64_t manualCloseCount_ = 0;
    WindowHooks windowHooks_;
    Publisher<> objectWillChange_;
    Publisher<Items> itemsPublisher_;
};

}  // namespace corvix
