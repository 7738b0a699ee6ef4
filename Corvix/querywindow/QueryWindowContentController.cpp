/*
 * Runs one search window, from the text in its field to the rows in its result views. doSearch()
 * is the hub: it parses the text with the chosen location, then lists a folder, runs a script
 * command or starts a search with a receiver of its own. Results gather in a bucket, and
 * flushResults() hands them to the node model when the bucket is due, prompted by an arrival, a
 * repeating timer or the end of the search. The icon and outline views share that node model, so
 * changing the view style keeps the rows. Child views exist only after viewWillAppear(), and until
 * then doSearch() returns at once. Callbacks hold the controller weakly and do nothing once it is
 * gone.
 */
#include "Corvix/querywindow/ShortcutsIntegration.h"
#include "Corvix/querywindow/QueryWindowContentController.h"

#include "Corvix/commands/ContentSearchCommand.h"
#include "Corvix/commands/EmlxParse.h"
#include "Corvix/commands/ImageClassifier.h"
#include "Corvix/commands/MailSearchCommand.h"
#include "Corvix/commands/ScriptCommand.h"
#include "Corvix/core/GCDAdditions.h"
#include "Corvix/core/Logger.h"
#include "Corvix/core/FSUtilities.h"
#include "Corvix/core/PreferenceKeys.h"
#include "Corvix/core/Security.h"
#include "Corvix/queryediting/QueryEditor.h"
#include "Corvix/querywindow/LocationPopupController.h"
#include "Corvix/querywindow/MailAccessAdvice.h"
#include "Corvix/querywindow/PathVC.h"
#include "Corvix/querywindow/QueryEditor.h"
#include "Corvix/querywindow/QueryWindowContentView.h"
#include "Corvix/querywindow/SearchArgumentsMenu.h"
#include "Corvix/querywindow/ScriptingMenuController.h"
#include "Corvix/querywindow/SearchArgumentsPopup.h"
#include "Corvix/querywindow/ShellWindowOpeners.h"
#include "Corvix/querywindow/ShortcutNotice.h"
#include "Corvix/querywindow/TextContentView.h"
#include "Corvix/results/NodeQuery.h"
#include "Corvix/scripts/Scripter.h"
#include "Corvix/results/RepeatingMainTimer.h"
#include "Corvix/results/views/PreviewPanel.h"
#include "Corvix/search/SearchManager.h"
#include "Corvix/stores/History.h"
#include "Corvix/stores/LabelTagManager.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QInputDialog>
#include <QMenu>

#include <atomic>

namespace corvix {

namespace {

// Passes a missing view on as a missing bar, so callers have one pointer to test instead of two.
PathVC* pathBarOf(const QueryWindowContentView* view) { return view ? view->pathBar() : nullptr; }

}  // namespace


// The manager holds its delegate weakly. Each search gets a receiver of its
// own, held only by the window for as long as that search is the window's: a
// replaced search is then heard no more, not even its end, which would
// otherwise stop the flush check of the search that replaced it.
class QueryWindowContentController::ManagerReceiver final : public SearchManagerDelegate {
public:
    // The owner is held weakly because the controller itself holds the receiver; a strong pointer
    // back would keep both alive for good.
    explicit ManagerReceiver(std::weak_ptr<QueryWindowContentController> owner) : owner_(std::move(owner)) {}
    // Each forward locks the controller first: a report that comes after the window is gone is
    // dropped, and one that gets through keeps the controller alive until the call returns.
    void searchManagerIsBeginingSearches(const QueryContainer& query) override {
        if (auto owner = owner_.lock()) owner->searchManagerIsBeginingSearches(query);
    }
    // The batch is moved on through to the bucket, so a large delivery is not copied at this step.
    void searchManagerFoundItems(std::vector<SearchResult> items, const QueryContainer& query) override {
        if (auto owner = owner_.lock()) owner->searchManagerFoundItems(std::move(items), query);
    }
    void searchManagerHasFinishedAllSearches(const QueryContainer& query) override {
        if (auto owner = owner_.lock()) owner->searchManagerHasFinishedAllSearches(query);
    }
    void searchManagerProgress(const SearchManagerProgress& progress) override {
        if (auto owner = owner_.lock()) owner->searchManagerProgress(progress);
    }
    void searchingInsideFile(const std::string& name, bool inProgress, float percentageProgress) override {
        if (auto owner = owner_.lock()) owner->searchingInsideFile(name, inProgress, percentageProgress);
    }
    void searchInvalidQuery() override {
        if (auto owner = owner_.lock()) owner->searchInvalidQuery();
    }

private:
    std::weak_ptr<QueryWindowContentController> owner_;
};

// Keeps the progress line's number of shown rows in step with the model. It holds both models
// weakly, so being registered as a delegate cannot prolong the life of either.
class QueryWindowContentController::ShownRowsCounter final : public UINodeModelDelegate {
public:
    ShownRowsCounter(std::weak_ptr<UINodeModel> model, std::weak_ptr<ProgressViewModel> progress)
        : model_(std::move(model)), progress_(std::move(progress)) {}
    // The count is read afresh from the model each time rather than added up here, so it cannot
    // drift when several changes are reported as one.
    void displayChanged() override {
        auto model = model_.lock();
        auto progress = progress_.lock();
        if (model && progress) progress->setShownResultCount(std::int64_t(model->displayCount()));
    }
    // Left empty because the count is taken in displayChanged() alone.
    void reloadNode(const UINodePtr&) override {}

private:
    std::weak_ptr<UINodeModel> model_;
    std::weak_ptr<ProgressViewModel> progress_;
};

namespace {
// Gives each controller a retry key of its own: the first gets a name ending in ".1", the next
// ".2". With one shared key, a search in one window would cancel the retry another window is
// waiting for.
std::string nextDiskRetryKey() {
    static std::atomic<int> counter{0};
    return "QueryWindowContentController.diskRetry." + std::to_string(++counter);
}

// The scripts and Shortcuts are listed again whenever the program becomes
// active, and a script that cannot run says why.
void installScriptListRefresh() {
    static bool installed = false;
    // make() comes through here for every window, but the connection must be made once, or each
    // activation would reload the scripts several times over. Without an application object the
    // flag stays false, so a later window tries again.
    if (installed || !qApp) return;
    installed = true;
    ScriptingMenuController::installScriptPresenters();
    // Naming qApp as the context object ends the connection together with the application object.
    QObject::connect(qApp, &QGuiApplication::applicationStateChanged, qApp, [](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive) return;
        Scripter::shared().reloadInBackground(nullptr);
        // The Shortcuts follow, once loaded, at most every 15 seconds.
        ShortcutsIntegration::shared().applicationDidBecomeActive();
    });
    installShortcutsAlerts();
}
}  // namespace

