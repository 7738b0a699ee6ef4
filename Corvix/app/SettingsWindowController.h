#pragma once
// The settings window: its panes listed on the left, the chosen one on the right.
// Made once by show() and kept until the window closes. Main thread.

#include <QString>
#include <QWidget>

#include <vector>

class QListWidget;
class QStackedWidget;

namespace corvix {

class SettingsWindowController : public QWidget {
public:
    // Creates the window (General first, then Favorite Folders) once and brings it
    // to the front.
    static void show();
    // The window from the first show() until it closes; none otherwise.
    static SettingsWindowController* shared();

    struct DisplayItem {
        QString title;
        QWidget* viewController;  // owned by the window
    };
    const std::vector<DisplayItem>& displayItems() const { return displayItems_; }
    QListWidget* outlineView() const { return outlineView_; }
    QWidget* selectedPane() const;

    // Selects the row of the first pane of that type (the selection is replaced).
    template <class Pane>
    void selectPane() {
        for (std::size_t row = 0; row < displayItems_.size(); ++row) {
            if (dynamic_cast<Pane*>(displayItems_[row].viewController)) {
                selectRow(static_cast<int>(row));
                return;
            }
        }
    }

    ~SettingsWindowController() override;

private:
    SettingsWindowController();
    void selectRow(int row);

    QListWidget* outlineView_;
    QStackedWidget* panes_;
    std::vector<DisplayItem> displayItems_;
};

}  // namespace corvix
