#pragma once
// The hub of one search window: it owns the window's child controls (query
// field, location popup, add-criteria button, list, icon grid, sidebar), its
// models (result model, status line, sidebar) and the running search. It runs
// each search: builds the parsed query from the field, the location and the
// sound-alike switch, starts one SearchManager, buffers the batches it reports
// and hands them to the result model at most every half second, chooses the
// icon grid or the list, and records the query in the history once no other
// search started within 5 seconds.
//
// Made with make() and owned by the window controller; main thread only.

#include "Corvix/Language/QueryContainer.h"
#include "Corvix/core/PreferenceKeys.h"
#include "Corvix/core/Publisher.h"
#include "Corvix/inspector/InspectorViewModel.h"
#include "Corvix/queryediting/SearchArgumentsViewModel.h"
#include "Corvix/querywindow/LiveDirectory.h"
#include "Corvix/querywindow/LocationPopupController.h"
#include "Corvix/querywindow/MyEnvironment.h"
#include "Corvix/results/views/ProgressViewModel.h"
#include "Corvix/querywindow/QueryTextFields.h"
#include "Corvix/querywindow/QueryWindowContentView.h"
#include "Corvix/querywindow/ResultsViews.h"
#include "Corvix/querywindow/SearchArgumentsPopup.h"
#include "Corvix/querywindow/SidebarViewModel.h"
#include "Corvix/results/UINodeModel.h"
#include "Corvix/search/SearchManagerDelegate.h"
#include "Corvix/search/SearchResultsBucket.h"
#include "Corvix/stores/SavedSearches.h"

#include <QMenu>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QKeyEvent;
class QWidget;

