#pragma once
// The folder-browser window: one folder's contents as an expandable list, with
// the selection commands (open, open in window, show in the file manager,
// properties, copy path, preview, move to trash) on the listed items.
//
// Each window remembers, per folder, how it was left (frame, column widths,
// expanded folders, first visible row and selection) in the folder-browser
// store (FileBrowserState); the windows open at termination are reopened at
// the next start-up.
//
// Main thread only. The open controllers are held by allFileBrowserWCs; a
// closed one is released on a later turn of the event loop, never inside the
// handler that closed it.

#include "Corvix/results/UINodeModel.h"
#include "Corvix/results/views/PreviewPanel.h"
#include "Corvix/results/views/ResultsOutlineViewVC.h"
#include "platform/foundation/URL.h"
#include "platform/ui/ClickThroughPopUpButton.h"

#include <QPointer>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QLabel;
class QMenu;
class QToolButton;
class QWidget;

namespace corvix {

class FileBrowserWindow;
struct FileBrowserWindowState;
class PathVC;
class ScriptingMenuController;
class SharingMenuController;

class FileBrowserWC : public UINodeSelectionDelegate,
                      public ResultsOutlineViewVCDelegate,
                      public QuicklookSupporter,
                      public std::enable_shared_from_this<FileBrowserWC> {
public:
    // The tags validation recognises: commands on the relevant items (1000),
    // and "Open in Window" (1001, as in the search window).
    static constexpr int kTagNeedsItems = 1000;
    static constexpr int kTagOpenInWindow = 1001;
    // The short notice a window shows when its folder cannot be listed.
    static constexpr const char* kUnlistableNotice = "This folder cannot be shown: ";

    // ---- Class-level operations

    // The window of `url`'s folder: an open one is brought forward, else a new
    // one is made and lists the folder; it comes to the front once its listing
    // is shown. Returns the window's controller.
    static std::shared_ptr<FileBrowserWC> open(const platform::URL& url);
    // Each folder row, in order, recorded as a popular folder and opened with open().
    static void openInWindows(const std::vector<UINodePtr>& nodes);
    static bool canOpenInWindow(const UINode& node);

    // Reopens, in order, the windows recorded at the last termination. (The
    // shell records them through recordedTargetPaths() and the store hook.)
    static void restoreOpenWindows();
    // The target path of each open window, oldest first; none for a window
    // without one or whose folder could not be listed (not worth reopening).
    static std::vector<std::optional<std::string>> recordedTargetPaths();

    // The open controllers, oldest first.
    static const std::vector<std::shared_ptr<FileBrowserWC>>& allFileBrowserWCs();
    // Fills the shell's hooks (start-up restore, termination record) and the
    // search window's "Open in Window".
    static void installShellHooks();
    // At the end of the program: every window goes without saving state.
    static void releaseAllWindows();

    ~FileBrowserWC() override;
    FileBrowserWC(const FileBrowserWC&) = delete;
    FileBrowserWC& operator=(const FileBrowserWC&) = delete;

    // ---- State

    const std::optional<platform::URL>& targetURL() const { return targetURL_; }
    // The folder could not be listed: the window is empty with a notice.
    bool listingFailed() const { return listingFailed_; }
    // The saved state has been applied after the first listing (expansions included).
    bool stateRestored() const { return stateRestored_; }
    QWidget* window() const;
    ResultsOutlineViewVC* resultsOutlineViewVC() const { return resultsOutlineViewVC_; }
    const std::shared_ptr<UINodeModel>& nodeModel() const { return nodeModel_; }
    QMenu* selectionCommandsMenu() const { return selectionCommandsMenu_; }
    // The Scripts menu: scripts run on the relevant items.
    QMenu* scriptsMenu() const { return scriptsMenu_; }
    // The path bar: the folder of the first selected item.
    PathVC* pathViewVC() const { return pathViewVC_; }
    // The Share menu (the toolbar's; the selection commands hold a second one).
    QMenu* sharingMenu() const { return sharingMenu_; }
    // The action pop-up's menu: the selection commands, copied as it opens.
    QMenu* actionMenu() const { return actionMenu_; }
    QLabel* noticeLabel() const { return noticeLabel_; }
    // The Preview control and its menu, whose first item a click runs.
    platform::ClickThroughPopUpButton* quickLookButton() const { return quickLookButton_; }
    QMenu* quickLookMenu() const { return quickLookMenu_; }

    // ---- Commands, on the relevant items

    void openAction();
    void openInWindowAction();
    void copyPathAction();
    void moveToTrashAction();
    void showInFinderAction();
    void getInfoAction();
    // An advanced-information window for each relevant item.
    void showAdvancedInfoAction();
    void quickLookAction();
    bool validateMenuItem(const QAction& item) const;
    // The double click; with `optionHeld` (Alt) the window closes first.
    void doubleClick(bool optionHeld);
    // Closes the window as the user would (its state is saved).
    void close();

    // ---- UINodeSelectionDelegate

    std::vector<UINodePtr> relevantItems() const override;
    void refreshSelection() override {}
    std::shared_ptr<const NodeQuery> currentQuery() const override { return nullptr; }
    std::shared_ptr<UINodeModelProgressView> progressView() const override { return nullptr; }

    // ---- ResultsOutlineViewVCDelegate

    void showQuickLookPanel() override;
    void resultsDoubleClick() override;
    void selectionDidChange() override;
    void tabKeyPressedFromResultsTable() override {}

    // ---- Preview panel data source

    int numberOfPreviewItems() const override;
    platform::URL previewItem(int index) const override;
    void previewPanelHandleKey(QKeyEvent& event) override;

protected:
    // Subclasses (the disk-activity window) are made like this class: set the
    // target, then load().
    FileBrowserWC();
    // Adds the controller to allFileBrowserWCs and builds its window, which
    // starts the listing.
    static void load(const std::shared_ptr<FileBrowserWC>& controller);
    // The closing hook of subclasses (the disk-activity window stops its
    // event stream here); nothing here.
    virtual void windowWillClose() {}
    std::optional<platform::URL> targetURL_;

private:
    friend class FileBrowserWindow;
    void windowDidLoad();
    void showResultsCompletion();
    // Called by the window as it closes.
    void windowClosing(bool saveState);
    void buildSelectionCommandsMenu();

    // Stored state.
    std::string stateKey() const;
    void saveWindowState();
    void restoreWindowState();
    void restoreExpandedItems(std::deque<std::string> paths, std::shared_ptr<FileBrowserWindowState> state);
    void finishRestore(const FileBrowserWindowState& state);
    std::optional<std::string> nameOfItemAtRow(const QModelIndex& row) const;

    std::shared_ptr<UINodeModel> nodeModel_ = UINodeModel::make();
    std::unique_ptr<FileBrowserWindow> window_;
    QPointer<ResultsOutlineViewVC> resultsOutlineViewVC_;
    QMenu* selectionCommandsMenu_ = nullptr;
    QToolButton* actionButton_ = nullptr;
    platform::ClickThroughPopUpButton* quickLookButton_ = nullptr;
    QMenu* quickLookMenu_ = nullptr;
    QMenu* scriptsMenu_ = nullptr;
    std::shared_ptr<ScriptingMenuController> scriptingMenuController_;
    PathVC* pathViewVC_ = nullptr;
    QMenu* sharingMenu_ = nullptr;
    QMenu* selectionCommandsSharingSubMenu_ = nullptr;
    QMenu* actionMenu_ = nullptr;
    std::shared_ptr<SharingMenuController> sharingMenuController_;
    QLabel* noticeLabel_ = nullptr;
    bool listingFailed_ = false;
    bool stateRestored_ = false;
    bool closed_ = false;
    // The context menu opened by a right click on the list is up (or has just
    // run its command): only then does the clicked row count.
    bool contextMenuOpen_ = false;
};

}  // namespace corvix