// The links back to the controller are made here because they need a finished shared_ptr: inside
// the constructor weak_from_this() is still empty. For the same reason a controller has to be
// owned by a shared_ptr, which going through make() ensures.
std::shared_ptr<QueryWindowContentController> QueryWindowContentController::make() {
    installMailAccessAdvice();
    installScriptListRefresh();
    auto controller = std::make_shared<QueryWindowContentController>(Passkey{});
    controller->liveDirectory_.directoryWatcher().delegate = controller;
    controller->shownRowsCounter_ = std::make_shared<ShownRowsCounter>(controller->nodeModel_, controller->progressViewModel_);
    controller->nodeModel_->addDelegate(controller->shownRowsCounter_);
    return controller;
}

QueryWindowContentController::QueryWindowContentController(Passkey)
    : sidebarViewModel_(SidebarViewModel::make()), nodeModel_(UINodeModel::make()), diskRetryKey_(nextDiskRetryKey()) {}

// Weak references to the controller no longer lock at this point, so whatever the search reports
// while it is being stopped reaches nobody. The retry is cancelled here as well, for a controller
// that goes without dispose() having run.
QueryWindowContentController::~QueryWindowContentController() {
    LogFunc("");
    cancelDiskRetry();
    if (currentSearchManager_) currentSearchManager_->stop();
}

// ---- View and lifecycle

QueryWindowContentView* QueryWindowContentController::loadView() {
    // Later calls return the view made by the first one, so it does no harm to call this again
    // before viewWillAppear().
    if (!view_) view_ = new QueryWindowContentView(weak_from_this());
    return view_;
}

// Null until loadView() has made the view. While the view has no parent, Qt returns the view
// itself as its window.
QWidget* QueryWindowContentController::window() const { return view_ ? view_->window() : nullptr; }

// Runs once per controller and needs loadView() to have been called, since it uses view_ without a
// test. The order matters: the child views and the selection menu must exist before the layout is
// built and before both result views are given the menu. The closing selectionDidChange() brings
// the path bar, size line and inspector to the state for no selection.
void QueryWindowContentController::viewWillAppear() {
    if (hasWindowSetupBeenDone_) return;
    hasWindowSetupBeenDone_ = true;
    initializeChildViewControllers();
    buildSelectionCommandsMenu();
    view_->buildLayout(*this);
    resultsCollectionVC_->setMenu(selectionCommandsMenu_);
    resultsOutlineViewVC_->setMenu(selectionCommandsMenu_);
    nodeModel_->setSelectionDelegate(shared_from_this());
    std::weak_ptr<QueryWindowContentController> weak = weak_from_this();
    searchLocationVC_->setPerformSearch([weak] {
        if (auto self = weak.lock()) self->doSearch();
    });
    // This only ever turns the flag on; doSearch() reads it later, when it makes the search
    // manager.
    searchLocationVC_->setSearchInsideSystemAndApps([weak] {
        if (auto self = weak.lock()) self->searchInsideSystemAndApps_ = true;
    });
    queryTextFieldsVC_->parentViewWillAppear();
    searchArgumentsPopupVC_->setModel(searchArgumentsViewModel());
    sidebarViewModel_->delegate = weak_from_this();
    nodeModel_->createCheckNodesTimer();
    showExamples();
    if (PathVC* bar = pathBarOf(view_.data())) bar->update(nullptr, false);
    selectionDidChange();
}

