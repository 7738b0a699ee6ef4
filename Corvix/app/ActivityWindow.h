#pragma once
// The activity window: one row per running activity of ActivityController, in the
// order they started, each with its icon, title, counts, progress and a cancel
// button. It redraws itself from the registry's and the records' change
// publishers. Opened from the application menu and, for activities that ask
// for it, by the registry; the registry closes it when the activity that opened
// it was the last to end. Everything here runs on the GUI thread.
//
// Parts of a row carry object names for the accessibility tree and tests:
// "activityTitle", "activityCancelButton", "activityProgress", "activityRightText",
// "activityStatusNote", "activityCurrentItem", "activitySubtitle",
// "activityItemProgress", "activityItemPercentage".

#include <QWidget>

#include <memory>

namespace corvix {

class ActivityWindowContent;

// Opens the activity window, or with `orderFrontIfAlreadyOpen` brings an open one
// to the front. True when this call created the window or made it visible.
bool ActivityWindowShow(bool orderFrontIfAlreadyOpen);
// Closes the activity window; nothing when none is open.
void ActivityWindowClose();
// Makes this window the one the registry opens and closes. Call once at launch.
void installActivityWindow();

class ActivityWindowModern final : public QWidget {
public:
    static constexpr const char* kAutosaveName = "ActivityModern";

    // The open window, or nullptr when none is open.
    static ActivityWindowModern* windowController();

    ~ActivityWindowModern() override;

protected:
    // Whoever closes the window: it forgets itself (the next show builds a new one),
    // remembers its frame and blocks the automatic opening.
    void closeEvent(QCloseEvent* event) override;

private:
    friend bool ActivityWindowShow(bool);
    static bool show(bool orderFrontIfAlreadyOpen);
    ActivityWindowModern();

    ActivityWindowContent* content_;
};

}  // namespace corvix
