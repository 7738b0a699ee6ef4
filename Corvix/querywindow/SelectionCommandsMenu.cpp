// The selection-commands menu of a search window: the commands on the
// clicked or selected results, their validation and what they do.
#include "Corvix/querywindow/QueryWindowContentController.h"

#include "Corvix/commands/ContentSearchCommand.h"
#include "Corvix/core/Logger.h"
#include "Corvix/core/MoveToTrash.h"
#include "Corvix/core/PreferenceKeys.h"
#include "Corvix/inspector/views/AdvancedInfoWC.h"
#include "Corvix/queryediting/QueryEditor.h"
#include "Corvix/querywindow/LocationPopupController.h"
#include "Corvix/querywindow/OpenWithMenuController.h"
#include "Corvix/querywindow/QueryTextFields.h"
#include "Corvix/querywindow/ShellWindowOpeners.h"
#include "Corvix/querywindow/QueryWindowController.h"
#include "Corvix/querywindow/ScriptingMenuController.h"
#include "Corvix/querywindow/SharingMenuController.h"
#include "Corvix/results/views/Deletor.h"
#include "Corvix/results/views/PreviewPanel.h"
#include "Corvix/results/views/RenameVC.h"
#include "Corvix/results/views/ResultsCollectionView.h"
#include "Corvix/results/views/ResultsOutlineView.h"
#include "Corvix/results/views/ResultsOutlineViewVC.h"
#include "Corvix/search/IgnoreItems.h"
#include "Corvix/search/SearchManager.h"
#include "Corvix/stores/FavoriteFolders.h"
#include "Corvix/stores/RecentItems.h"
#include "platform/desktop/FileManagerRequests.h"
#include "platform/ui/Alert.h"
#include "platform/ui/MenuText.h"
#include "platform/desktop/RevealInFileManager.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QMenu>
#include <QStandardPaths>
#include <QTextBoundaryFinder>
#include <QUrl>

#include <sys/stat.h>

#include <filesystem>
#include <optional>