// Makes the field, the location popup, the arguments popup and both result views. The callbacks
// are given by position, so their order must match the fields of ResultsViewCallbacks: selection
// changed, double click, focus the field, whether the icon view is showing, step into a folder,
// show its parent, pass a key on to the field.
void QueryWindowContentController::initializeChildViewControllers() {
    std::weak_ptr<QueryWindowContentController> weak = weak_from_this();
    auto* field = new QueryTextFieldsVC;
    field->delegate = weak;
    queryTextFieldsVC_ = field;
    searchLocationVC_ = new LocationPopupController;
    searchArgumentsPopupVC_ = new SearchArgumentsPopupVC;
    ResultsViewCallbacks callbacks{[weak] {
                                       if (auto self = weak.lock()) self->selectionDidChange();
                                   },
                                   [weak] {
                                       if (auto self = weak.lock()) self->resultsDoubleClick();
                                   },
                                   [weak] {
                                       auto self = weak.lock();
                                       if (self && self->queryTextFieldsVC_) self->queryTextFieldsVC_->makeFirstResponder();
                                   },
                                   [weak] {
                                       // Answers false once the controller is gone, the same as
                                       // when the icon view is not showing.
                                       auto self = weak.lock();
                                       return self && self->showsResultsCollection_;
                                   },
                                   [weak](const platform::URL& folder) {
                                       if (auto self = weak.lock()) self->liveDirectoryDescend(folder);
                                   },
                                   [weak](const platform::URL& folder) {
                                       if (auto self = weak.lock()) self->liveDirectoryShowParent(folder);
                                   },
                                   [weak](const QKeyEvent& event) {
                                       if (auto self = weak.lock()) self->sendOptionLeftToSearchField(event);
                                   }};
    // Both views get the same model and the same callbacks, so a switch between them needs no
    // reload of the results and selection handling is the same in each.
    resultsCollectionVC_ = makeResultsCollectionView(nodeModel_, callbacks);
    resultsOutlineViewVC_ = makeResultsOutlineView(nodeModel_, callbacks);
}

// Shuts the window's work down while the controller may still be referenced elsewhere. The timer
// and the retry go first, so neither can start anything new while the search, the folder watcher
// and the model are being stopped. The last step takes back what searchManagerIsBeginingSearches()
// registered for the window.
void QueryWindowContentController::dispose() {
    LogFunc("");
    stopFlushTimer();
    // A retry would otherwise start a search for a window that is gone.
    cancelDiskRetry();
    if (currentSearchManager_) currentSearchManager_->userCancel();
    liveDirectory_.stopWatching();
    nodeModel_->stop();
    if (resultsCollectionVC_) resultsCollectionVC_->dispose();
    if (const auto* shownIn = window()) MyEnvironment::clear(shownIn);
}

// Does nothing for an empty list, or before the location popup has been made.
void QueryWindowContentController::changeSearchInsideLocation(const std::vector<platform::URL>& folders) {
    if (folders.empty() || !searchLocationVC_) return;
    for (const auto& folder : folders) {
        // One hidden folder is enough to widen the search: for a visible, a hidden and another
        // visible folder the loop sets the flag at the second and never looks at the third. All
        // three are still passed to the popup.
        if (FSUtilities::shared().isHidden(folder.path())) {
            searchInsideSystemAndApps_ = true;
            break;
        }
    }
    searchLocationVC_->setCustomLocations(folders);
}

// Destroying the timer is what ends it. With no timer running this does nothing, so callers need
// not check first.
void QueryWindowContentController::stopFlushTimer() { finalResultsFlushTimer_.reset(); }

// The waiting retry is found by its key, so no handle has to be kept; if none is waiting, nothing
// happens.
void QueryWindowContentController::cancelDiskRetry() {
    if (auto pending = GCDAdditions::operationForKey(diskRetryKey_)) pending->cancel();
}

void QueryWindowContentController::setViewFlags(bool examples, bool collection, bool outline) {
    // Listeners are told of real changes only. All three flags are set before the signal goes out,
    // so a listener never sees a mix of old and new values.
    if (showsExamples_ == examples && showsResultsCollection_ == collection && showsResultsOutline_ == outline) return;
    showsExamples_ = examples;
    showsResultsCollection_ = collection;
    showsResultsOutline_ = outline;
    viewFlagsChanged.send();
}

// ---- The search run

namespace {


// The header a mail result's row shows; the subject falls back to a placeholder.
std::optional<MailHeader> readMailHeader(const platform::URL& file) {
    // A file that does not read as a message gives no header at all rather than an empty one.
    const auto message = emlxParse::read(file, true);
    if (!message) return std::nullopt;
    MailHeader header{message->header().displayName(), message->header().from, message->header().to, {}};
    for (const auto& field : message->header().addFields) header.addFields.emplace(field.name, field.body);
    return header;
}

// "Find “<the query's text>”"; an empty text leaves the title as it is.
void showQueryInTitle(QWidget* window, const QueryContainer& query) {
    // Called from doSearch() for queries that may never run and again when a search begins. With
    // the text budget the title becomes Find “budget”.
    if (window && !query.string().empty()) {
        window->setWindowTitle(QString::fromStdString("Find “" + query.string() + "”"));
    }
}

}  // namespace

