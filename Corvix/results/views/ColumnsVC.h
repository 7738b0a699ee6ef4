#pragma once
// The Columns pane of the settings window: one check box per column that can
// be shown or hidden, bound to the column's "<identifier>IsVisible" setting;
// a change is stored at once and announced ("preferencesDidChange"), which
// every result list follows. The pane's tool tip is its title. GUI thread.

#include <QWidget>

#include <vector>

class QCheckBox;

namespace corvix {

class ColumnsVC : public QWidget {
public:
    static constexpr const char* kTitle = "Columns";
    explicit ColumnsVC(QWidget* parent = nullptr);

    // Shows the stored settings again (the settings window calls it before showing the pane).
    void viewWillAppear();
    const std::vector<QCheckBox*>& checkBoxes() const { return checkBoxes_; }

private:
    std::vector<QCheckBox*> checkBoxes_;
};

}  // namespace corvix