namespace corvix {

namespace {

// Ties an item to its branch in runSelectionCommand. validateMenuItem takes an item without this
// property for one of the window's own menus and judges it by its tag alone.
constexpr const char* kCommandProperty = "selectionCommand";
// The title before any name was filled in. Validation overwrites the visible text, so without this
// copy the second opening would find “Reports” where it looks for the empty marks.
constexpr const char* kBuiltTitleProperty = "titleAsBuilt";

// The command string does three jobs: property for dispatch, object name for lookup, and key into
// the comparisons of validateMenuItem and runSelectionCommand. A command renamed here must be
// renamed there too.
QAction* addCommand(QMenu& menu, const char* title, const char* command, const QKeySequence& key = {}) {
    auto* action = menu.addAction(title);
    action->setProperty(kCommandProperty, command);
    action->setProperty(kBuiltTitleProperty, title);
    action->setObjectName(command);
    if (!key.isEmpty()) {
        action->setShortcut(key);
        // The window's menus and the list answer the keys; the context menu only shows them.
        action->setShortcutContext(Qt::WidgetShortcut);
    }
    return action;
}

// The text's user-perceived characters (grapheme clusters), in order.
std::vector<QString> characters(const QString& text) {
    std::vector<QString> result;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    // The finder answers -1 once it has passed the end, so empty text gives an empty list. A
    // letter followed by a combining accent comes out as one entry, which keeps later cuts from
    // separating them.
    while (finder.toNextBoundary() != -1) {
        result.push_back(text.mid(start, finder.position() - start));
        start = finder.position();
    }
    return result;
}

}  // namespace

// Cuts from the middle so that the beginning and the end, with a file's extension, stay readable.
// Lengths count user-perceived characters, not bytes, so a multi-byte character is not split.
std::string shortenString(const std::string& text, std::size_t maximum) {
    const auto parts = characters(QString::fromStdString(text));
    if (maximum >= parts.size()) return text;
    const auto join = [&parts](std::size_t from, std::size_t to) {
        QString joined;
        for (std::size_t i = from; i < to; ++i) joined += parts[i];
        return joined;
    };
    // Has to come before the subtraction below: the sizes are unsigned, and a maximum under 3
    // would wrap to a huge number. Such short limits get a plain cut without dots.
    if (maximum < 4) return join(0, maximum).toStdString();
    // The three dots are taken off first and the rest is halved, rounding down. A maximum of 9
    // keeps 3 at each end, so "abcdefghijkl" becomes "abc...jkl"; a maximum of 64 keeps 30 and 30,
    // 63 characters in all.
    const std::size_t kept = (maximum - 3) / 2;
    return (join(0, kept) + "..." + join(parts.size() - kept, parts.size())).toStdString();
}

namespace {

// Works on the title as built, where the marks are still empty: Ignore “” with Reports inside
// becomes Ignore “Reports”. A title without the empty pair comes back unchanged.
std::string fillQuotes(const QString& builtTitle, const std::string& inside) {
    QString title = builtTitle;
    title.replace("“”", QString::fromStdString("“" + inside + "”"));
    return title.toStdString();
}

// True only when the system says the name does not exist. lstat looks at a link itself, so a link
// with a missing target still counts as present, and so does a path that fails for another reason,
// such as denied access.
bool isGone(const std::string& path) {
    struct stat facts {};
    return ::lstat(path.c_str(), &facts) != 0 && errno == ENOENT;
}

// The error_code overload does not throw: a path that is missing or cannot be read simply answers
// false. A link to a folder counts as a folder.
bool isFolder(const std::string& path) {
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

std::vector<std::string> pathsOf(const std::vector<UINodePtr>& items) {
    std::vector<std::string> paths;
    for (const auto& node : items) paths.push_back(node->fileURL().path());
    return paths;
}

// The preview panel over the window's relevant items, for the menu's Preview
// command; keys pressed in the panel move the list's selection, and Space or
// Escape closes it.
class SelectionPreviewSource final : public QuicklookSupporter {
public:
    // The controller keeps this object in previewSource_, so a strong pointer back would form a
    // cycle and neither would be freed.
    SelectionPreviewSource(std::weak_ptr<QueryWindowContentController> owner, QPointer<QWidget> keyTarget)
        : owner_(std::move(owner)), keyTarget_(std::move(keyTarget)) {}

    // Asked anew on each call, so the count follows the selection while the panel is open, and
    // drops to 0 once the controller is gone.
    int numberOfPreviewItems() const override {
        auto owner = owner_.lock();
        return owner ? int(owner->relevantItems().size()) : 0;
    }
    platform::URL previewItem(int index) const override {
        auto owner = owner_.lock();
        const auto items = owner ? owner->relevantItems() : std::vector<UINodePtr>{};
        // The panel asks within numberOfPreviewItems(); a selection that shrank meanwhile gives the first.
        if (items.empty()) return platform::URL();
        return items[std::size_t(index) < items.size() ? std::size_t(index) : 0]->fileURL();
    }
    void previewPanelHandleKey(QKeyEvent& event) override {
        if (event.key() == Qt::Key_Space || event.key() == Qt::Key_Escape) {
            PreviewPanel::shared().hide();
            return;
        }
        // The event is delivered before this returns, so the caller's object need not outlive the
        // call. If the list has been destroyed the pointer is null and the key is dropped.
        if (QWidget* target = keyTarget_.data()) QCoreApplication::sendEvent(target, &event);
    }

private:
    std::weak_ptr<QueryWindowContentController> owner_;
    QPointer<QWidget> keyTarget_;
};

}  // namespace

// Builds the menu once and wires it in three steps: validation at each opening, a handler for each
// command item, and separate key actions on the results views. view_ and the results views must
// exist by then, since a view that is missing here gets no keys.
void QueryWindowContentController::buildSelectionCommandsMenu() {
    auto* menu = new QMenu(view_);
    menu->setObjectName("selectionCommandsMenu");
    addCommand(*menu, "Open", "open", QKeySequence(Qt::CTRL | Qt::Key_O));
    // The tag makes validateMenuItem decide this item before it looks at commands: it needs at
    // least one folder among the items, not just any item.
    addCommand(*menu, "Open in Window", "openInWindow", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O))
        ->setData(int(kTagOpenInWindow));
    auto* openWith = menu->addMenu("Open With");
    openWith->setObjectName("openWithSubmenu");
    menu->addSeparator();
    addCommand(*menu, "Show in File Manager", "showInFinder", QKeySequence(Qt::CTRL | Qt::Key_R));
    addCommand(*menu, "Open Containing Folder in File Manager", "openParentInFinder",
               QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R));
    menu->addSeparator();
    addCommand(*menu, "Properties", "getInfo", QKeySequence(Qt::CTRL | Qt::Key_I));
    addCommand(*menu, "Show Advanced Info", "showAdvancedInfo");
    addCommand(*menu, "Rename...", "rename");
    addCommand(*menu, "Preview", "quickLook", QKeySequence(Qt::Key_Space));
    menu->addSeparator();
    // The tag selects the title that counts the items; the command property still decides what
    // runs.
    addCommand(*menu, "Copy Item", "copy")->setData(int(kTagCopyItem));
    auto* copyMenu = menu->addMenu("Copy");
    copyMenu->setObjectName("copySubmenu");
    addCommand(*copyMenu, "Name", "copyName");
    addCommand(*copyMenu, "Path", "copyPath");
    addCommand(*copyMenu, "Contents", "copyContent");
    addCommand(*copyMenu, "Contents Using OCR", "copyContentUsingOCR");
    menu->addSeparator();
    // The keys of Linux file managers; Ctrl+Backspace deletes a word in text fields.
    addCommand(*menu, "Move To Trash", "moveToTrash", QKeySequence(Qt::Key_Delete));
    addCommand(*menu, "Delete Immediately", "deleteImmediately", QKeySequence(Qt::SHIFT | Qt::Key_Delete));
    menu->addSeparator();
    // The empty marks are a placeholder for offerNamed in validateMenuItem. They must stay exactly
    // “” here, because fillQuotes searches for that pair.
    addCommand(*menu, "Add “” to Favorites", "addToFavorites");
    menu->addSeparator();
    addCommand(*menu, "Ignore “”", "ignoreFolder");
    addCommand(*menu, "Ignore Extension “”", "ignoreExtension");
    menu->addSeparator();
    auto* sharing = menu->addMenu("Sharing");
    sharing->setObjectName("sharingSubmenu");
    sharing->addAction("Item")->setEnabled(false);  // replaced at the first opening