// Goes through a series of stages, each of which can end the run: no location yet, a folder path,
// a script command, an unknown Shortcut name, nothing understood, an unreadable folder, an
// unavailable command. The previous search is stopped once a location is known, and thus before
// all of the later exits. The old rows are cleared only after the script and Shortcut exits.
void QueryWindowContentController::doSearch() {
    LogFunc("");
    if (!hasWindowSetupBeenDone_) return;  // no field to read yet
    // One retry per window: a newer search replaces a retry still waiting.
    cancelDiskRetry();
    const auto location = searchLocationVC_->locationFromPopupIndex();
    if (!location) {
        progressViewModel_->showText(kWaitingForDiskText);
        // The retry calls doSearch() again, which schedules the next one while the location is
        // still missing, so the wait goes on until the location turns up or the retry is
        // cancelled. It holds the window weakly, so waiting does not keep a closed window alive.
        GCDAdditions::cancelPreviousThenPerform(diskRetryKey_, kDiskRetryDelay, [weak = weak_from_this()] {
            if (auto self = weak.lock()) self->doSearch();
        });
        return;
    }

    stopFlushTimer();
    // A fresh bucket: the last search's buffer goes, and the new search's first
    // results are shown as soon as they come.
    finalResults_ = SearchResultsBucket();
    if (currentSearchManager_) currentSearchManager_->stop();
    currentSearchManager_.reset();
    // The receiver has no other owner, so releasing it cuts the old search off: reports still on
    // their way find no delegate.
    currentReceiver_.reset();
    // The flag belongs to a single run. Left over from the last one, it would make this search end
    // as stopped although it completed.
    currentSearchWasCancelled_ = false;

    const std::string text = queryTextFieldsVC_->stringValue();
    QueryContainer::Settings settings;
    // The origin sticks to the exact text that was put in. As soon as the user changes one
    // character the comparison fails, and the query keeps the default origin of its settings.
    if (textFromOutside_ && textFromOutside_->first == text) settings.origin = textFromOutside_->second;
    currentQuery_ =
        std::make_shared<const QueryContainer>(text, *location, searchArgumentsPopupVC_->soundexOn(), settings);
    // The user's own query may name a Shortcut that is not listed yet (the
    // first such query, or one added since): list them again, and read the
    // query again when the list changed.
    const bool engaged =
        currentQuery_->mentionsShortcutKeyword() && ShortcutsIntegration::shared().engageShortcuts(settings.origin);
    // The tests run from left to right, so reloadShortcuts() is reached only for the user's own
    // query that names a Shortcut, found no script command and got false from engageShortcuts().
    // The query object is const, so a changed list takes effect only by parsing the text again.
    if (settings.origin == QueryOrigin::user && currentQuery_->mentionsShortcutKeyword() &&
        !currentQuery_->findCommand<ScriptCommand>() && (engaged || ShortcutsEventsHelper::shared().reloadShortcuts())) {
        currentQuery_ =
            std::make_shared<const QueryContainer>(text, *location, searchArgumentsPopupVC_->soundexOn(), settings);
    }
    if (currentQuery_->isLiveDirectoryPrompt()) {
        // The field lists such a text as it is typed; a text put in without an
        // edit (a step into a folder from the list, a saved text) is listed here.
        if (text != lastLiveDirectoryText_) processLiveDirectoryUpdate(text);
        return;
    }
    // This query is not a folder path, so the watcher of the last listing stops. Forgetting its
    // text also means that the same path, entered again later, is listed anew instead of being
    // taken as already shown.
    liveDirectory_.stopWatching();
    droppedFolderListed_ = false;
    lastLiveDirectoryText_.clear();

    currentSearch_.queryString = text;
    currentSearch_.searchHiddenLocations = searchInsideSystemAndApps_;
    currentSearch_.location = searchLocationVC_->selectedLocationName();
    currentSearch_.dirty = true;

    // A further search replaces an entry that is still waiting, so a query refined in quick steps
    // does not leave one entry per step. The field is read when the delay is over, so the history
    // gets the text showing then, not the one this call searched for.
    GCDAdditions::cancelPreviousThenPerform(kHistoryKey, kHistoryDelay, [weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self || !self->queryTextFieldsVC_) return;
        HistoryController::shared().addQuery(self->queryTextFieldsVC_->stringValue());
    });

    // This has to come before the rows are cleared: the script works on the selected results, and
    // clearing first would leave it no files.
    if (currentQuery_->findCommand<ScriptCommand>()) {
        runScriptQuery(*currentQuery_);
        return;
    }
    if (currentQuery_->shortcutKeywordName) {
        notifyShortcutNotFound(*currentQuery_->shortcutKeywordName, window());
        return;
    }

    if (currentQuery_->findCommand<ContentSearchCommand>()) {
        resultsOutlineViewVC_->prepareForContentSearch();
    } else {
        // This list only: the shared setting would hide the rank of another
        // window's content search.
        resultsOutlineViewVC_->endContentSearch();
    }

    // From here on the window belongs to the new query, whether or not it ends up running. The
    // exits above left the previous rows in place.
    nodeModel_->clear();
    resultsCollectionVC_->clear();
    if (PathVC* bar = pathBarOf(view_.data())) bar->clear();

    progressViewModel_->clear();
    // The window no longer shows the last search: its title names this query
    // also when it does not run.
    showQueryInTitle(window(), *currentQuery_);

    // The automatic style starts over with icons, and showAutomatically() changes to the list once
    // the results no longer fit. With a fixed style and the examples still up, nothing changes
    // here; prepareResultsView() replaces them when the first results come.
    if (Preferences::resultsViewStyle() == Preferences::ResultsViewStyle::automatic || !showsExamples_) showLargeIcons();

    // The words no command took, which the field marks.
    std::vector<std::string> notUnderstood;
    for (const auto& word : currentQuery_->invalidCommandAreaWords) notUnderstood.push_back(word.textOriginalCase);
    if (currentQuery_->isEmpty()) {
        // Nothing to search for, only words no command took: say so rather
        // than leave an empty window.
        progressViewModel_->queryNotUnderstood(notUnderstood);
        return;
    }
    // The search runs on what was understood; the line tells the rest.
    progressViewModel_->queryPartlyNotUnderstood(notUnderstood);
    if (const auto& searched = currentQuery_->whereLocation()) {
        // A folder chosen once may have become unreadable since: an empty list would read as "nothing found".
        if (auto refusal = Security::shared().chosenLocationRefusal(searched->locationURLs(), "search")) {
            progressViewModel_->searchInvalidQuery(std::move(*refusal));
            return;
        }
    }
    if (const auto reasons = currentQuery_->unavailableCommandReasons(); !reasons.empty()) {
        std::string said;
        // Joins the reasons with single spaces and none in front: "A." and "B." become "A. B.".
        for (const auto& reason : reasons) said += (said.empty() ? "" : " ") + reason;
        progressViewModel_->searchInvalidQuery(std::move(said));
        return;
    }

    // The mail header reader is set before the node query is stored, because rows are later made
    // from it off the main thread and it should not change by then.
    auto nodeQuery = NodeQuery::make(currentQuery_);
    if (currentQuery_->findCommand<MailSearchCommand>()) nodeQuery->mailHeaderReader = readMailHeader;
    currentNodeQuery_ = std::move(nodeQuery);
    // Stored in the member before the manager is made. The manager keeps only a weak reference, so
    // a receiver that nothing else held would be gone at once.
    currentReceiver_ = std::make_shared<ManagerReceiver>(weak_from_this());
    currentSearchManager_ = SearchManager::make(*currentQuery_, searchInsideSystemAndApps_,
                                                currentReceiver_);
    // The window buffers what it is given for half a second anyway.
    currentSearchManager_->setDeliversLargeBatches(true);
    // Started last, so that its reports find the query, node query, receiver and manager of this
    // run in place however soon they come.
    currentSearchManager_->search();
}