namespace corvix {

class OpenWithMenuController;
class QuicklookSupporter;
class RepeatingMainTimer;
class SearchManager;
class SharingMenuController;
class ScriptingMenuController;

// The text shortened to `maximum` characters (grapheme clusters): unchanged
// when it fits; the first `maximum` below 4; else the first and last
// (maximum - 3) / 2 characters around "...".
std::string shortenString(const std::string& text, std::size_t maximum);

class QueryWindowContentController final : public SearchManagerDelegate,
                                           public UINodeSelectionDelegate,
                                           public QueryTextFieldsDelegate,
                                           public SidebarViewModelDelegate,
                                           public MyEnvironmentProvider,
                                           public LiveDirectoryWatcherDelegate,
                                           public std::enable_shared_from_this<QueryWindowContentController> {
    struct Passkey {};

public:
    static constexpr double kFlushInterval = 0.25;       // the flush check while a search runs
    static constexpr double kDiskRetryDelay = 5.0;
    static constexpr double kHistoryDelay = 5.0;
    // One key for all windows: a later search anywhere replaces a pending entry.
    static constexpr const char* kHistoryKey = "QueryWindowContentController.recordHistory";
    static constexpr const char* kWaitingForDiskText = "Waiting for disk to become available. Search will start shortly.";
    static constexpr const char* kResultsViewStyleKey = "resultsViewStyle";
    static constexpr const char* kSearchInsideSystemAndAppsKey = "searchInsideSystemAndApps";

    // Menu item tags that validation recognises.
    enum Tag : int {
        kTagOpenInWindow = 1001,
        kTagAlwaysEnabled = 1002,
        kTagCopyItem = 11003,
        kTagSave = 2000,
        kTagSaveAs = 2001,
        kTagManageSavedSearches = 2002,
        kTagStop = 500,
        kTagNeedsRelevantItems = 1000,
        kTagNeedsResults = 11004,
        kTagNeedsListRows = 11005,
        kTagInspector = 2111,
    };

    static std::shared_ptr<QueryWindowContentController> make();
    explicit QueryWindowContentController(Passkey);
    ~QueryWindowContentController() override;
    QueryWindowContentController(const QueryWindowContentController&) = delete;
    QueryWindowContentController& operator=(const QueryWindowContentController&) = delete;

    // ---- View and lifecycle

    // The content view (made on the first call; the window takes ownership).
    QueryWindowContentView* loadView();
    QueryWindowContentView* view() const { return view_; }
    // The window of the content view; null before it is placed in one.
    QWidget* window() const;
    // Before the view is first shown: makes the child controls, the menu and the
    // layout, and shows the examples. Later calls do nothing.
    void viewWillAppear();
    // The window closes: the search is cancelled, timers and retries end.
    void dispose();

    // ---- Observable state (published on viewFlagsChanged)

    bool showsExamples() const { return showsExamples_; }
    bool showsResultsCollection() const { return showsResultsCollection_; }
    bool showsResultsOutline() const { return showsResultsOutline_; }
    double pathHeight() const { return pathHeight_; }
    // The path bar measured its height: the layout gives it that height.
    void setPathHeight(double height);
    Publisher<> viewFlagsChanged;

    // The inspector pane: its model (made with the controller, never replaced)
    // and whether it is shown. The flag starts from "inspectorShouldShow"; a
    // change is stored there, told on inspectorVisibilityChanged, and brings the
    // model up to the selection.
    const std::shared_ptr<InspectorViewModel>& inspectorViewModel() const { return inspectorViewModel_; }
    bool showsInspector() const { return showsInspector_; }
    void setShowsInspector(bool shows);
    void toggleInspectorAction() { setShowsInspector(!showsInspector_); }
    Publisher<> inspectorVisibilityChanged;

    ProgressViewModel& progressViewModel() { return *progressViewModel_; }
    const std::shared_ptr<ProgressViewModel>& sharedProgressViewModel() const { return progressViewModel_; }
    const std::shared_ptr<UINodeModel>& nodeModel() const { return nodeModel_; }
    const std::shared_ptr<SidebarViewModel>& sidebarViewModel() const { return sidebarViewModel_; }
    // The parsed query of the last search that got past the location check.
    const std::shared_ptr<const QueryContainer>& currentParsedQuery() const { return currentQuery_; }
    const std::shared_ptr<SearchManager>& currentSearchManager() const { return currentSearchManager_; }
    const SavedSearchItem& currentSearch() const { return currentSearch_; }

    // Child controls (after viewWillAppear()).
    QueryTextFieldsVC* queryTextFieldsVC() const { return queryTextFieldsVC_; }
    LocationPopupController* searchLocationVC() const { return searchLocationVC_; }
    SearchArgumentsPopupVC* searchArgumentsPopupVC() const { return searchArgumentsPopupVC_; }
    ResultsView* resultsOutlineViewVC() const { return resultsOutlineViewVC_.get(); }
    ResultsView* resultsCollectionVC() const { return resultsCollectionVC_.get(); }
    QMenu* selectionCommandsMenu() const { return selectionCommandsMenu_; }
    // The controllers of the Open With and Sharing menus (made on first use;
    // the toolbar's Sharing menu uses the same one).
    const std::shared_ptr<OpenWithMenuController>& openWithMenuController();
    const std::shared_ptr<SharingMenuController>& sharingMenuController();
    const std::shared_ptr<ScriptingMenuController>& scriptingMenuController();

    // ---- The search run

    void doSearch();
    void performSearch() override { doSearch(); }
    void startSearchAction() { doSearch(); }
    // Ends the flush check and cancels the search (every edit of the field).
    void stopSearch() override;
    void queryTextDidChange(const std::string& newValue) override;
    // The stop action: from the keyboard every second stop also focuses the query field.
    void cancel(bool fromKeyboard);
    void cancelFromButton() override { cancel(false); }
    // Cancels the running search and the result model's pending work.
    void cancelOperation();
    void changeCurrentSearchTextAndSearch(const std::string& query, const std::string& locationName,
                                          bool performSearch) override;
    // Makes the folders (a drop, a request from another program) this window's
    // location; folders in system or hidden places widen this window's searches
    // to such places. Starts no search.
    void changeSearchInsideLocation(const std::vector<platform::URL>& folders);
    // Lists the folder as a live directory, watched for changes, with `selecting`
    // (an item of it) as the first visible and only selected row (a drop).
    void showFolderAsLiveDirectory(const platform::URL& folder, const std::optional<platform::URL>& selecting);
    // A double click (or Return) in the results: opens the relevant items with
    // their applications (a program, script or desktop entry is shown in the
    // file manager instead), records them as popular, then closes the window
    // when that is preferred and Shift is not held.
    void resultsDoubleClick();
    // Whether this window's searches include system, hidden and package items:
    // the setting's value when the window opened, widened by folders taken in
    // since. Other windows and the setting itself never change with it.
    bool searchInsideSystemAndApps() const { return searchInsideSystemAndApps_; }
    void setSearchInsideSystemAndApps(bool on) { searchInsideSystemAndApps_ = on; }
    // The same for a text from `origin`: the searches of exactly this text
    // carry that origin (a link's query asks before it runs a script) until
    // the field holds another text.
    void changeCurrentSearchTextAndSearch(const std::string& query, const std::string& locationName,
                                          bool performSearch, QueryOrigin origin);
    // Asks whether a script query from another program may run; answers true
    // to run it. The default asks in a message box; tests answer themselves.
    std::function<bool(const std::string& scriptTitle, std::size_t itemCount)> confirmOutsideScriptRun;
    void prepareResultsView(std::int64_t totalNumberOfResultsReturnedSoFar);
    void showAutomatically(std::int64_t totalNumberOfResultsReturnedSoFar);

    // ---- SearchManagerDelegate (through the receiver of the current manager)

    void searchManagerIsBeginingSearches(const QueryContainer& query) override;
    void searchManagerFoundItems(std::vector<SearchResult> items, const QueryContainer& query) override;
    void searchManagerHasFinishedAllSearches(const QueryContainer& query) override;
    void searchManagerProgress(const SearchManagerProgress& progress) override;
    void searchingInsideFile(const std::string& name, bool inProgress, float percentageProgress) override;
    void searchInvalidQuery() override;

    // ---- Selection (UINodeSelectionDelegate)

    std::vector<UINodePtr> relevantItems() const override;
    void refreshSelection() override;
    void selectionSizeCalculated(int itemCount, std::uint64_t totalBytes) override;
    std::shared_ptr<const NodeQuery> currentQuery() const override { return currentNodeQuery_; }
    // The status line shows the spinner while the model checks the rows on screen.
    std::shared_ptr<UINodeModelProgressView> progressView() const override { return progressViewModel_; }
    void selectionDidChange();
    // Hands the first relevant item to an open text preview window.
    void followSelectionInTextPreview(const std::vector<UINodePtr>& items);
    // Tab in the query field with no completion to take: the keyboard goes to
    // the results shown, selecting their first item when none is.
    void tabKeyPressedFromSearchFieldWithNoCompletion();
    void tabKeyPressedFromSearchField() override { tabKeyPressedFromSearchFieldWithNoCompletion(); }
    // The query field's path-prompt hooks, over the live listing below.
    std::optional<LivePathCompletion> liveDirectoryUpdate(const QueryContainer& query) override;
    std::optional<std::string> liveDirectoryMoveUp(const std::string& path) override { return moveUpLive(path); }

    // ---- Live directory (a query text beginning with "/")

    // The query field's call on every edit of such a text: lists what the text
    // names (a folder's contents, a file, or the entries matching an unfinished
    // last name, highlighted) and answers what it found, for the field's
    // completion; none when nothing matches, and the list stays as it was.
    std::optional<LiveDirectory::Result> processLiveDirectoryUpdate(const QueryContainer& query);
    // The same for the field's text as it stands (the field need not parse it).
    std::optional<LiveDirectory::Result> processLiveDirectoryUpdate(const std::string& queryText);
    // Alt+Backspace in the field: lists the folder above the one `queryText`
    // names and answers the text for it ("/home/bob/Docs/" gives "/home/bob/",
    // "/" stays "/"); `queryText` itself when there is nothing to show.
    std::string moveUpLive(const std::string& queryText);
    // The watched folder changed: the listing is made again for the field's
    // text, keeping the list's selection and scroll position.
    void liveDirectoryDidChange() override;
    LiveDirectory& liveDirectory() { return liveDirectory_; }
    // Alt+Right and Alt+Left on a folder in the list: the field gets the folder's
    // path (or its parent's) and lists it.
    void liveDirectoryDescend(const platform::URL& intoFolder);
    void liveDirectoryShowParent(const platform::URL& ofFolder);
    // Alt+Left in the list on anything else: the field takes the key.
    void sendOptionLeftToSearchField(const QKeyEvent& event);

    // ---- Showing a folder (sidebar folders)

    void showContentsOfDirectory(const platform::URL& folder) override;

    // ---- View style actions

    void viewAsIconsAction();
    void viewAsListAction();
    void viewAsAutomaticAction();

    // ---- Export

    // Writes the shown results (top-level rows, in their order) to a file chosen
    // in the save dialog; a failure shows in the error alert.
    void exportResultsAction();

    // ---- Saved searches

    // Whether the item (tagged 2000, 2001 or 2002) is enabled; retitles Save.
    bool validateMenuItemSavedSearches(QAction& item);
    void saveAction();
    // Asks for a name in a sheet; `nameProvider`, when set, answers instead (tests).
    void saveAsAction();
    void deleteSavedSearchAction();
    // Shows a saved search: its text (and location) in the field, searched when asked.
    void changeCurrentSavedSearch(const SavedSearchItem& item, bool performSearch) override;
    // The name Save As proposes now.
    std::string proposedSaveAsName() const;
    // Stores a new saved search under `name` from the window's current state.
    void saveCurrentSearchAs(const std::string& name);

    // ---- Query editor

    // Shows the field's query as a sheet of editable criteria; OK puts the
    // edited text into the field without searching.
    void presentQueryEditor();

    // The add-criteria menu's model over this window: the query field, the
    // sound-alike switch, the invisible-items setting and the tag list. Its
    // closures hold the window weakly and do nothing once it is gone.
    std::shared_ptr<SearchArgumentsViewModel> makeSearchArgumentsViewModel();
    // The window's one menu model, made on first use.
    const std::shared_ptr<SearchArgumentsViewModel>& searchArgumentsViewModel();
    // The colour labels, then the other known tags.
    static std::vector<SearchArgumentTag> searchArgumentTags();
    // Opens the text-search options for the query's content condition (a new
    // one when it has none); their OK puts it into the field, Remove takes it out.
    void editTextContentCriterion();

    // ---- Window-wide commands

    // Lets the user choose the folders to search (with the "Search all file
    // types" box), then empties the field and puts a new text-content
    // criterion in it. Starts no search; nothing changes when the chooser is cancelled.
    void searchInsideFolderForTextAction();
    // Opens the settings window on its Columns pane.
    void showColumnPrefsAction();
    // The keyboard goes to the query field, or to the results shown.
    void moveToSearchField();
    void moveToSearchResults();
    // The list or the grid when it (or a part of it) has the keyboard, else null.
    QWidget* resultsWithKeyboardFocus() const;
    // Selects every row of the list or every cell of the grid, whichever has the keyboard.
    void selectAllResults();

    // ---- Menus

    // Enables and retitles one item of the window's menus.
    bool validateMenuItem(QAction& item);
    // Runs the selection command of that name ("open", "moveToTrash", ...) on
    // the relevant items, as its menu item or key does.
    void runSelectionCommand(const std::string& command);
    // Closes the window when the user prefers that after opening items, unless
    // Shift is held.
    void closeSearchWindowAfterOpeningIfPreferred();
    // Puts the text (or the picture) of the file on the clipboard through the
    // text-extraction service, with an activity entry that can cancel it; returns
    // at once. The clipboard changes only when contents came; a failure is shown.
    void copyContents(const platform::URL& file, bool useOCR);
    // The number of copies of contents still running (tests).
    static int copyContentsRunning();

    // ---- MyEnvironmentProvider

    std::any valueForKeyPath(const std::string& keyPath) const override;
    std::string description() const override { return "QueryWindowContentController"; }

    // The number of flushes that handed nodes to the model (tests).
    int flushCount() const { return flushCount_; }

private:
    class ManagerReceiver;
    class ShownRowsCounter;

    void initializeChildViewControllers();
    void buildSelectionCommandsMenu();
    void flushResults();
    void stopFlushTimer();
    void cancelDiskRetry();
    void setViewFlags(bool examples, bool collection, bool outline);
    void showLargeIcons() { setViewFlags(false, true, false); }
    void showResultsTable() { setViewFlags(false, false, true); }
    void showExamples() { setViewFlags(true, false, false); }
    void moveToTrash(const std::vector<UINodePtr>& items);
    void showInFileManager(const std::vector<UINodePtr>& items);
    void getInfo(const std::vector<UINodePtr>& items);
    // Lists `folder`'s entries, or `items` as entries of `parent`, with the
    // words highlighted in their names.
    void showContentsOfDirectory(const platform::URL& folder, const std::vector<std::string>& displayWordsToHighlight,
                                 bool includeHiddenItems);
    void showItems(const std::vector<platform::URL>& items, const platform::URL& parent,
                   const std::vector<std::string>& displayWordsToHighlight);
    // Ends the search and shows `nodes` as the list of `folder`.
    void showListing(std::vector<UINodePtr> nodes, const platform::URL& folder);
    // A query holding a script command runs it on the relevant items instead
    // of searching.
    void runScriptQuery(const QueryContainer& query);

    QPointer<QueryWindowContentView> view_;
    bool showsExamples_ = true;
    bool showsResultsCollection_ = false;
    bool showsResultsOutline_ = false;
    double pathHeight_ = 28;

    std::shared_ptr<ProgressViewModel> progressViewModel_ = ProgressViewModel::make();
    std::shared_ptr<SidebarViewModel> sidebarViewModel_;
    std::shared_ptr<UINodeModel> nodeModel_;
    std::shared_ptr<InspectorViewModel> inspectorViewModel_ = InspectorViewModel::make();
    bool showsInspector_ = PreferenceValue::InspectorShouldShow();

    QPointer<QueryTextFieldsVC> queryTextFieldsVC_;
    QPointer<LocationPopupController> searchLocationVC_;
    QPointer<SearchArgumentsPopupVC> searchArgumentsPopupVC_;
    std::shared_ptr<SearchArgumentsViewModel> searchArgumentsViewModel_;
    std::unique_ptr<ResultsView> resultsCollectionVC_;
    std::unique_ptr<ResultsView> resultsOutlineViewVC_;
    QPointer<QMenu> selectionCommandsMenu_;
    std::shared_ptr<OpenWithMenuController> openWithMenuController_;
    std::shared_ptr<SharingMenuController> sharingMenuController_;
    std::shared_ptr<ScriptingMenuController> scriptingMenuController_;
    std::shared_ptr<QuicklookSupporter> previewSource_;  // the preview panel over the relevant items
    bool hasWindowSetupBeenDone_ = false;
    bool searchInsideSystemAndApps_ = Preferences::defaults().boolForKey(kSearchInsideSystemAndAppsKey);

    SavedSearchItem currentSearch_ = SavedSearchItem::makeNew();
    std::shared_ptr<SearchManager> currentSearchManager_;
    std::shared_ptr<ManagerReceiver> currentReceiver_;
    // Tells the status line how many rows the results show (the model holds it weakly).
    std::shared_ptr<ShownRowsCounter> shownRowsCounter_;
    bool currentSearchWasCancelled_ = false;
    std::shared_ptr<const QueryContainer> currentQuery_;
    std::shared_ptr<const NodeQuery> currentNodeQuery_;
    int stopCounter_ = 0;
    SearchResultsBucket finalResults_;
    std::unique_ptr<RepeatingMainTimer> finalResultsFlushTimer_;
    const std::string diskRetryKey_;
    LiveDirectory liveDirectory_;
    std::string lastLiveDirectoryText_;  // the text last listed
    bool droppedFolderListed_ = false;   // the live directory lists a dropped folder, not a typed path
    bool keepListPosition_ = false;      // a listing made again after its folder changed
    int flushCount_ = 0;
    // The last text put in the field from outside, and where it came from.
    std::optional<std::pair<std::string, QueryOrigin>> textFromOutside_;
};

}  // namespace corvix
