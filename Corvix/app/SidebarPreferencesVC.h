#pragma once
// The Sidebar settings pane: one switch per optional section of the search
// windows' sidebar. A switch stores its setting and posts "preferencesDidChange",
// which the sidebars follow. Main thread.

#include <QWidget>

#include <vector>

class QCheckBox;

namespace corvix {

class SidebarPreferencesVC : public QWidget {
public:
    static constexpr const char* kTitle = "Sidebar";
    explicit SidebarPreferencesVC(QWidget* parent = nullptr);

    // Shows the stored settings again (called before the pane is shown).
    void viewWillAppear();
    // One per section, named after its setting ("sidebarShouldShowHistory").
    const std::vector<QCheckBox*>& switches() const { return switches_; }

private:
    std::vector<QCheckBox*> switches_;
};

}  // namespace corvix