// Ends the search for the field, for instance on an edit. Results still in the bucket are not
// shown afterwards: flushResults() drops them once the manager says it should stop.
void QueryWindowContentController::stopSearch() {
    stopFlushTimer();
    cancelOperation();
}

void QueryWindowContentController::queryTextDidChange(const std::string& text) {
    // A listing answers only the path it was made for: once the text is no
    // folder path the listing goes at once, not at the next search.
    if (lastLiveDirectoryText_.empty() || QueryContainer::isLiveDirectoryPrompt(text)) return;
    // Takes down the listing and everything that described it. If the field was emptied, say after
    // listing /tmp, the examples come back; any other text leaves the window blank until its
    // search starts.
    liveDirectory_.stopWatching();
    lastLiveDirectoryText_.clear();
    nodeModel_->clear();
    if (resultsCollectionVC_) resultsCollectionVC_->clear();
    if (PathVC* bar = pathBarOf(view_.data())) bar->clear();
    progressViewModel_->clear();
    if (text.empty()) showExamples();
}

// Every call cancels; the counter only decides about focus. The first key press counts 1, the
// second reaches 2, moves the focus to the query field and resets the counter to 0, so a third
// starts a new pair. Cancelling by the button does not touch the counter.
void QueryWindowContentController::cancel(bool fromKeyboard) {
    if (fromKeyboard) {
        stopCounter_ += 1;
        if (stopCounter_ == 2) {
            if (queryTextFieldsVC_) queryTextFieldsVC_->makeFirstResponder();
            stopCounter_ = 0;
        }
    }
    cancelOperation();
}

void QueryWindowContentController::cancelOperation() {
    if (currentSearchManager_ && !currentSearchManager_->shouldStop()) {
        // Set before userCancel(), because searchManagerHasFinishedAllSearches() reads it to tell
        // a stopped search from a completed one.
        currentSearchWasCancelled_ = true;
        currentSearchManager_->userCancel();
    }
    // The model's content operations only ever post to the main queue, never
    // wait for it, so waiting for them here cannot deadlock.
    nodeModel_->stop();
}

// Must be called only with a query that holds a script command, as the pointer is used untested.
// Where the query came from decides what happens: a paired device's is refused, one from outside
// needs a yes, and the user's own runs directly.
void QueryWindowContentController::runScriptQuery(const QueryContainer& query) {
    const auto script = query.findCommand<ScriptCommand>();
    if (query.origin() == QueryOrigin::peer) {
        LogFunc("a paired device's query may not run " + script->type().title());
        return;
    }
    // The files are collected before the question is asked, so the number in it is the number
    // passed on: with 3 rows selected, it asks about 3 files and runs on those same 3.
    std::vector<platform::URL> files;
    for (const auto& node : relevantItems()) files.push_back(node->fileURL());
    if (query.origin() == QueryOrigin::outside) {
        // If confirmOutsideScriptRun is set it answers in place of the dialog.
        const bool allowed = confirmOutsideScriptRun ? confirmOutsideScriptRun(script->type().title(), files.size())
                                                     : askToRunOutsideScript(script->type().title(), files.size(), window());
        if (!allowed) return;
    }
    // The name of a Shortcut that was not found may be reported after the window has closed; the
    // notice then gets no parent window.
    script->run(files, [weak = weak_from_this()](const std::string& name) {
        auto self = weak.lock();
        notifyShortcutNotFound(name, self ? self->window() : nullptr);
    });
}

void QueryWindowContentController::changeCurrentSearchTextAndSearch(const std::string& query,
                                                                    const std::string& locationName,
                                                                    bool performSearch) {
    // Treats the text as the user's own, which lets a script command in it run without a question.
    // Text that came from elsewhere has to go through the overload that takes an origin.
    changeCurrentSearchTextAndSearch(query, locationName, performSearch, QueryOrigin::user);
}

