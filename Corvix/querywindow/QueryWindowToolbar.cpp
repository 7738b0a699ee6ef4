// The search window's toolbar and its menu bar (the saved searches and the View menu).
#include "Corvix/querywindow/PopupButtonMenuCopier.h"
#include "Corvix/querywindow/QueryWindowController.h"
#include "Corvix/querywindow/ScriptingMenuController.h"
#include "Corvix/querywindow/SharingMenuController.h"

#include "Corvix/core/GCDAdditions.h"
#include "Corvix/core/PreferenceKeys.h"
#include "Corvix/querywindow/ColumnVisibility.h"
#include "Corvix/querywindow/QueryWindowContentController.h"
#include "Corvix/querywindow/QueryWindowContentView.h"
#include "Corvix/querywindow/SavedSearchesMenu.h"
#include "Corvix/querywindow/SidebarView.h"
#include "Corvix/querywindow/ViewMenuController.h"
#include "Corvix/results/Column.h"
#include "Corvix/results/views/ColumnPreviewManger.h"
#include "platform/ui/SymbolIcons.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QShortcut>
#include <QToolButton>
#include <QUndoStack>

namespace corvix {

namespace {

constexpr const char* kFlexibleSpace = "NSToolbarFlexibleSpaceItem";
constexpr const char* kSpace = "NSToolbarSpaceItem";

// A standard edit command done by the widget with the keyboard, through its
// own slot (a field's or a text view's cut, copy, paste, select-all); a widget
// without one does nothing. A key event sent instead would come back here as
// the menu item's own shortcut.
void runStandardCommand(QWidget* target, QKeySequence::StandardKey command) {
    // The focused widget can be null, for example when no widget has the keyboard, and then
    // nothing is done.
    if (!target) return;
    // Every command other than Cut, Copy and Paste ends at "selectAll", so callers must pass only
    // the four commands that setupMenus lists.
    const char* slot = command == QKeySequence::Cut     ? "cut"
                       : command == QKeySequence::Copy  ? "copy"
                       : command == QKeySequence::Paste ? "paste"
                                                        : "selectAll";
    // The slot is looked up by name at run time, which lets a line edit and a text edit share this
    // path although they have no common base class that declares these slots.
    QMetaObject::invokeMethod(target, slot);
}

// Makes the widget that stands in for a flexible space. It has no parent here: the toolbar takes
// ownership when setupToolbar passes it to addWidget.
QWidget* flexibleSpace() {
    auto* spacer = new QWidget;
    // The Expanding horizontal policy makes the spacer take the toolbar's spare width, which
    // pushes the items after it to the far end.
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return spacer;
}

}  // namespace

// The order here is the order on the toolbar, since setupToolbar walks this list once. Each
// identifier needs a branch there: one without a branch is passed over silently.
std::vector<std::string> QueryWindowController::toolbarDefaultItemIdentifiers() {
    return {kFlexibleSpace, "hover", "quicklook", "columns", "actions", "scripts", "sharing", "inspector"};
}

// Names the items that may be placed, a wider set than the default one. setupToolbar does not read
// this list, so adding a name here alone puts nothing on the toolbar.
std::vector<std::string> QueryWindowController::toolbarAllowedItemIdentifiers() {
    return {kFlexibleSpace, kSpace, "quicklook", "sharing", "actions", "scripts",
            "columns", "hover", "preferences", "help", "textPreview", "inspector"};
}

// Finds an item by comparing object names, so it depends on setupToolbar naming every action it
// adds. Returns null before the toolbar exists and for an identifier that is not on it; with
// duplicates the first one wins.
QAction* QueryWindowController::toolbarItem(const std::string& identifier) const {
    if (!toolbar_) return nullptr;
    for (auto* action : toolbar_->actions()) {
        if (action->objectName().toStdString() == identifier) return action;
    }
    return nullptr;
}

// Builds the toolbar in one pass over the default identifiers. window_ must exist already, and
// content_ should be set first, because the Scripts and Sharing menus are attached to its
// controllers only here. Each call creates and adds another toolbar.
void QueryWindowController::setupToolbar() {
    toolbar_ = new QToolBar(window_.get());
    toolbar_->setObjectName(kToolbarIdentifier);
    toolbar_->setMovable(false);
    toolbar_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    window_->addToolBar(Qt::TopToolBarArea, toolbar_);
    // The handlers hold a weak pointer and lock it when they run. A shared one would let the
    // window's own actions keep the controller alive. The controller must already be owned by a
    // shared_ptr, or every lock yields null and the buttons do nothing.
    std::weak_ptr<QueryWindowController> weak = weak_from_this();

    // Adds a button that opens a menu. The action does not take ownership of the menu, which is
    // why the callers parent each menu to the window. The lambda captures this but is used only
    // while setupToolbar runs.
    auto menuItem = [this](const char* identifier, const char* label, const char* symbol, QMenu* menu) {
        auto* action = toolbar_->addAction(platform::symbolIcon(symbol), label);
        action->setObjectName(identifier);
        action->setToolTip(label);
        action->setMenu(menu);
        // A tool button's default mode opens its menu only after a long press; InstantPopup opens
        // it on a plain click.
        if (auto* button = qobject_cast<QToolButton*>(toolbar_->widgetForAction(action))) {
            button->setPopupMode(QToolButton::InstantPopup);
        }
        return action;
    };

    for (const auto& identifier : toolbarDefaultItemIdentifiers()) {
        // The identifier is a std::string, so this compares the text and not the pointers.
        if (identifier == kFlexibleSpace) {
            // The name goes on the action that addWidget returns, not on the spacer, because
            // toolbarItem searches the toolbar's actions.
            toolbar_->addWidget(flexibleSpace())->setObjectName(kFlexibleSpace);
        } else if (identifier == "hover") {
            // This icon is only a starting value: updateHoverPreviewToolbarItem sets the one that
            // matches the preference once the loop is done.
            auto* action = toolbar_->addAction(platform::symbolIcon("photo.artframe"), "Hover Previews");
            action->setObjectName("hover");
            action->setToolTip("Show or hide a preview when the mouse pointer is over a search result.");
            // The action is also the context object of its connection, so the connection ends with
            // the action. The other handlers here follow the same pattern.
            QObject::connect(action, &QAction::triggered, action, [weak] {
                if (auto self = weak.lock()) self->toggleHoverPreviewsAction();
            });
        } else if (identifier == "quicklook") {
            auto* action = toolbar_->addAction(platform::symbolIcon("eye"), "Preview");
            action->setObjectName("quicklook");
            action->setToolTip("Show the selected items in the preview panel");
            // The preview of the selection commands' Preview item and of Space.
            QObject::connect(action, &QAction::triggered, action, [weak] {
                if (auto self = weak.lock(); self && self->content_) self->content_->runSelectionCommand("quickLook");
            });
        } else if (identifier == "columns") {
            columnsMenu_ = new QMenu("Columns", window_.get());
            // The column's identifier becomes the item's object name, the only link between the
            // menu item and its preference: an item named "abc" would read and write
            // "abcIsVisible".
            for (const auto& [title, identifierOfColumn] : columnVisibilityMenuItems()) {
                auto* item = columnsMenu_->addAction(QString::fromStdString(title));
                item->setObjectName(QString::fromStdString(identifierOfColumn));
                item->setCheckable(true);
                QObject::connect(item, &QAction::triggered, item, [weak, item] {
                    if (auto self = weak.lock()) self->columnVisibilityAction(*item);
                });
            }
            // Captures a copy of the menu pointer and not this, so the lambda stays usable after
            // setupToolbar returns, for as long as the menu lives.
            auto markShownColumns = [menu = columnsMenu_] {
                for (auto* item : menu->actions()) {
                    // setChecked emits toggled but not triggered, so refreshing the marks does not
                    // run columnVisibilityAction and change the settings.
                    item->setChecked(Preferences::defaults().boolForKey(item->objectName().toStdString() + "IsVisible"));
                }
            };
            markShownColumns();
            // The list's header menu toggles the same settings: the marks are read
            // again each time the menu opens.
            QObject::connect(columnsMenu_, &QMenu::aboutToShow, columnsMenu_, markShownColumns);
            menuItem("columns", "Columns", "list.bullet.rectangle", columnsMenu_);
        } else if (identifier == "actions") {
            actionMenu_ = new QMenu("Actions", window_.get());
            // A copy of the selection commands, made each time the menu opens.
            QObject::connect(actionMenu_, &QMenu::aboutToShow, actionMenu_, [weak] {
                auto self = weak.lock();
                // Without content or a commands menu to copy from, the Actions menu is left as it
                // is.
                if (!self || !self->content_ || !self->content_->selectionCommandsMenu()) return;
                auto* source = self->content_->selectionCommandsMenu();
                // The source menu is not being opened itself, so its signal is emitted by hand to
                // let its own aboutToShow handlers run. This has to come before the copy, which
                // would otherwise take the items in their earlier state.
                emit source->aboutToShow();
                copyPopupMenuItems(*self->actionMenu_, source);
            });
            menuItem("actions", "Actions", "ellipsis.circle", actionMenu_);
        } else if (identifier == "scripts") {
            scriptingMenu_ = new QMenu("Scripts", window_.get());
            // Done only once, at setup: content that arrives later is not attached by this code,
            // and the button would then open a menu without the controller behind it.
            if (content_) content_->scriptingMenuController()->attach(scriptingMenu_);
            menuItem("scripts", "Scripts", "applescript.fill", scriptingMenu_);
        } else if (identifier == "sharing") {
            sharingMenu_ = new QMenu("Sharing", window_.get());
            if (content_) content_->sharingMenuController()->attach(sharingMenu_);
            menuItem("sharing", "Sharing", "square.and.arrow.up", sharingMenu_);
        } else if (identifier == "inspector") {
            auto* action = toolbar_->addAction(platform::symbolIcon("sidebar.trailing"), "Inspector");
            action->setObjectName("inspector");
            action->setToolTip("Inspector");
            QObject::connect(action, &QAction::triggered, action, [weak] {
                if (auto self = weak.lock(); self && self->content_) self->content_->toggleInspectorAction();
            });
        }
    }
    // Must follow the loop, since it looks the "hover" item up by name and returns without effect
    // if it is not there yet.
    updateHoverPreviewToolbarItem();
}

void QueryWindowController::toggleHoverPreviewsAction() {
    // The manager explains the feature at the first toggle and hides every box when off.
    ColumnPreviewManger::shared().toggle(window());
    // The icon is drawn from the stored preference and not from the click, so it is refreshed
    // after the manager has handled the toggle.
    updateHoverPreviewToolbarItem();
}

// Brings the hover button in line with the preference. It can be called at any time: with no
// toolbar or no such item it does nothing.
void QueryWindowController::updateHoverPreviewToolbarItem() {
    auto* item = toolbarItem("hover");
    if (!item) return;
    const bool on = Preferences::defaults().boolForKey(kHoverPreviewsKey);
    // The icon and the "symbolName" property choose by the same test and must change together; the
    // property keeps the symbol's name readable from the item.
    item->setIcon(platform::symbolIcon(on ? "photo.fill" : "photo.artframe"));
    item->setProperty("symbolName", on ? "photo.fill" : "photo.artframe");
}

// Flips one column's visibility setting. The new value comes from the stored preference and not
// from the item's check mark, which Qt has already flipped by the time triggered arrives.
void QueryWindowController::columnVisibilityAction(QAction& item) {
    const auto identifier = item.objectName().toStdString();
    // An unnamed item would read and write the bare key "IsVisible", which belongs to no column.
    if (identifier.empty()) return;
    auto& defaults = Preferences::defaults();
    const std::string key = identifier + "IsVisible";
    const bool visible = !defaults.boolForKey(key);
    defaults.set(key, visible);
    // Sets the mark from the value just stored. If the setting was false, true is stored and the
    // item ends checked, whatever mark the click left.
    item.setChecked(visible);
    // Called last, so that anything reading the preference in response finds the new value.
    changedPreference();
}

// Builds the Edit, Search and View menus, in the order they stand in the bar. Nothing here touches
// content_ directly; the handlers look it up when they run, so the menus can be built before the
// content exists.
void QueryWindowController::setupMenus() {
    std::weak_ptr<QueryWindowController> weak = weak_from_this();
    auto* bar = window_->menuBar();

    // Undo and Redo step through the query's edits; Delete takes out the
    // sidebar's selected row while the sidebar has the keyboard.
    auto* edit = bar->addMenu("Edit");
    edit->setObjectName("editMenu");
    auto* undo = edit->addAction("Undo");
    undo->setShortcut(QKeySequence::Undo);
    // The undo stack is asked for at each use and not captured, so the step goes to whichever
    // stack is current at that moment; a null stack means nothing happens.
    QObject::connect(undo, &QAction::triggered, undo, [this] {
        if (auto* stack = windowWillReturnUndoManager(); stack && stack->canUndo()) stack->undo();
    });
    auto* redo = edit->addAction("Redo");
    redo->setShortcut(QKeySequence::Redo);
    QObject::connect(redo, &QAction::triggered, redo, [this] {
        if (auto* stack = windowWillReturnUndoManager(); stack && stack->canRedo()) stack->redo();
    });
    edit->addSeparator();
    // Cut, Copy, Paste and Select All act on the widget with the keyboard; in
    // the results Copy takes every selected item (their files, and their names
    // as text) and Select All every row.
    struct EditCommand {
        const char* title;
        QKeySequence::StandardKey key;
    };
    std::vector<QAction*> editCommands;
    for (const auto& command : {EditCommand{"Cut", QKeySequence::Cut}, EditCommand{"Copy", QKeySequence::Copy},
                                EditCommand{"Paste", QKeySequence::Paste}, EditCommand{"Select All", QKeySequence::SelectAll}}) {
        auto* action = edit->addAction(command.title);
        // Only the first key of each: the others (Shift+Delete, Shift+Insert) are
        // the results' own commands here.
        action->setShortcut(QKeySequence::keyBindings(command.key).value(0));
        // The standard key is stored as the action's data so that the aboutToShow handler below
        // can tell the four commands apart.
        action->setData(int(command.key));
        editCommands.push_back(action);
        // The key is captured by value because command refers to an element of a temporary list
        // that is gone when the action fires.
        QObject::connect(action, &QAction::triggered, action, [this, key = command.key] {
            // The results are asked first. While they have the keyboard the command ends in this
            // branch, even for Cut and Paste, which do nothing there, so it does not go on to the
            // focused widget's own slot.
            QWidget* results = content_ ? content_->resultsWithKeyboardFocus() : nullptr;
            if (results) {
                if (key == QKeySequence::Copy) content_->runSelectionCommand("copy");
                else if (key == QKeySequence::SelectAll) content_->selectAllResults();
                return;
            }
            QWidget* focus = QApplication::focusWidget();
            // focusWidget covers the whole application, so the check keeps the command from acting
            // on a field in another window.
            if (focus && focus->window() == window_.get()) runStandardCommand(focus, key);
        });
    }
    edit->addSeparator();
    auto* remove = edit->addAction("Delete");
    remove->setData(kSidebarDeleteTag);
    // Returns the sidebar only while it has the keyboard, and null otherwise or when the content
    // or its view is absent. Delete and its enabled state share this test, so they cannot disagree
    // about which widget is meant.
    const auto sidebarWithKeyboard = [this]() -> SidebarView* {
        auto* view = content_ ? content_->view() : nullptr;
        auto* sidebar = view ? view->sidebarTree() : nullptr;
        return sidebar && sidebar->hasFocus() ? sidebar : nullptr;
    };
    QObject::connect(remove, &QAction::triggered, remove, [sidebarWithKeyboard] {
        if (auto* sidebar = sidebarWithKeyboard()) sidebar->deleteSelected();
    });
    // Enabled states are worked out each time the Edit menu opens. The captured actions belong to
    // this menu, so their pointers are valid whenever the signal fires.
    QObject::connect(edit, &QMenu::aboutToShow, edit, [this, undo, redo, remove, sidebarWithKeyboard, editCommands] {
        // The results hold files, not text: nothing to cut or paste there.
        const bool inResults = content_ && content_->resultsWithKeyboardFocus();
        for (auto* command : editCommands) {
            const auto key = QKeySequence::StandardKey(command->data().toInt());
            // With the keyboard in the results, Copy and Select All stay enabled while Cut and
            // Paste are greyed; anywhere else all four are enabled.
            command->setEnabled(!inResults || key == QKeySequence::Copy || key == QKeySequence::SelectAll);
        }
        auto* stack = windowWillReturnUndoManager();
        undo->setEnabled(stack && stack->canUndo());
        redo->setEnabled(stack && stack->canRedo());
        auto* sidebar = sidebarWithKeyboard();
        remove->setEnabled(sidebar && sidebar->canDeleteSelected());
    });

    savedSearchesMenu_ = bar->addMenu("Search");
    savedSearchesMenu_->setObjectName("savedSearchesMenu");
    // Adds a Search menu command that runs on the content present when it is chosen, or does
    // nothing without content. The tag is stored as the action's data, which is what makes the
    // aboutToShow handler below validate the item. An empty key leaves the item without a
    // shortcut.
    auto addTagged = [this](const char* title, int tag, const QKeySequence& key, std::function<void(QueryWindowContentController&)> run) {
        auto* action = savedSearchesMenu_->addAction(title);
        action->setData(tag);
        if (!key.isEmpty()) action->setShortcut(key);
        QObject::connect(action, &QAction::triggered, action, [this, run] {
            if (content_) run(*content_);
        });
        return action;
    };
    // An invalid QVariant replaces the tag 0, so validation skips this item and it stays enabled.
    // The other untagged commands below do the same.
    addTagged("Find", 0, {}, [](auto& content) { content.startSearchAction(); })->setData(QVariant());
    // Stops chosen with the mouse are not counted; the key's own shortcut below is.
    addTagged("Stop", QueryWindowContentController::kTagStop, {}, [](auto& content) { content.cancel(false); });
    // A separate shortcut and not the Stop item's own, because the two call cancel with different
    // arguments. Giving the item the same key as well would make the key ambiguous to Qt, and then
    // neither would be activated.
    auto* stopKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Period), window_.get());
    stopKey->setObjectName("stopShortcut");
    QObject::connect(stopKey, &QShortcut::activated, stopKey, [this] {
        if (content_) content_->cancel(true);
    });
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), window_.get());
    escape->setObjectName("escapeShortcut");
    QObject::connect(escape, &QShortcut::activated, escape, [this] {
        // An open menu of the window does not take its keys from the window's
        // shortcuts on every platform (under X the window keeps the focus):
        // its Escape closes the menu, and the search goes on.
        if (QWidget* popup = QApplication::activePopupWidget()) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            // The key goes to the popup's focused child if it has one, else to the popup itself.
            // sendEvent delivers before it returns, so the event can live on the stack.
            QCoreApplication::sendEvent(popup->focusWidget() ? popup->focusWidget() : popup, &press);
            return;
        }
        if (content_) content_->cancelOperation();
    });
    savedSearchesMenu_->addSeparator();
    addTagged("Save", QueryWindowContentController::kTagSave, QKeySequence::Save, [](auto& content) { content.saveAction(); });
    addTagged("Save As...", QueryWindowContentController::kTagSaveAs, QKeySequence::SaveAs,
              [](auto& content) { content.saveAsAction(); });
    addTagged("Manage Saved Searches...", QueryWindowContentController::kTagManageSavedSearches, {},
              [](auto& content) { content.deleteSavedSearchAction(); });
    savedSearchesMenu_->addSeparator();
    // Move to Search Results below carries the same tag, so validateMenuItem cannot tell the two
    // apart by tag alone.
    addTagged("Export Results...", QueryWindowContentController::kTagNeedsResults, {},
              [](auto& content) { content.exportResultsAction(); });
    addTagged("Search Inside Folder for Text...", 0, {}, [](auto& content) { content.searchInsideFolderForTextAction(); })
        ->setData(QVariant());
    savedSearchesMenu_->addSeparator();
    addTagged("Move to Search Field", 0, QKeySequence(Qt::CTRL | Qt::Key_F), [](auto& content) { content.moveToSearchField(); })
        ->setData(QVariant());
    addTagged("Move to Search Results", QueryWindowContentController::kTagNeedsResults, {},
              [](auto& content) { content.moveToSearchResults(); });
    savedSearchesMenu_->addSeparator();
    QObject::connect(savedSearchesMenu_, &QMenu::aboutToShow, savedSearchesMenu_, [weak] {
        auto self = weak.lock();
        if (!self || !self->content_) return;
        for (auto* action : self->savedSearchesMenu_->actions()) {
            // Only items with valid data are validated; separators and the commands whose data was
            // cleared are left alone. This loop runs before fillSavedSearchesMenu is given the
            // menu.
            if (action->data().isValid() && !action->isSeparator()) action->setEnabled(self->content_->validateMenuItem(*action));
        }
        // The callback outlives this handler, so it takes the weak pointer and locks it again when
        // a saved search is chosen.
        fillSavedSearchesMenu(*self->savedSearchesMenu_, [weak](const SavedSearchItem& item) {
            if (auto owner = weak.lock(); owner && owner->content_) owner->content_->changeCurrentSavedSearch(item, true);
        });
    });

    viewMenu_ = bar->addMenu("View");
    viewMenu_->setObjectName("viewMenu");
    // An action group is exclusive by default, so checking one view style unchecks the other two.
    auto* styles = new QActionGroup(viewMenu_);
    const std::pair<const char*, void (QueryWindowContentController::*)()> styleItems[] = {
        {"as Icons", &QueryWindowContentController::viewAsIconsAction},
        {"as List", &QueryWindowContentController::viewAsListAction},
        {"as Automatic", &QueryWindowContentController::viewAsAutomaticAction},
    };
    // The index is both the position in styleItems and the number stored as the item's data: 0 for
    // icons, 1 for list, 2 for automatic. The bound must match the length of the table.
    for (int style = 0; style < 3; ++style) {
        auto* action = viewMenu_->addAction(styleItems[style].first);
        action->setCheckable(true);
        action->setData(style);
        styles->addAction(action);
        // The member function pointer is copied into the handler because styleItems is a local
        // array.
        QObject::connect(action, &QAction::triggered, action, [this, run = styleItems[style].second] {
            if (content_) ((*content_).*run)();
        });
    }
    viewMenu_->addSeparator();
    QMenu* sortMenu = viewMenu_;
    for (const auto& sortItem : std::initializer_list<std::pair<const char*, Column>>{
             {"Sort by Name", Column::name}, {"Sort by Size", Column::size}, {"Sort by Date Modified", Column::modDate},
             {"Sort by Date Created", Column::created}, {"Sort by Kind", Column::kind}, {"Sort by Path", Column::path}}) {
        auto* action = sortMenu->addAction(sortItem.first);
        action->setCheckable(true);
        const auto identifier = columnName(sortItem.second);
        // The identifier travels on the action as a property, since sortByAction is given only the
        // action. The length is passed explicitly, so the conversion does not rely on a
        // terminating zero.
        action->setProperty(ViewMenuController::kColumnIdentifierProperty,
                            QString::fromUtf8(identifier.data(), qsizetype(identifier.size())));
        // The sort items are checkable but in no action group, so Qt does not uncheck the others
        // when one is chosen.
        QObject::connect(action, &QAction::triggered, action, [action] { ViewMenuController::sortByAction(*action); });
    }
    viewMenu_->addSeparator();
    auto* columnSettings = viewMenu_->addAction("Column Settings...");
    columnSettings->setObjectName("columnSettings");
    QObject::connect(columnSettings, &QAction::triggered, columnSettings, [this] {
        if (content_) content_->showColumnPrefsAction();
    });
    // The View menu is brought up to date at each opening, by a function that is given only the
    // menu and so must find what it needs from there.
    QObject::connect(viewMenu_, &QMenu::aboutToShow, viewMenu_, [weak] {
        if (auto self = weak.lock()) ViewMenuController::menuNeedsUpdate(*self->viewMenu_);
    });
}

}  // namespace corvix