    // The handlers below hold the controller weakly, so the menu does not keep it alive.
    // weak_from_this() gives an empty pointer unless a shared_ptr already owns the controller, and
    // then no handler would do anything.
    std::weak_ptr<QueryWindowContentController> weak = weak_from_this();
    openWithMenuController()->attach(openWith);
    sharingMenuController()->attach(sharing);
    QWidget* list = resultsOutlineViewVC_ ? resultsOutlineViewVC_->widget() : nullptr;
    auto* listRows = dynamic_cast<ResultsOutlineViewVC*>(list);
    // Keys from the preview panel should reach the inner list view, which moves the selection; the
    // outer widget is the fallback when it is of another type.
    previewSource_ = std::make_shared<SelectionPreviewSource>(
        weak, listRows ? QPointer<QWidget>(listRows->resultsOutlineView()) : QPointer<QWidget>(list));
    QObject::connect(menu, &QMenu::aboutToShow, menu, [weak, menu] {
        auto self = weak.lock();
        if (!self) return;
        // Covers the top level only. The entries of the Copy submenu are not validated here;
        // chosen with nothing selected, they end at the empty check in runSelectionCommand.
        for (auto* action : menu->actions()) {
            if (!action->isSeparator()) action->setEnabled(self->validateMenuItem(*action));
        }
    });
    // Each command item runs itself, whether chosen in a menu or by its key.
    for (auto* action : menu->findChildren<QAction*>()) {
        const auto command = action->property(kCommandProperty).toString().toStdString();
        // findChildren also descends into the submenus, which is how the Copy entries get their
        // handlers. It returns separators and the submenus' own actions as well, and those carry
        // no command.
        if (command.empty()) continue;
        QObject::connect(action, &QAction::triggered, action, [weak, command] {
            if (auto self = weak.lock()) self->runSelectionCommand(command);
        });
    }
    // The keys work where the results have focus; the list answers Space itself.
    for (ResultsView* results : {resultsOutlineViewVC_.get(), resultsCollectionVC_.get()}) {
        QWidget* widget = results ? results->widget() : nullptr;
        if (!widget) continue;
        for (auto* action : menu->actions()) {
            const auto key = action->shortcut();
            if (key.isEmpty() || key == QKeySequence(Qt::Key_Space)) continue;
            // A second action is needed because the menu's own one has a shortcut limited to the
            // menu widget, which only displays the key.
            auto* keyAction = new QAction(widget);
            keyAction->setShortcut(key);
            // Focus usually sits in a child of the results widget, so the shortcut has to cover
            // children as well. The search field lies outside that reach and keeps Delete for
            // editing.
            keyAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
            const auto command = action->property(kCommandProperty).toString().toStdString();
            // The key action belongs to the results widget and may outlive the menu, hence the
            // guarded pointer to the menu item.
            QObject::connect(keyAction, &QAction::triggered, keyAction, [weak, action = QPointer<QAction>(action), command] {
                auto self = weak.lock();
                // A key does what its menu item would: nothing while the item is off.
                if (self && action && self->validateMenuItem(*action)) self->runSelectionCommand(command);
            });
            widget->addAction(keyAction);
        }
    }
    selectionCommandsMenu_ = menu;
}