void QueryWindowContentController::changeCurrentSearchTextAndSearch(const std::string& query,
                                                                    const std::string& locationName,
                                                                    bool performSearch, QueryOrigin origin) {
    // The origin is recorded before the text goes into the field, because setting the text may
    // start doSearch(), which looks it up. Text from the user wipes an older record.
    if (origin == QueryOrigin::user) textFromOutside_.reset();
    else textFromOutside_.emplace(query, origin);
    // A window that has never been shown has no field or location popup yet, so both are made now.
    if (!hasWindowSetupBeenDone_) {
        loadView();
        viewWillAppear();
    }
    // The location goes first, so a search started by setting the text already runs in the right
    // place. An empty name keeps the current location.
    if (!locationName.empty()) searchLocationVC_->setLocation(locationName);
    queryTextFieldsVC_->setStringValue(query, performSearch);
}

void QueryWindowContentController::prepareResultsView(std::int64_t totalNumberOfResultsReturnedSoFar) {
    // These are the numbers the three view actions store: 0 for icons, 1 for the list, 2 for
    // automatic. Any other stored value leaves the view as it is.
    switch (Preferences::defaults().integerForKey(kResultsViewStyleKey)) {
        case 0: showLargeIcons(); break;
        case 1: showResultsTable(); break;
        case 2: showAutomatically(totalNumberOfResultsReturnedSoFar); break;
        default: break;
    }
}

// Icons are used as long as all results fit without scrolling. With room for 40 cells, 40 results
// stay as icons and the 41st brings the list. The view flags are tested because this runs at every
// flush and should not set up again a view that is already showing.
void QueryWindowContentController::showAutomatically(std::int64_t totalNumberOfResultsReturnedSoFar) {
    const int cells = resultsCollectionVC_ ? resultsCollectionVC_->maxVisibleItems() : 0;
    if (totalNumberOfResultsReturnedSoFar > cells) {
        if (!showsResultsOutline_) showResultsTable();
    } else if (!showsResultsCollection_) {
        showLargeIcons();
    }
}

void QueryWindowContentController::searchManagerIsBeginingSearches(const QueryContainer& query) {
    LogFunc("");
    if (auto* shownIn = window()) {
        // Makes this controller the window's source for the two names; valueForKeyPath() answers
        // them with the values current at the time of asking.
        MyEnvironment::set(shownIn, "progressViewModel", weak_from_this());
        MyEnvironment::set(shownIn, "currentQuery", weak_from_this());
        showQueryInTitle(shownIn, query);
    }
    queryTextFieldsVC_->searchStarted();
    progressViewModel_->searchesWillBeginNotification();
    // Arriving results also test the bucket, but that alone would leave the last few of a slow
    // search waiting until the next one came. The timer shows them when their time is up.
    finalResultsFlushTimer_ = std::make_unique<RepeatingMainTimer>(kFlushInterval, [weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self) {
            LogFunc("flush check of a window that is gone");
            return;
        }
        if (self->finalResults_.isTimeToEmpty()) self->flushResults();
    });
}

void QueryWindowContentController::searchManagerFoundItems(std::vector<SearchResult> items, const QueryContainer&) {
    finalResults_.add(std::move(items));
    if (finalResults_.isTimeToEmpty()) flushResults();
}

// Moves what the bucket holds into the model. The count is taken first because emptyGroups()
// leaves the bucket empty.
void QueryWindowContentController::flushResults() {
    if (!currentQuery_) return;
    const std::size_t count = finalResults_.count();
    auto results = finalResults_.emptyGroups();
    if (count == 0) return;
    LogFunc("New item count: " + std::to_string(count));
    // Checked after the bucket was emptied, so the results of a stopped search are thrown away and
    // do not turn up at a later flush.
    if (!currentSearchManager_ || currentSearchManager_->shouldStop()) return;
    const auto progress = currentSearchManager_->currentProgress();
    // Uses the running total, not the size of this batch: with room for 40 cells, two batches of
    // 30 bring the list at the second, when the total is 60.
    prepareResultsView(progress.numberOfResultsReturned);
    // The rows are made off the main thread: a million of them take seconds.
    nodeModel_->addMoreResults(std::move(results), currentNodeQuery_);
    flushCount_ += 1;
    progressViewModel_->searchManagerProgress(progress);
}

// The timer goes first, then one last flush runs without asking whether it is time, so a small
// remainder is not left in the bucket. Both views recheck their rows only after those last results
// were handed to the model.
void QueryWindowContentController::searchManagerHasFinishedAllSearches(const QueryContainer& query) {
    stopFlushTimer();
    LogFunc("");
    flushResults();
    queryTextFieldsVC_->searchStopped();
    resultsOutlineViewVC_->recheckVisibleItemsAfterSearch();
    resultsCollectionVC_->recheckVisibleItemsAfterSearch();
    // The closing message is given only if the finished query still equals the window's current
    // one.
    if (currentQuery_ && *currentQuery_ == query) {
        // A search the user stopped says so rather than claiming it completed.
        if (currentSearchWasCancelled_) {
            progressViewModel_->searchesStoppedNotification();
        } else {
            // The final counts, which the throttled reports may have missed: the
            // files that could not be read are told at the end.
            if (currentSearchManager_) progressViewModel_->searchManagerProgress(currentSearchManager_->currentProgress());
            progressViewModel_->searchesSearchesHaveCompletedNotification();
        }
    }
}

void QueryWindowContentController::searchManagerProgress(const SearchManagerProgress& progress) {
    progressViewModel_->searchManagerProgress(progress);
}

void QueryWindowContentController::searchingInsideFile(const std::string& name, bool inProgress,
                                                       float percentageProgress) {
    LogFunc(name);
    progressViewModel_->searchingInsideFile(name, inProgress, percentageProgress);
}

