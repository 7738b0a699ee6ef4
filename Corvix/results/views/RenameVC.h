#pragma once
// Renaming result items one after another in a small window: for each item the
// window shows its name in a field; "Rename" gives the item the new name in its
// own folder and puts a row for the renamed item in the old row's place in the
// result model, then shows the next item or closes after the last. "Cancel"
// (one item) or "Stop" (several) closes the window and leaves the rest as they
// are. Only one rename window is open at a time, and the rest of the program
// waits while it is (it is application-modal). A name with "/" or NUL, "." or
// "..", or longer than 255 bytes cannot be submitted; an existing item of that
// name is never replaced: the rename fails with an alert and the window closes.
// Main thread.

#include "Corvix/results/UINodeModel.h"
#include "platform/foundation/URL.h"

#include <QDialog>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;

namespace corvix {

class RenameVC : public QDialog {
public:
    static constexpr const char* kFrameAutosaveName = "_RenameVC";

    // Runs the rename window for `targets` and returns when it has closed. When a
    // rename window is open already, brings it to the front and returns at once,
    // ignoring `targets`; an empty list opens nothing.
    static void show(const std::vector<UINodePtr>& targets, const std::shared_ptr<UINodeModel>& model,
                     QWidget* parent = nullptr);
    // The open rename window; null when none is open.
    static RenameVC* windowController();

    // What keeps "Rename" disabled for a typed name: a short reason, "" for an
    // empty name (only disabled), none when the name can be used.
    static std::optional<std::string> nameProblemText(const std::string& newName);

    RenameVC(const std::shared_ptr<UINodeModel>& model, std::vector<UINodePtr> itemsToRename, QWidget* parent);
    ~RenameVC() override;

    std::size_t currentItemIndex() const { return currentItemIndex_; }
    // Closes the window; the items not yet renamed keep their names.
    void cancel();
    // Renames the item on screen to `newName` (see the class comment).
    void rename(const std::string& newName);

    // The window's controls, for tests and pictures.
    QLineEdit* nameField() const { return nameField_; }
    QPushButton* renameButton() const { return renameButton_; }
    QPushButton* cancelButton() const { return cancelButton_; }
    QLabel* progressLabel() const { return progressLabel_; }
    QLabel* problemLabel() const { return problemLabel_; }

    void done(int result) override;

private:
    // Shows the item at currentItemIndex: title, name field, progress and buttons.
    void askToRename();
    void nameEdited();
    void postItemsRenamed(const UINodePtr& item, const platform::URL& newURL);

    std::shared_ptr<UINodeModel> model_;
    std::vector<UINodePtr> itemsToRename_;
    std::size_t currentItemIndex_ = 0;
    QLineEdit* nameField_ = nullptr;
    QLabel* problemLabel_ = nullptr;
    QLabel* progressLabel_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    QPushButton* renameButton_ = nullptr;
};

}  // namespace corvix
