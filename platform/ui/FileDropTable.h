#pragma once
// A table that takes drops of one local file or folder, for the settings panes
// whose lists grow by dropping items on them. Each drag is offered as a link
// while `validateDrop` answers true for its first local path (cleaned, see
// DraggedURLs.h); the drop is then handed to `acceptDrop`. A drag without a
// local file gives none to both. The table also carries the Delete command
// (Delete and Backspace while it has focus). GUI thread.

#include <QTableWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class FileDropTable : public QTableWidget {
public:
    using DropHandler = std::function<bool(const std::optional<std::string>& path)>;
    FileDropTable(int columns, QWidget* parent);

    DropHandler validateDrop;
    DropHandler acceptDrop;
    // What the Delete command does; nothing when empty.
    std::function<void()> deleteSelected;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void answer(QDropEvent* event, const DropHandler& handler);
};

// A check box under the chooser's lists. `toggled` runs at each change, while
// the chooser is still open, so a cancelled chooser keeps the choice too.
struct ChooserCheckBox {
    QString title;
    bool checked = false;
    std::function<void(bool checked)> toggled;
};

// The paths chosen in a non-native file chooser, none when it is cancelled:
// folders only (several when `several`), or existing files (one, or several).
// Hidden items are listed when `showHidden`; `checkBox`, when given, is shown
// beneath the lists.
enum class ChooserMode { folders, files };
std::vector<std::string> chooseItems(QWidget* parent, const QString& title, ChooserMode mode, bool several,
                                     bool showHidden, const ChooserCheckBox* checkBox = nullptr);

}  // namespace platform
