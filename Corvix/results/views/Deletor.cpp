/*
 * Confirms a deletion on the calling thread, then hands the items to a DeletorWorker that removes
 * them one by one on a global dispatch queue. Progress updates, the failure alert and the end of
 * the activity entry go back through the main queue. One cancel flag, shared with the activity
 * entry, ends the loop.
 */
#include "Corvix/results/views/Deletor.h"

#include "Corvix/core/ActivityCancelFlag.h"
#include "Corvix/core/ActivityItem.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/FileRemoval.h"
#include "platform/ui/Alert.h"

#include <QPushButton>

#include <QPointer>
#include <QWidget>

#include <cerrno>
#include <cstring>

namespace corvix {
namespace {

constexpr const char* kDeleteButton = "Delete Immediately";

// Takes what follows the last slash: "/a/b.txt" gives "b.txt", and a path without a slash comes
// back whole.
std::string lastPathComponent(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// One confirmed deletion: the items, their model and the stop flag that the
// activity entry's cancel and the first failure raise. The thread that runs it
// holds it; the activity entry holds only the flag, weakly.
class DeletorWorker {
public:
    DeletorWorker(std::shared_ptr<UINodeModel> model, std::vector<UINodePtr> items, QWidget* window)
        : model_(std::move(model)), itemsToDelete_(std::move(items)), window_(window) {}

    // Needs the worker's own shared pointer, because the queued closure has to keep it alive:
    // deleteUI drops its reference as soon as this returns.
    void start(std::shared_ptr<DeletorWorker> self) {
        platform::DispatchQueue::global(platform::QualityOfService::userInitiated).async([self] { self->run(); });
    }

private:
    void run();
    void showFailure(const std::string& itemPath, const platform::RemovalFailure& failure);

    const std::shared_ptr<UINodeModel> model_;
    const std::vector<UINodePtr> itemsToDelete_;
    // Turns null by itself when the window is destroyed, so a late alert gets no dangling parent.
    const QPointer<QWidget> window_;  // read on the main thread only
    const std::shared_ptr<ActivityCancelFlag> userCancel_ = std::make_shared<ActivityCancelFlag>();
};

// Checks the flag before each item and not during one: a cancel lets the removal in progress
// finish. A failure raises the same flag, so the next check ends the loop.
void DeletorWorker::run() {
    const auto count = static_cast<std::int64_t>(itemsToDelete_.size());
    auto activity = ActivityItem::make(std::nullopt, "Deleting " + std::to_string(count) + " Item(s)", "Deleted", "",
                                       ActivityItem::Image::document, true, userCancel_);
    auto& main = platform::DispatchQueue::main();
    main.async([activity, count] {
        activity->setTotalUnitCount(count);
        activity->save();
    });
    std::int64_t processed = 0;
    for (const auto& node : itemsToDelete_) {
        if (userCancel_->isRaised()) break;
        const std::string path = node->fileURL().path();
        if (const auto failure = platform::removeItem(path)) {
            userCancel_->raise();
            showFailure(path, *failure);
        } else {
            // Reached only after a successful removal, so the item that failed is not taken out of
            // the model here.
            model_->removeNodes({node});
        }
        ++processed;
        // The count is captured by value: each queued update carries its own number (1, 2, 3) even
        // when the loop is already further on.
        main.async([activity, processed] {
            activity->setCompletedUnitCount(processed);
            activity->save();
        });
    }
    // Through the main queue, behind the entry's registration (which ActivityItem
    // queues there in two steps): a deletion that ends at once still shows its
    // entry with its final counts before the entry goes.
    main.async([activity] { activity->remove(); });
}

void DeletorWorker::showFailure(const std::string& itemPath, const platform::RemovalFailure& failure) {
    // The run goes on to its end without waiting for the alert.
    platform::DispatchQueue::main().async([window = window_, itemPath, failure] {
        platform::showErrorAlert(Deletor::failureMessage(itemPath), Deletor::failureInformativeText(itemPath, failure),
                                 window.data());
    });
}

}  // namespace

// Needs a count of at least 1, which deleteUI ensures. Three items starting with "a.txt" read
// "“a.txt” and 2 other item(s)".
std::string Deletor::confirmationMessage(const std::string& firstName, std::size_t count) {
    if (count == 1) return "Are you sure you want to delete “" + firstName + "”?";
    return "Are you sure you want to delete “" + firstName + "” and " + std::to_string(count - 1) + " other item(s)?";
}

std::string Deletor::confirmationInformativeText(std::size_t count) {
    return count == 1 ? "This item will be deleted immediately. You can’t undo this action."
                      : "These items will be deleted immediately. You can’t undo this action.";
}

std::string Deletor::failureMessage(const std::string& itemPath) {
    return "“" + lastPathComponent(itemPath) + "” could not be deleted.";
}

std::string Deletor::failureInformativeText(const std::string& itemPath, const platform::RemovalFailure& failure) {
    // Copied into a string at once, because a later strerror call may overwrite the buffer it
    // returns.
    const std::string reason = std::strerror(failure.error);
    std::string where;
    // Finds the part of the path inside the item: for item "/d/A", a failure at "/d/A/x/y" gives
    // "x/y". The slash is part of the comparison, so the neighbour "/d/AB" does not match and
    // leaves the text empty.
    if (failure.path != itemPath && failure.path.size() > itemPath.size() &&
        failure.path.compare(0, itemPath.size() + 1, itemPath + "/") == 0) {
        where = failure.path.substr(itemPath.size() + 1);
    }
    if (failure.error == EBUSY) {
        const std::string mountPoint = where.empty() ? "It" : "“" + where + "” inside it";
        return mountPoint + " is the mount point of another file system, which is not deleted (" + reason + ").";
    }
    if (where.empty()) return reason + ".";
    return "“" + where + "” inside it could not be deleted: " + reason + ".";
}

void Deletor::deleteUI(const std::vector<UINodePtr>& items, const std::shared_ptr<UINodeModel>& model,
                       QWidget* window) {
    // The code below reads the first item and the worker uses the model, so both must be there.
    if (items.empty() || !model) return;
    const std::string firstName = items.front()->fileURL().lastPathComponent();
    platform::Alert alert(confirmationMessage(firstName, items.size()), kDeleteButton, "Cancel", std::nullopt,
                          confirmationInformativeText(items.size()), window);
    alert.setStyle(platform::AlertStyle::critical);
    alert.setDestructive(platform::AlertResponse::firstButton);
    // Nothing can bring the files back: Return cancels, deleting needs the button itself.
    if (auto* cancel = qobject_cast<QPushButton*>(alert.button(platform::AlertResponse::secondButton))) {
        alert.box().setDefaultButton(cancel);
    }
    if (alert.runModal() != platform::AlertResponse::firstButton) return;
    // The worker takes its own copy of the list, so the caller may change or drop its vector
    // afterwards.
    auto worker = std::make_shared<DeletorWorker>(model, items, window);
    worker->start(worker);
}

}  // namespace corvix
