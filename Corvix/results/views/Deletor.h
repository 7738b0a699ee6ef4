#pragma once
// Deleting result items for good: after the user confirms, their files and
// folders are removed from disk at once (not moved to the trash), one after
// another on a background thread, with an entry in the activity window that
// counts them and can stop the run. Each deleted item leaves the window's
// result model as soon as it is gone; the first item that cannot be deleted
// stops the run and is named in an alert with the system's reason.

#include "Corvix/results/UINodeModel.h"

#include <memory>
#include <string>
#include <vector>

class QWidget;

namespace platform {
struct RemovalFailure;
}

namespace corvix {

class Deletor {
public:
    Deletor() = default;

    // Asks to confirm the deletion of `items` (in an alert over `window`), and
    // when the user answers "Delete Immediately" starts deleting them and
    // returns without waiting. An empty list asks nothing. Main thread.
    void deleteUI(const std::vector<UINodePtr>& items, const std::shared_ptr<UINodeModel>& model,
                  QWidget* window = nullptr);

    // The confirmation's texts for `count` items, the first named `firstName`.
    static std::string confirmationMessage(const std::string& firstName, std::size_t count);
    static std::string confirmationInformativeText(std::size_t count);
    // The failure alert's texts for the item at `itemPath`.
    static std::string failureMessage(const std::string& itemPath);
    static std::string failureInformativeText(const std::string& itemPath, const platform::RemovalFailure& failure);
};

}  // namespace corvix
