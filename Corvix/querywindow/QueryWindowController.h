#pragma once
// The controller of one search window: it makes the window with its content
// controller, toolbar and menus, keeps the list of open search windows,
// numbers their titles, sizes and staggers a new window against the one the
// user was working in, and cleans up when a window closes (quitting after the
// last one when the user asked for that). The shell opens and reuses search
// windows through its static operations. GUI thread.

#include <QMainWindow>
#include <QMenu>
#include <QToolBar>
#include <QPointer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QAction;

class QUndoStack;

namespace corvix {

class QueryWindowContentController;
class QueryWindowController;

// The search window itself; tells its controller when it closes.
class QueryWindow final : public QMainWindow {
public:
    explicit QueryWindow(QueryWindowController& controller) : controller_(controller) {}

protected:
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QueryWindowController& controller_;
};

class QueryWindowController : public std::enable_shared_from_this<QueryWindowController> {
    struct Passkey {};

public:
    static constexpr const char* kFrameAutosaveName = "AutoSaveQueryWindow";
    static constexpr const char* kToolbarIdentifier = "QueryWindowToolbar";
    static constexpr const char* kQuitAfterLastWindowKey = "quitAfterLastSearchWindowGone";
    static constexpr const char* kHoverPreviewsKey = "hoverPreviews";
    static constexpr int kStaggerOffset = 40;
    // The size of a first window: room for the sidebar, a query field that
    // takes the width the pop-ups leave, and a list whose Name and Path
    // columns both show. Never larger than the screen's free area.
    static constexpr int kDefaultWidth = 1120;
    static constexpr int kDefaultHeight = 720;
    // The Edit menu's Delete, for the sidebar's selected row.
    static constexpr int kSidebarDeleteTag = 3000;

    // The controllers of the open search windows, oldest first.
    static const std::vector<std::shared_ptr<QueryWindowController>>& allQueryWindows();
    // Raised for every window made, never lowered.
    static int nextWindowDisplayNumber();

    // Makes, registers and shows a new search window.
    static std::shared_ptr<QueryWindowController> newQueryWindow();
    // The main window among the open search windows, else the oldest; a new one
    // when none is open. With `selectSearchField` an existing window's query
    // field gets the focus.
    static std::shared_ptr<QueryWindowController> newQueryWindowIfNoneCurrentlyOpen(bool selectSearchField);
    // A search for `text` in a window chosen as above (the Services text entry
    // and the command line).
    static void searchForText(const std::string& text);

    // At the end of the program, before the QApplication goes: every open
    // window is disposed and freed.
    static void releaseAllWindows();

    // Whether a settings window is open; the shell sets this. Closing the last
    // search window quits only when it answers false.
    static std::function<bool()> isSettingsWindowOpen;
    // How closing the last window quits; the shell sets it to its own
    // termination, which asks first while an index is being built.
    static std::function<void()> quitApplication;

    explicit QueryWindowController(Passkey);
    ~QueryWindowController();
    QueryWindowController(const QueryWindowController&) = delete;
    QueryWindowController& operator=(const QueryWindowController&) = delete;

    QueryWindow* window() const { return window_.get(); }
    const std::shared_ptr<QueryWindowContentController>& windowContentController() const { return content_; }
    // The undo history of the window's query text, for the Edit menu's Undo and Redo; null without a query field.
    QUndoStack* windowWillReturnUndoManager() const;
    QToolBar* toolbar() const { return toolbar_; }
    QMenu* sharingMenu() const { return sharingMenu_; }
    QMenu* actionMenu() const { return actionMenu_; }
    QMenu* scriptingMenu() const { return scriptingMenu_; }
    QMenu* columnsMenu() const { return columnsMenu_; }
    QMenu* savedSearchesMenu() const { return savedSearchesMenu_; }
    QMenu* viewMenu() const { return viewMenu_; }

    // The toolbar's item identifiers, in order.
    static std::vector<std::string> toolbarDefaultItemIdentifiers();
    static std::vector<std::string> toolbarAllowedItemIdentifiers();
    // The toolbar action of an identifier; null when the toolbar has none.
    QAction* toolbarItem(const std::string& identifier) const;

    // Sets the window's size to the reference window's (the main search window,
    // else the newest earlier one); nothing for the first window.
    void matchSizeToTopmostWindow();
    // Moves the window 40 right of and 40 below the reference window, kept on
    // the visible area of its screen.
    void staggerWindowIfNeeded();
    // Inverts "<identifier>IsVisible" of a Columns item and its check mark;
    // the preferences-changed notification follows 0.01 s later.
    void columnVisibilityAction(QAction& item);
    // The toolbar's Preferences item: the preferences-changed notification 0.01 s later.
    void changedPreference();
    void toggleHoverPreviewsAction();

    // The window closes (also called by the window itself).
    void windowWillClose();

private:
    void makeWindow();
    void setupToolbar();
    void setupMenus();
    void updateHoverPreviewToolbarItem();
    QWidget* referenceWindow() const;

    std::unique_ptr<QueryWindow> window_;
    std::shared_ptr<QueryWindowContentController> content_;
    QPointer<QToolBar> toolbar_;
    QPointer<QMenu> sharingMenu_;
    QPointer<QMenu> actionMenu_;
    QPointer<QMenu> scriptingMenu_;
    QPointer<QMenu> columnsMenu_;
    QPointer<QMenu> savedSearchesMenu_;
    QPointer<QMenu> viewMenu_;
    bool closed_ = false;
};

}  // namespace corvix
