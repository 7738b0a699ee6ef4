#pragma once
// The Ignore Items settings pane: the folders and file extensions that searches
// leave out, as a table of two headed groups ("Extensions", "Files & Folders").
// Entries are added with a chooser or by dropping a file or folder on the table,
// edited in place and removed one at a time. Every change is saved through
// IgnoreItems at once and the table is read back from the settings, so it shows
// what was saved. Main thread.

#include "Corvix/search/IgnoreItems.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QPushButton;
class QTableWidget;

namespace corvix {

class IgnoreItemsVC : public QWidget {
public:
    static constexpr const char* kTitle = "Ignore Items";

    explicit IgnoreItemsVC(QWidget* parent = nullptr);

    // What the add buttons ask: the chosen paths, none when cancelled. Folders
    // (several) for "Add Folder…", one file or folder for "Add Extension…";
    // hidden files are shown. Tests replace it.
    enum class Choice { folders, extensionSource };
    static std::function<std::vector<std::string>(QWidget* parent, Choice choice)>& chooser();

    QTableWidget* ignoreTable() const;
    QPushButton* deleteButton() const { return deleteButton_; }
    QPushButton* addFolderButton() const { return addFolderButton_; }
    QPushButton* addExtensionButton() const { return addExtensionButton_; }

    void addFolderAction();
    void addExtensionAction();
    // Removes the selected entry; nothing without a selection.
    void deleteSelected();
    // The edited row's new text.
    void onEnterInTextField(int row, const std::string& text);

    // Whether a drop of this (local, cleaned) path is taken, and taking it.
    bool validateDrop(const std::optional<std::string>& path) const;
    bool acceptDrop(const std::optional<std::string>& path);

    // Reads the list from the settings again and shows it.
    void rebuildTable();

private:
    void updateDeleteButton();

    IgnoreItems ignoreItems_;
    class Table;
    Table* table_;
    QPushButton* addFolderButton_;
    QPushButton* addExtensionButton_;
    QPushButton* deleteButton_;
};

}  // namespace corvix
