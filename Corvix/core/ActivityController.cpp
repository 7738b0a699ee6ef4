/*
 * Keeps the running activities in an ordered map that is changed only by blocks on the main queue,
 * so it needs no lock. Saving or removing a record queues such a block, which announces the new
 * list, changes the map and asks for a view refresh. Refreshes share one delayed task, and the
 * automatic opening of the window is a delayed check that looks at the state again when it fires.
 */
#include "Corvix/core/ActivityController.h"

#include "Corvix/core/GCDAdditions.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/MainRunLoop.h"
#include "platform/foundation/NotificationCenter.h"

#include <cassert>

namespace corvix {
namespace {
constexpr double kAutoShowDelay = 2.0;
constexpr double kUpdateDelay = 0.25;
}  // namespace

ActivityController& ActivityController::shared() {
    static ActivityController controller;
    return controller;
}

void ActivityController::setWindowHooks(WindowHooks hooks) { windowHooks_ = std::move(hooks); }

ActivityController::Items ActivityController::activityItems() const {
    Items list;
    list.reserve(items_.size());
    for (const auto& [id, item] : items_) list.push_back(item);
    return list;
}

void ActivityController::save(const std::shared_ptr<ActivityItem>& item) {
    if (!item) return;
    // The block holds the shared pointer, so the record outlives the caller's reference until it
    // has been handled.
    platform::DispatchQueue::main().async([this, item] { addOrRefresh(item); });
}

void ActivityController::remove(const std::shared_ptr<ActivityItem>& item) {
    if (!item) return;
    platform::DispatchQueue::main().async([this, item] { removeNow(item); });
}

std::shared_ptr<ActivityItem> ActivityController::isActivityForID(const platform::UUID& parent) const {
    for (const auto& [id, item] : items_) {
        if (item->parent() == parent) return item;
    }
    return nullptr;
}

void ActivityController::setWindowClosedManually(bool closed) {
    // Only closes are counted; clearing the flag must not disturb the openings still waiting.
    if (closed) ++manualCloseCount_;
    windowClosedManually_ = closed;
}

void ActivityController::addOrRefresh(const std::shared_ptr<ActivityItem>& item) {
    assert(platform::MainRunLoop::isMainThread());
    // Saves and removals may be queued from different threads, so a save can arrive after the
    // removal of its record.
    if (item->isRemoved()) return;
    if (items_.contains(item->id())) {
        scheduleUpdate();
        return;
    }
    auto newList = activityItems();
    newList.push_back(item);
    // Both publishers fire before the map changes: a subscriber that calls activityItems() now
    // still gets the old list.
    objectWillChange_.send();
    itemsPublisher_.send(newList);
    items_.emplace(item->id(), item);

    if (item->autoShowWindow()) {
        // The close count is captured with the record. If A is added at count 3, the window is
        // closed (4) and B is added, the flag is false again, yet A's check finds 4 instead of 3
        // and stays quiet while B's may open the window.
        GCDAdditions::perform(kAutoShowDelay, std::nullopt,
                              [this, id = item->id(), closes = manualCloseCount_] { autoShowIfStillRunning(id, closes); });
    }
    scheduleUpdate();
    windowClosedManually_ = false;
}

void ActivityController::autoShowIfStillRunning(const platform::UUID& id, std::uint64_t closesAtAddition) {
    if (windowClosedManually_ || manualCloseCount_ != closesAtAddition) return;
    // Looked up by id, because the record may have been removed during the delay.
    auto it = items_.find(id);
    if (it == items_.end() || !windowHooks_.show) return;
    if (windowHooks_.show(false)) it->second->setDidAutoShowController(true);
}

void ActivityController::removeNow(const std::shared_ptr<ActivityItem>& item) {
    assert(platform::MainRunLoop::isMainThread());
    // Set even when the record is not in the map, so that a save still to come is ignored.
    item->setIsRemoved(true);
    if (items_.contains(item->id())) {
        auto newList = activityItems();
        std::erase(newList, item);
        objectWillChange_.send();
        itemsPublisher_.send(newList);
        // erase() keeps the order of the remaining records, unlike the map's unordered_erase().
        items_.erase(item->id());
    }
    // Only the record now being removed is asked: if the one that opened the window ends while
    // others run, the window stays open.
    if (item->didAutoShowController() && items_.empty() && windowHooks_.close) windowHooks_.close();
    postStatusChangedNotification();
    scheduleUpdate();
}

void ActivityController::scheduleUpdate() {
    if (items_.empty()) {
        // A cancelled refresh still does its work, at once: the views must learn
        // that the list emptied.
        if (auto pending = std::exchange(updateTask_, nullptr)) {
            pending->cancel();
            runUpdateSteps();
        }
        return;
    }
    // Later requests join the waiting task without moving it: calls at 0, 0.1 and 0.2 seconds give
    // one refresh at 0.25.
    if (updateTask_) return;
    updateTask_ = GCDAdditions::perform(kUpdateDelay, std::nullopt, [this] { runUpdateSteps(); });
}

void ActivityController::runUpdateSteps() {
    // Cleared first, so that the next request starts a new delay.
    updateTask_.reset();
    postStatusChangedNotification();
}

void ActivityController::postStatusChangedNotification() {
    // Posted in a later main-queue block, so observers run after the current change is complete.
    platform::DispatchQueue::main().async(
        [] { platform::NotificationCenter::defaultCenter().post(StatusChangedNotification); });
}

}  // namespace corvix
