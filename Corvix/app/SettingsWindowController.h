#pragma once
// The settings window: its panes listed on the left, the chosen one on the right.
// Made by show() and kept until the window closes; every pane is made when the
// window is, and the row last chosen is shown again when the window is opened
// anew within the same run. Main thread.

#include <QIcon>
#include <QString>
#include <QWidget>

#include <functional>
#include <typeinfo>
#include <string>
#include <vector>

class QListWidget;
class QVBoxLayout;

namespace corvix {

// A pane and the calls it gets when the window swaps panes: the outgoing pane's
// viewWillDisappear, the incoming one's viewWillAppear, the outgoing one's
// viewDidDisappear, the incoming one's viewDidAppear. A call left empty is skipped.
struct SettingsPane {
    QWidget* view = nullptr;  // owned by the window once made
    std::function<void()> viewWillAppear;
    std::function<void()> viewDidAppear;
    std::function<void()> viewWillDisappear;
    std::function<void()> viewDidDisappear;
};

// How the window makes one of its rows.
struct SettingsPaneMaker {
    std::string title;            // the row's text, and the pane's tool tip
    std::string systemImageName;  // the row's symbol
    std::function<SettingsPane()> make;
};

class SettingsWindowController : public QWidget {
public:
    // Creates the window the first time (posting "preferencesDidChange") and
    // brings it to the front.
    static void show();
    // The window from the first show() until it closes; none otherwise.
    static SettingsWindowController* shared();

    // The rows of every window made from now on, in list order: General, Disk
    // Caching, Sidebar, Columns, Favorite Folders, Ignore Items, Utilities. A part of the
    // program that brings a pane of its own inserts its maker before the window
    // is first opened (the content-cache pane goes right after General).
    static std::vector<SettingsPaneMaker>& paneMakers();
    // The row shown last, for the next window of this run; never stored.
    static int lastSelectedSettingsRow;

    struct SettingsItem {
        QString title;
        QIcon image;
        SettingsPane pane;
    };
    const std::vector<SettingsItem>& displayItems() const { return displayItems_; }
    QListWidget* outlineView() const { return outlineView_; }
    // The pane shown now; none before the first selection.
    QWidget* selectedPane() const { return currentPaneViewController_; }

    // Selects the row of the first pane of exactly that type (the selection is
    // replaced); a type not in the list selects nothing.
    template <class Pane>
    void selectPane() {
        for (std::size_t row = 0; row < displayItems_.size(); ++row) {
            auto* view = displayItems_[row].pane.view;
            if (view && typeid(*view) == typeid(Pane)) {
                selectRow(static_cast<int>(row));
                return;
            }
        }
    }
    void selectRow(int row);
    // Opens the settings window (or brings it forward) on the pane of that type.
    template <class Pane>
    static void showPane() {
        show();
        if (auto* settings = shared()) settings->selectPane<Pane>();
    }

    // Posts "preferencesDidChange"; the action of controls that change a setting
    // whose readers follow that notice.
    static void changedPreference();

    ~SettingsWindowController() override;

protected:
    // Tells the pane shown that it disappears, forgets the window (the next
    // show() makes a new one) and posts "preferencesDidChange".
    void closeEvent(QCloseEvent* event) override;

private:
    SettingsWindowController();
    void selectionDidChange();

    QListWidget* outlineView_;
    QWidget* containerView_;
    QVBoxLayout* containerLayout_;
    std::vector<SettingsItem> displayItems_;
    QWidget* currentPaneViewController_ = nullptr;
    int currentRow_ = -1;
};

}  // namespace corvix
