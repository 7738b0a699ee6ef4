#pragma once
// The Favorite Folders settings pane: the folders the user names with a short
// word to search them by that word. The list shows the store sorted by path;
// folders are added with a folder chooser or by dropping them on the list, and a
// row's word or folder is edited in place. Every change is saved and the list is
// rebuilt from the store, so it shows what was saved. Main thread.

#include "Corvix/stores/FavoriteFolders.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QPushButton;
class QTableWidget;
class QToolButton;
class QTableWidgetItem;

namespace corvix {

class FavoriteFoldersVC : public QWidget {
public:
    static constexpr const char* kDownloadsFolderNameKey = "RememberedFoldersDownloadsFolderName";

    explicit FavoriteFoldersVC(QWidget* parent = nullptr);

    // What the add button asks: the chosen folders, none when cancelled. A
    // non-native folder chooser with several folders allowed unless replaced.
    static std::function<std::vector<std::string>(QWidget* parent)>& folderChooser();

    QTableWidget* tableView() const;
    QPushButton* setAsDownloadsButton() const { return setAsDownloadsButton_; }
    QToolButton* addButton() const { return addButton_; }
    QToolButton* deleteButton() const { return deleteButton_; }
    const FavoriteFolders& rememberFolders() const { return rememberFolders_; }

    void addFolderAction();
    void deleteSelected();
    void setAsDownloadFolderAction();
    // The edited cell's new text: a word ("name" column, 0) or a folder ("folder", 1).
    void onEnterInTextField(int row, int column, const std::string& text);
    void tableViewSelectionDidChange();

    // A drop of this folder is taken (not already a favourite).
    bool validateDrop(const std::optional<std::string>& path) const;
    bool acceptDrop(const std::optional<std::string>& path);

    void rebuildTable();

    // The settings window's calls: the list is read again when the pane comes on
    // screen, and a Downloads entry is brought back when the pane goes.
    void viewDidAppear();
    void viewWillDisappear();

private:
    std::optional<int> selectedRow() const;
    void refuseEdit(const QString& message);

    FavoriteFolders rememberFolders_;
    class Table;
    Table* table_;
    QPushButton* setAsDownloadsButton_;
    QToolButton* addButton_;
    QToolButton* deleteButton_;
};

}  // namespace corvix
