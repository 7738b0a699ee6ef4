#pragma once
// The Media Server settings pane: the folders shared with media players on the
// local network, added with a folder chooser (several at once) or by dropping
// folders on the list and removed with the remove button or Delete; a switch
// that turns the media server on and off; the name players show for it.
//
// Opening the pane stores nothing: only the switch, when the user turns it,
// stores "MediaServer:enabled" and then starts or stops the server through the
// shell's media-server hooks. Main thread.

#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QToolButton;
class QTableWidget;

namespace corvix {

namespace mediaserver {
class MediaSourcesManager;
}

class MediaServerPrefsVC : public QWidget {
public:
    static constexpr const char* kTitle = "Media Server";

    // The manager must outlive the pane (the program's server keeps its own for
    // the whole run).
    explicit MediaServerPrefsVC(mediaserver::MediaSourcesManager& manager, QWidget* parent = nullptr);

    // What the add button asks: the chosen folders, none when cancelled. A
    // non-native folder chooser with several folders allowed unless replaced.
    static std::function<std::vector<std::string>(QWidget* parent)>& folderChooser();

    QTableWidget* outlineView() const;
    QToolButton* addButton() const { return addButton_; }
    QToolButton* removeButton() const { return removeButton_; }
    QCheckBox* enabledSwitch() const { return enabledSwitch_; }
    QLineEdit* nameField() const { return nameField_; }
    const std::vector<std::string>& tableDisplayItems() const { return tableDisplayItems_; }

    // Re-reads the folders and the switch's state; each time the pane appears.
    void viewDidAppear();
    void addFoldersAction();
    // Removes the selected folders (none selected: nothing).
    void deleteSelected();
    // Starts the server when "MediaServer:enabled" is true, else stops it.
    void toggleEnabledAction();
    void outlineViewSelectionDidChange();

    // A drag is taken when its first path is an existing folder; of a drop only
    // the folders are added, never a file.
    static bool validateDrop(const std::optional<std::string>& firstPath);
    void acceptDrop(const std::vector<std::string>& paths);

private:
    class FolderTable;

    void refresh();
    void nameEdited();

    mediaserver::MediaSourcesManager& manager_;
    FolderTable* table_;
    QToolButton* addButton_;
    QToolButton* removeButton_;
    QCheckBox* enabledSwitch_;
    QLineEdit* nameField_;
    QLabel* statusText_;
    std::vector<std::string> tableDisplayItems_;
};

}  // namespace corvix
