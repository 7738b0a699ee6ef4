// The selection-commands menu of a search window: the commands on the
// clicked or selected results, their validation and what they do.
#include "Corvix/querywindow/QueryWindowContentController.h"

#include "Corvix/core/Logger.h"
#include "Corvix/core/MoveToTrash.h"
#include "Corvix/querywindow/ShellWindowOpeners.h"
#include "Corvix/querywindow/QueryWindowController.h"
#include "Corvix/results/views/Deletor.h"
#include "Corvix/results/views/RenameVC.h"
#include "Corvix/search/IgnoreItems.h"
#include "Corvix/search/SearchManager.h"
#include "Corvix/stores/FavoriteFolders.h"
#include "platform/ui/PlainMessageBox.h"

#include <QAction>
#include <QFile>
#include <QMenu>

#include <filesystem>
#include <optional>

namespace corvix {

namespace {

constexpr const char* kCommandProperty = "selectionCommand";
constexpr const char* kBuiltTitleProperty = "titleAsBuilt";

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

std::string shortened(const std::string& text, std::size_t maximum) {
    // By characters, not bytes: never cut a UTF-8 sequence apart.
    const QString whole = QString::fromStdString(text);
    return whole.size() <= qsizetype(maximum) ? text : whole.left(qsizetype(maximum)).toStdString();
}

std::string fillQuotes(const QString& builtTitle, const std::string& inside) {
    QString title = builtTitle;
    title.replace("“”", QString::fromStdString("“" + inside + "”"));
    return title.toStdString();
}

}  // namespace

void QueryWindowContentController::buildSelectionCommandsMenu() {
    auto* menu = new QMenu(view_);
    menu->setObjectName("selectionCommandsMenu");
    addCommand(*menu, "Open", "open", QKeySequence(Qt::CTRL | Qt::Key_O));
    addCommand(*menu, "Open in Window", "openInWindow", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O))
        ->setData(int(kTagOpenInWindow));
    menu->addMenu("Open With")->setObjectName("openWithSubmenu");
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
    addCommand(*menu, "Copy Item", "copy")->setData(int(kTagCopyItem));
    auto* copyMenu = menu->addMenu("Copy");
    copyMenu->setObjectName("copySubmenu");
    addCommand(*copyMenu, "Name", "copyName");
    addCommand(*copyMenu, "Path", "copyPath");
    addCommand(*copyMenu, "Contents", "copyContent");
    addCommand(*copyMenu, "Contents Using OCR", "copyContentUsingOCR");
    menu->addSeparator();
    addCommand(*menu, "Move To Trash", "moveToTrash", QKeySequence(Qt::CTRL | Qt::Key_Backspace));
    addCommand(*menu, "Delete Immediately", "deleteImmediately", QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Backspace));
    menu->addSeparator();
    addCommand(*menu, "Add “” to Favorites", "addToFavorites");
    menu->addSeparator();
    addCommand(*menu, "Ignore “”", "ignoreFolder");
    addCommand(*menu, "Ignore Extension “”", "ignoreExtension");
    menu->addSeparator();
    auto* sharing = menu->addMenu("Sharing");
    sharing->setObjectName("sharingSubmenu");
    sharing->addAction("Item")->setEnabled(false);

    std::weak_ptr<QueryWindowContentController> weak = weak_from_this();
    QObject::connect(menu, &QMenu::aboutToShow, menu, [weak, menu] {
        auto self = weak.lock();
        if (!self) return;
        for (auto* action : menu->actions()) {
            if (!action->isSeparator()) action->setEnabled(self->validateMenuItem(*action));
        }
    });
    // Each command item runs itself, whether chosen in a menu or by its key.
    for (auto* action : menu->findChildren<QAction*>()) {
        const auto command = action->property(kCommandProperty).toString().toStdString();
        if (command.empty()) continue;
        QObject::connect(action, &QAction::triggered, action, [weak, command] {
            if (auto self = weak.lock()) self->runSelectionCommand(command);
        });
    }
    selectionCommandsMenu_ = menu;
}