// Made on first use and then shared by all callers. The delegate and afterOpen hold this
// controller weakly, since it owns the object they are stored in. view_ is read once, at creation,
// so it must be set before the first call.
const std::shared_ptr<OpenWithMenuController>& QueryWindowContentController::openWithMenuController() {
    if (!openWithMenuController_) {
        std::weak_ptr<QueryWindowContentController> weak = weak_from_this();
        openWithMenuController_ = std::make_shared<OpenWithMenuController>();
        openWithMenuController_->delegate = weak;
        openWithMenuController_->parentWindow = view_.data();
        openWithMenuController_->afterOpen = [weak] {
            if (auto self = weak.lock()) self->closeSearchWindowAfterOpeningIfPreferred();
        };
    }
    return openWithMenuController_;
}

const std::shared_ptr<SharingMenuController>& QueryWindowContentController::sharingMenuController() {
    if (!sharingMenuController_) {
        sharingMenuController_ = std::make_shared<SharingMenuController>();
        sharingMenuController_->delegate = weak_from_this();
        sharingMenuController_->parentWindow = view_.data();
    }
    return sharingMenuController_;
}

const std::shared_ptr<ScriptingMenuController>& QueryWindowContentController::scriptingMenuController() {
    if (!scriptingMenuController_) {
        scriptingMenuController_ = std::make_shared<ScriptingMenuController>();
        scriptingMenuController_->delegate = weak_from_this();
        scriptingMenuController_->parentWindow = view_.data();
    }
    return scriptingMenuController_;
}