void QueryWindowContentController::searchInvalidQuery() { progressViewModel_->searchInvalidQuery(); }

// ---- Selection

std::vector<UINodePtr> QueryWindowContentController::relevantItems() const {
    // Only the view that is showing is asked. While the examples are up the answer is empty, so a
    // script command started then gets no files.
    if (showsResultsCollection_ && resultsCollectionVC_) return resultsCollectionVC_->selectedNodes();
    // A context click on a row that is not selected acts on that row alone.
    if (showsResultsOutline_ && resultsOutlineViewVC_) return resultsOutlineViewVC_->relevantItems();
    return {};
}

void QueryWindowContentController::refreshSelection() { selectionDidChange(); }

// The model's answer to the updateSelectionSize() request made in selectionDidChange(); it arrives
// here because the controller is the model's selection delegate.
void QueryWindowContentController::selectionSizeCalculated(int itemCount, std::uint64_t totalBytes) {
    progressViewModel_->updateSelectionSize(itemCount, totalBytes);
}

void QueryWindowContentController::tabKeyPressedFromSearchFieldWithNoCompletion() {
    // The outline view takes the focus only when it has a row to select. While the examples show,
    // nothing happens and the focus stays in the field.
    if (showsResultsCollection_ && resultsCollectionVC_) resultsCollectionVC_->makeFirstResponseAndSelectItem();
    else if (showsResultsOutline_ && resultsOutlineViewVC_ && nodeModel_->displayCount() > 0)
        resultsOutlineViewVC_->makeFirstResponseAndSelectItem();
}

void QueryWindowContentController::setPathHeight(double height) {
    if (pathHeight_ == height) return;
    pathHeight_ = height;
    // The fraction is cut off, not rounded: a height of 22.8 makes the bar 22 pixels high.
    if (PathVC* bar = pathBarOf(view_.data())) bar->setFixedHeight(int(height));
}

// Brings everything that depends on the selection up to date from one list of nodes, so the parts
// cannot disagree. With several rows selected, the path bar and the text preview follow the first
// one, while the size line and the inspector get them all.
void QueryWindowContentController::selectionDidChange() {
    const auto items = relevantItems();
    if (PathVC* bar = pathBarOf(view_.data())) {
        if (items.empty()) bar->clear();
        else bar->update(items.front(), false);
    }
    // No selection is reported as zero directly. Otherwise the model is asked, and its result
    // comes back through selectionSizeCalculated().
    if (items.empty()) progressViewModel_->updateSelectionSize(0, 0);
    else nodeModel_->updateSelectionSize(items);
    if (previewSource_) previewSource_->quicklookReloadIfVisible();
    inspectorViewModel_->update(items, showsInspector_);
    followSelectionInTextPreview(items);
}

void QueryWindowContentController::setShowsInspector(bool shows) {
    if (showsInspector_ == shows) return;
    showsInspector_ = shows;
    Preferences::defaults().set("inspectorShouldShow", shows);
    // The inspector gets its contents before the change is announced, so whoever shows it on that
    // signal finds it filled.
    inspectorViewModel_->update(relevantItems(), shows);
    inspectorVisibilityChanged.send();
}

void QueryWindowContentController::followSelectionInTextPreview(const std::vector<UINodePtr>& items) {
    // The inspector shows the file's text itself while it is open.
    const auto& follow = ShellWindowOpeners::shared().followSelectionInTextPreview;
    if (!follow || items.empty() || showsInspector_) return;
    std::vector<std::string> words;
    // After a content search its words go along with the file; for any other query the list of
    // words is empty.
    if (currentNodeQuery_ && currentNodeQuery_->contentSearch) words = currentNodeQuery_->contentSearch->words;
    follow(items.front()->fileURL(), words);
}

void QueryWindowContentController::showContentsOfDirectory(const platform::URL& folder) {
    // The listing answers no query: the field shows none, and the words typed
    // next search inside this folder.
    if (hasWindowSetupBeenDone_ && queryTextFieldsVC_) {
        // False keeps the emptied field from starting a search, which would compete with the
        // listing made below. Before the window is set up there is no field or popup, and only the
        // listing is made.
        queryTextFieldsVC_->setStringValue("", false);
        changeSearchInsideLocation({folder});
    }
    showContentsOfDirectory(folder, {}, false);
}

// ---- View style actions

void QueryWindowContentController::viewAsIconsAction() {
    // The choice is saved as well as shown, because prepareResultsView() reads the saved number at
    // each flush and would otherwise switch back.
    Preferences::defaults().set(kResultsViewStyleKey, 0);
    showLargeIcons();
}

void QueryWindowContentController::viewAsListAction() {
    Preferences::defaults().set(kResultsViewStyleKey, 1);
    showResultsTable();
}

void QueryWindowContentController::viewAsAutomaticAction() {
    Preferences::defaults().set(kResultsViewStyleKey, 2);
    // Decides by the rows now in the model, as there may be no running search whose total could be
    // used.
    showAutomatically(std::int64_t(nodeModel_->displayCount()));
}

// ---- Query editor

void QueryWindowContentController::presentQueryEditor() {
    if (!queryTextFieldsVC_) return;
    // open() returns at once, so the edited text comes back through the callback. By then the
    // window may be gone, which the weak reference covers. The text is put in without asking for a
    // search.
    auto* sheet = new QueryEditorSheet(queryTextFieldsVC_->stringValue(),
                                       [weak = weak_from_this()](const std::string& text) {
                                           auto self = weak.lock();
                                           if (self && self->queryTextFieldsVC_) self->queryTextFieldsVC_->setStringValue(text, false);
                                       },
                                       window());
    // Nothing here keeps a pointer to the sheet, so it has to delete itself when it closes.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
}