bool QueryWindowContentController::validateMenuItem(QAction& item) {
    LogFunc(item.text().toStdString() + " " + std::to_string(item.data().toInt()));
    const int tag = item.data().toInt();
    if (tag == kTagSave || tag == kTagSaveAs || tag == kTagManageSavedSearches) return validateMenuItemSavedSearches(item);
    if (tag == kTagStop) return currentSearchManager_ && !currentSearchManager_->shouldStop() &&
                                SearchManager::anySearchesInProgress();
    const auto items = relevantItems();
    if (tag == kTagOpenInWindow) {
        return std::any_of(items.begin(), items.end(), [](const UINodePtr& node) { return node->kind() == UINode::Kind::folder; });
    }
    const QString command = item.property(kCommandProperty).toString();
    const QString builtTitle = item.property(kBuiltTitleProperty).toString();
    if (!builtTitle.isEmpty()) item.setText(builtTitle);
    if (tag == kTagCopyItem) {
        item.setText(items.size() < 2 ? QString("Copy Item") : QString("Copy %1 Items").arg(items.size()));
    }
    if (item.menu()) return !items.empty() && item.menu()->objectName() == "copySubmenu";
    // The items that name their subject in quotation marks are offered only
    // when they apply: otherwise the menu would show them with the marks empty.
    const auto offerNamed = [&item, &builtTitle](std::optional<std::string> subject) {
        item.setVisible(subject.has_value());
        if (subject) item.setText(QString::fromStdString(fillQuotes(builtTitle, *subject)));
        return subject.has_value();
    };
    const UINodePtr first = items.empty() ? nullptr : items.front();
    const std::string path = first ? first->fileURL().path() : std::string();
    if (command == "ignoreFolder") {
        if (!first || IgnoreItems().containsPath(path)) return offerNamed(std::nullopt);
        return offerNamed(shortened(first->displayName(), 64));
    }
    if (command == "ignoreExtension") {
        const std::string extension = first ? first->fileURL().pathExtension() : std::string();
        if (extension.empty() || IgnoreItems().containsExtension(extension)) return offerNamed(std::nullopt);
        return offerNamed(extension);
    }
    if (command == "addToFavorites") {
        std::error_code error;
        if (!first || FavoriteFolders().contains(path) || !std::filesystem::is_directory(path, error)) {
            return offerNamed(std::nullopt);
        }
        return offerNamed(std::filesystem::path(path).filename().string());
    }
    if (items.empty()) return false;
    // Commands whose work belongs to views and windows not built here stay off.
    static const QStringList kAvailable{"open", "openInWindow", "showInFinder", "openParentInFinder", "getInfo", "copy",
                                        "copyName", "copyPath", "moveToTrash", "rename", "deleteImmediately"};
    return kAvailable.contains(command);
}

void QueryWindowContentController::runSelectionCommand(const std::string& command) {
    const auto items = relevantItems();
    if (items.empty()) return;
    if (command == "open") {
        for (const auto& node : items) node->openAction();
    } else if (command == "openInWindow") {
        if (const auto& open = ShellWindowOpeners::shared().openInFolderWindows) open(items);
    } else if (command == "showInFinder") {
        for (const auto& node : items) node->showInFinderAction();
    } else if (command == "openParentInFinder") {
        for (const auto& node : items) node->openParentInFinderAction();
    } else if (command == "getInfo") {
        if (auto failure = items.front()->getInfoAction()) {
            platform::PlainMessageBox box(QMessageBox::Information, UINode::kGetInfoErrorTitle,
                                         QString::fromStdString(*failure), QMessageBox::Ok, window());
            box.exec();
        }
    } else if (command == "copy") {
        UINode::copyURLsOfMultipleItems(items);
    } else if (command == "copyName" || command == "copyPath") {
        UINode::copyPathOfMultipleItems(items, command == "copyName");
    } else if (command == "moveToTrash") {
        std::vector<UINodePtr> trashed;
        for (const auto& node : items) {
            if (!moveItemToTrash(node->fileURL().path())) trashed.push_back(node);
        }
        if (!trashed.empty()) nodeModel_->removeNodes(std::move(trashed));
    } else if (command == "rename") {
        RenameVC::show(items, nodeModel_, window());
    } else if (command == "deleteImmediately") {
        Deletor().deleteUI(items, nodeModel_, window());
    } else if (command == "addToFavorites") {
        FavoriteFolders().add(items.front()->fileURL().path());
    } else if (command == "ignoreFolder") {
        IgnoreItems().addPath(items.front()->fileURL().path());
    } else if (command == "ignoreExtension") {
        IgnoreItems().addFileExtension(items.front()->fileURL().pathExtension());
    }
}

}  // namespace corvix