// Answers whether the item is enabled and, as a side effect, may rewrite its title or hide it.
// Tags are tested first, then items without a command, then commands, so a tagged command such as
// Open in Window can be settled early.
bool QueryWindowContentController::validateMenuItem(QAction& item) {
    LogFunc(item.text().toStdString() + " " + std::to_string(item.data().toInt()));
    const int tag = item.data().toInt();
    if (tag == kTagInspector) {
        item.setText(showsInspector_ ? "Hide Inspector" : "Show Inspector");
        return true;
    }
    if (tag == kTagSave || tag == kTagSaveAs || tag == kTagManageSavedSearches) return validateMenuItemSavedSearches(item);
    // On while this window has a search that has not been told to stop and some search is still
    // running.
    if (tag == kTagStop) return currentSearchManager_ && !currentSearchManager_->shouldStop() &&
                                SearchManager::anySearchesInProgress();
    const auto items = relevantItems();
    if (tag == kTagOpenInWindow) {
        return std::any_of(items.begin(), items.end(), [](const UINodePtr& node) { return node->kind() == UINode::Kind::folder; });
    }
    const QString command = item.property(kCommandProperty).toString();
    // The window's own menus: their items carry a tag, no command.
    if (command.isEmpty()) {
        if (tag == kTagAlwaysEnabled) return true;
        // Counts what is displayed, so it does not depend on a selection, unlike the next test.
        if (tag == kTagNeedsResults) return nodeModel_ && nodeModel_->displayCount() > 0;
        if (tag == kTagNeedsRelevantItems) return !items.empty();
        if (tag == kTagNeedsListRows) {
            // Asks the list's own model for rows. If the view, its widget or its model is absent,
            // the item is off.
            const auto* list = resultsOutlineViewVC_ ? dynamic_cast<ResultsOutlineViewVC*>(resultsOutlineViewVC_->widget()) : nullptr;
            const auto* rows = list && list->resultsOutlineView() ? list->resultsOutlineView()->model() : nullptr;
            return rows && rows->rowCount() > 0;
        }
        return true;
    }
    const QString builtTitle = item.property(kBuiltTitleProperty).toString();
    // Undoes the previous opening's text before anything below sets a new one, so a name from an
    // earlier selection cannot linger.
    if (!builtTitle.isEmpty()) item.setText(builtTitle);
    if (tag == kTagCopyItem) {
        // No item or one gives "Copy Item"; three give "Copy 3 Items".
        item.setText(items.size() < 2 ? QString("Copy Item") : QString("Copy %1 Items").arg(items.size()));
    }
    if (item.menu()) {
        static const QStringList kSubmenus{"copySubmenu", "openWithSubmenu", "sharingSubmenu"};
        return !items.empty() && kSubmenus.contains(item.menu()->objectName());
    }
    // The items that name their subject in quotation marks are offered only
    // when they apply: otherwise the menu would show them with the marks empty.
    const auto offerNamed = [&item, &builtTitle](std::optional<std::string> subject) {
        item.setVisible(subject.has_value());
        if (subject) {
            // Only the inserted name is converted for display in a menu; the fixed part of the
            // title is left as it was built.
            const QString shown = platform::menuText(QString::fromStdString(*subject));
            item.setText(QString::fromStdString(fillQuotes(builtTitle, shown.toStdString())));
        }
        return subject.has_value();
    };
    // The first item alone decides whether a named command is offered and which name it shows,
    // while runSelectionCommand goes through all the items.
    const UINodePtr first = items.empty() ? nullptr : items.front();
    const std::string path = first ? first->fileURL().path() : std::string();
    if (command == "ignoreFolder") {
        // A path already covered by the ignore list hides the item, as does an empty selection.
        if (!first || IgnoreItems().containsPath(path)) return offerNamed(std::nullopt);
        return offerNamed(shortenString(first->displayName(), 64));
    }
    if (command == "ignoreExtension") {
        const std::string extension = first ? first->fileURL().pathExtension() : std::string();
        if (extension.empty() || IgnoreItems().containsExtension(extension)) return offerNamed(std::nullopt);
        return offerNamed(extension);
    }
    if (command == "addToFavorites") {
        std::error_code error;
        // Hidden for files and for folders that are favorites already. The error_code keeps a path
        // that vanished meanwhile from throwing.
        if (!first || FavoriteFolders().contains(path) || !std::filesystem::is_directory(path, error)) {
            return offerNamed(std::nullopt);
        }
        return offerNamed(std::filesystem::path(path).filename().string());
    }
    return !items.empty();
}