std::vector<SearchArgumentTag> QueryWindowContentController::searchArgumentTags() {
    // The namespace has to be written out: inside the class the member of the same name hides the
    // free function.
    return corvix::searchArgumentTags(LabelTagManager::shared().tagsForDisplay());
}

const std::shared_ptr<SearchArgumentsViewModel>& QueryWindowContentController::searchArgumentsViewModel() {
    // Made on first use and then kept, so the popup and later callers work with the same model.
    if (!searchArgumentsViewModel_) searchArgumentsViewModel_ = makeSearchArgumentsViewModel();
    return searchArgumentsViewModel_;
}

// The model gets functions instead of the controller, and those that need the window hold it
// weakly. Once it is gone, reading the query gives an empty text, reading soundex gives false, and
// setting either does nothing.
std::shared_ptr<SearchArgumentsViewModel> QueryWindowContentController::makeSearchArgumentsViewModel() {
    const std::weak_ptr<QueryWindowContentController> weak = weak_from_this();
    SearchArgumentsViewModel::Environment env;
    env.context = SearchArgumentsContext::searchWindow;
    env.isAppStore = kIsAppStore;
    env.imageRecognitionAvailable = imageRecognitionAvailable();
    env.currentQuery = [weak] {
        const auto self = weak.lock();
        return self && self->queryTextFieldsVC_ ? self->queryTextFieldsVC_->stringValue() : std::string();
    };
    env.setQuery = [weak](const std::string& query, const std::string& autoSelect) {
        const auto self = weak.lock();
        if (self && self->queryTextFieldsVC_) putQueryText(*self->queryTextFieldsVC_, query, autoSelect);
    };
    env.isSoundexOn = [weak] {
        const auto self = weak.lock();
        return self && self->searchArgumentsPopupVC_ && self->searchArgumentsPopupVC_->soundexOn();
    };
    env.setSoundexOn = [weak](bool on) {
        const auto self = weak.lock();
        if (self && self->searchArgumentsPopupVC_) self->searchArgumentsPopupVC_->setSoundexOn(on);
    };
    // This pair reads and writes the stored preference and so needs no window, unlike soundex
    // above, which lives in this window's popup.
    env.isShowInvisibleItemsOn = [] { return Preferences::defaults().boolForKey(kSearchInsideSystemAndAppsKey); };
    env.setShowInvisibleItems = [](bool on) { Preferences::defaults().set(kSearchInsideSystemAndAppsKey, on); };
    env.tags = [] { return searchArgumentTags(); };
    env.openConfig = [weak](ConfigAction action) {
        switch (action) {
            case ConfigAction::textContent:
                if (const auto self = weak.lock()) self->editTextContentCriterion();
                break;
            case ConfigAction::imageRecognition:
                // An opener that nobody has registered is empty, and the action then does nothing.
                if (const auto& show = ShellWindowOpeners::shared().showImageCategories) show();
                break;
            case ConfigAction::commandReference:
                if (const auto& show = ShellWindowOpeners::shared().showHelp) show(std::nullopt);
                break;
        }
    };
    return std::make_shared<SearchArgumentsViewModel>(std::move(env));
}

void QueryWindowContentController::editTextContentCriterion() {
    if (!queryTextFieldsVC_) return;
    QueryEditor editor(queryTextFieldsVC_->stringValue());
    // Edits the content criterion already in the query if there is one and marks it as existing.
    // Otherwise an example command serves as the starting point, and without one no sheet is
    // opened.
    auto command = editor.current().findCommand<ContentSearchCommand>();
    if (command) {
        command->setWasExistingCommand(true);
    } else {
        // The catalog returns a general command, so the cast gives null if the example is not a
        // content search.
        command = std::dynamic_pointer_cast<ContentSearchCommand>(SearchArgumentsCatalog::commandForExample(": content \"text\""));
        if (!command) return;
    }
    const std::weak_ptr<QueryWindowContentController> weak = weak_from_this();
    // The sheet outlives this call, so the callback carries its own copy of the editor. It is
    // mutable because removing or inserting the command changes that copy, whose text then goes
    // back into the field.
    auto* options = new ContentSearchVC(window(), command, [weak, editor](const std::shared_ptr<ContentSearchCommand>& edited) mutable {
        const auto self = weak.lock();
        if (!self || !self->queryTextFieldsVC_ || !edited) return;
        if (edited->removeCommand()) {
            editor.remove(*edited);
        } else {
            editor.insert(edited, false);
        }
        self->queryTextFieldsVC_->setStringValue(editor.string(), false);
    });
    options->setAttribute(Qt::WA_DeleteOnClose);
    options->open();
}

// ---- MyEnvironmentProvider

std::any QueryWindowContentController::valueForKeyPath(const std::string& keyPath) const {
    // The names must match those given to MyEnvironment::set() when a search begins. The two
    // values differ in kind: the query is handed out as the stored pointer, the progress model as
    // a plain pointer that does not keep it alive. A reader's any_cast has to name exactly that
    // type. Any other name gives an empty value.
    if (keyPath == "currentQuery") return currentQuery_;
    if (keyPath == "progressViewModel") return progressViewModel_.get();
    return {};
}

}  // namespace corvix