// Reads the relevant items again instead of relying on those seen at validation, because the
// selection may have changed since. A command that matches no branch does nothing.
void QueryWindowContentController::runSelectionCommand(const std::string& command) {
    const auto items = relevantItems();
    // No command acts without items: the copies would otherwise empty the clipboard.
    if (items.empty()) return;
    if (command == "open") {
        resultsDoubleClick();
    } else if (command == "openInWindow") {
        for (const auto& node : items) {
            // Only folders are recorded as popular here, though the opener below is handed the
            // whole selection.
            if (node->kind() == UINode::Kind::folder) RecentItems().addPopularItem({node->fileURL()}, true);
        }
        if (const auto& open = ShellWindowOpeners::shared().openInFolderWindows) open(items);
        closeSearchWindowAfterOpeningIfPreferred();
    } else if (command == "showInFinder") {
        showInFileManager(items);
        closeSearchWindowAfterOpeningIfPreferred();
    } else if (command == "openParentInFinder") {
        for (const auto& node : items) node->openParentInFinderAction();
        closeSearchWindowAfterOpeningIfPreferred();
    } else if (command == "getInfo") {
        getInfo(items);
    } else if (command == "showAdvancedInfo") {
        for (const auto& node : items) AdvancedInfoWC::show(node->fileURL());
    } else if (command == "quickLook") {
        // previewSource_ is created in buildSelectionCommandsMenu, so that must have run before
        // this command can.
        previewSource_->showQuickLookPanel();
    } else if (command == "copy") {
        UINode::copyURLsOfMultipleItems(items);
    } else if (command == "copyName" || command == "copyPath") {
        UINode::copyPathOfMultipleItems(items, command == "copyName");
    } else if (command == "copyContent" || command == "copyContentUsingOCR") {
        // Contents are taken from the first item only, whereas names and paths are copied for all
        // of them.
        copyContents(items.front()->fileURL(), command == "copyContentUsingOCR");
    } else if (command == "moveToTrash") {
        moveToTrash(items);
    } else if (command == "rename") {
        RenameVC::show(items, nodeModel_, window());
    } else if (command == "deleteImmediately") {
        Deletor().deleteUI(items, nodeModel_, window());
    } else if (command == "addToFavorites") {
        for (const auto& node : items) {
            const std::string path = node->fileURL().path();
            // The menu checked only the first item; a mixed selection can still hold files, which
            // are skipped here.
            if (isFolder(path)) FavoriteFolders().add(path);
        }
    } else if (command == "ignoreFolder" || command == "ignoreExtension") {
        for (const auto& node : items) {
            if (command == "ignoreFolder") IgnoreItems().addPath(node->fileURL().path());
            else IgnoreItems().addFileExtension(node->fileURL().pathExtension());
        }
        // The ignored items drop out of the results.
        doSearch();
    }
}

// ---- Window-wide commands

void QueryWindowContentController::searchInsideFolderForTextAction() {
    auto* location = searchLocationVC_.data();
    // The location is chosen before the query is touched, so backing out of the choice leaves the
    // user's text as it was.
    if (!location || !queryTextFieldsVC_ || !location->chooseLocation(true)) return;
    // Cleared first so that the editor below starts from an emptied field and the content
    // criterion does not join an earlier query.
    queryTextFieldsVC_->setStringValue("", false);
    const bool allFileTypes = Preferences::defaults().boolForKey(LocationPopupController::kSearchAllFileTypesKey);
    auto command = std::make_shared<ContentSearchCommand>("text", "", false, false, false, allFileTypes, false, false,
                                                          false, SentenceComponents{}, platform::URL());
    QueryEditor editor(queryTextFieldsVC_->stringValue());
    editor.insert(command, false);
    queryTextFieldsVC_->setStringValue(editor.string(), false);
}

void QueryWindowContentController::showColumnPrefsAction() {
    // The opener is a callback that may be unset; the command then does nothing.
    if (const auto& show = ShellWindowOpeners::shared().showColumnSettings) show();
}

void QueryWindowContentController::moveToSearchField() {
    if (auto* field = queryTextFieldsVC_.data()) field->makeFirstResponder();
}

// Takes the same path as Tab in the search field, so both ways into the results behave alike.
void QueryWindowContentController::moveToSearchResults() { tabKeyPressedFromSearchFieldWithNoCompletion(); }

QWidget* QueryWindowContentController::resultsWithKeyboardFocus() const {
    QWidget* focus = QApplication::focusWidget();
    if (!focus) return nullptr;
    for (ResultsView* results : {resultsOutlineViewVC_.get(), resultsCollectionVC_.get()}) {
        QWidget* widget = results ? results->widget() : nullptr;
        // Returns the outer results widget, even when a child of it has the focus. The equality
        // test is needed because isAncestorOf() is false for the widget itself.
        if (widget && (widget == focus || widget->isAncestorOf(focus))) return widget;
    }
    return nullptr;
}

void QueryWindowContentController::selectAllResults() {
    QWidget* focus = QApplication::focusWidget();
    // With focus elsewhere, for instance in the search field, the results stay as they are.
    if (!resultsWithKeyboardFocus() || !focus) return;
    if (auto* list = qobject_cast<QAbstractItemView*>(focus)) {
        list->selectAll();
    } else if (auto* grid = dynamic_cast<ResultsCollectionView*>(focus)) {
        // The grid takes cell numbers instead of a model selection: three displayed results give
        // 0, 1 and 2.
        std::set<int> all;
        for (int cell = 0; cell < int(nodeModel_->displayCount()); ++cell) all.insert(cell);
        grid->setSelectionIndexes(std::move(all), true);
    }
}

void QueryWindowContentController::resultsDoubleClick() {
    // The list is a copy, so opening an item cannot disturb the loop if the selection changes on
    // the way.
    const auto items = relevantItems();
    if (items.empty()) return;
    // openAction() records each item as popular and never runs what it opens.
    for (const auto& node : items) node->openAction();
    closeSearchWindowAfterOpeningIfPreferred();
}

void QueryWindowContentController::closeSearchWindowAfterOpeningIfPreferred() {
    if (!Preferences::boolean(Preferences::Keys::closeSearchWindowAfterOpening)) return;
    // Holding Shift at this moment keeps the window open for once, without changing the
    // preference.
    if (QGuiApplication::keyboardModifiers() & Qt::ShiftModifier) return;
    if (QWidget* shownIn = window()) shownIn->close();
}

void QueryWindowContentController::showInFileManager(const std::vector<UINodePtr>& items) {
    for (const auto& node : items) RecentItems().addPopularItem({node->fileURL()}, true);
    platform::revealInFileManager(pathsOf(items), platform::revealFailureAlert(window()));
}

void QueryWindowContentController::getInfo(const std::vector<UINodePtr>& items) {
    // The answer may arrive after the window has closed. The guarded pointer is null by then, and
    // the alert is shown without a parent.
    QPointer<QWidget> parent = window();
    platform::desktop::showItemPropertiesInFileManager(pathsOf(items), [parent](const std::string& failure) {
        // An empty text means success.
        if (failure.empty()) return;
        platform::showErrorAlert(UINode::kGetInfoErrorTitle, failure, parent);
    });
}

void QueryWindowContentController::moveToTrash(const std::vector<UINodePtr>& items) {
    std::vector<std::string> failures;
    for (const auto& node : items) {
        // A failure is noted and the loop goes on, so one stubborn item does not hold back the
        // others.
        if (const auto reason = moveItemToTrash(node->fileURL().path())) failures.push_back(node->displayName() + ": " + *reason);
    }
    // Only what is really gone leaves the list, whatever the calls answered.
    std::vector<UINodePtr> gone;
    for (const auto& node : items) {
        if (isGone(node->fileURL().path())) gone.push_back(node);
    }
    // Removal comes before the alert, so the list is already right while the message is read. An
    // item can be both reported as failed and removed, if its call gave an error but the path no
    // longer exists.
    if (!gone.empty()) nodeModel_->removeNodes(std::move(gone));
    if (failures.empty()) return;
    std::string reasons;
    // Line breaks go between the reasons only, none before the first.
    for (const auto& failure : failures) reasons += (reasons.empty() ? "" : "\n") + failure;
    const std::string message = failures.size() == 1 ? std::string("An item could not be moved to the Trash.")
                                                     : std::to_string(failures.size()) + " items could not be moved to the Trash.";
    platform::showErrorAlert(message, reasons, window());
}

}  // namespace corvix
