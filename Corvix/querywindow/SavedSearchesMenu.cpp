#include "Corvix/querywindow/SavedSearchesMenu.h"

#include "Corvix/stores/GroupStore.h"
#include "platform/ui/SymbolIcons.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvix {

namespace {

constexpr const char* kFilledEntryProperty = "savedSearchEntry";

void removeFilledEntries(QMenu& menu) {
    for (auto* action : menu.actions()) {
        if (action->property(kFilledEntryProperty).toBool()) {
            menu.removeAction(action);
            action->deleteLater();
        }
    }
}

class SavedSearchesManageWindow final : public QDialog {
public:
    explicit SavedSearchesManageWindow(QWidget* parent) : QDialog(parent), list_(new QListWidget) {
        setObjectName("savedSearchesManageWindow");
        setWindowTitle("Saved Searches");
        setAttribute(Qt::WA_DeleteOnClose);
        list_->setObjectName("savedSearchesList");
        auto* rename = new QPushButton("Rename...");
        auto* remove = new QPushButton("Delete");
        remove->setObjectName("deleteSavedSearch");
        auto* buttons = new QHBoxLayout;
        buttons->addWidget(rename);
        buttons->addWidget(remove);
        buttons->addStretch(1);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(list_);
        layout->addLayout(buttons);
        connect(remove, &QPushButton::clicked, this, [this] { deleteSelected(); });
        connect(rename, &QPushButton::clicked, this, [this] { renameSelected(); });
        observer_ = SavedSearches::didChange([self = QPointer(this)] {
            if (self) self->reload();
        });
        reload();
    }

private:
    void reload() {
        items_ = store_.menuItems();
        list_->clear();
        for (const auto& item : items_) list_->addItem(QString::fromStdString(item.displayName));
    }
    void deleteSelected() {
        const int row = list_->currentRow();
        if (row < 0 || std::size_t(row) >= items_.size()) return;
        store_.deleteItem(items_[std::size_t(row)]);
        store_.save();
    }
    void renameSelected() {
        const int row = list_->currentRow();
        if (row < 0 || std::size_t(row) >= items_.size()) return;
        bool confirmed = false;
        const auto name = QInputDialog::getText(this, "Rename Saved Search", "Name:", QLineEdit::Normal,
                                                QString::fromStdString(items_[std::size_t(row)].displayName), &confirmed)
                              .trimmed()
                              .toStdString();
        if (!confirmed || name.empty() || name == items_[std::size_t(row)].displayName) return;
        auto item = items_[std::size_t(row)];
        item.displayName = store_.makeUniqueName(name);
        store_.update(item);
        store_.save();
    }

    QListWidget* list_;
    SavedSearches store_;
    std::vector<SavedSearchItem> items_;
    platform::ObserverRegistration observer_;
};

QPointer<SavedSearchesManageWindow>& manageWindow() {
    static QPointer<SavedSearchesManageWindow> window;
    return window;
}

}  // namespace

void fillSavedSearchesMenu(QMenu& menu, std::function<void(const SavedSearchItem&)> choose) {
    removeFilledEntries(menu);
    for (const auto& item : SavedSearches().menuItems()) {
        auto* action = menu.addAction(platform::symbolIcon(item.image()), QString::fromStdString(item.displayName));
        action->setProperty(kFilledEntryProperty, true);
        QObject::connect(action, &QAction::triggered, action, [choose, item] { choose(item); });
    }
}

void fillGroupsMenu(QMenu& menu, std::function<void(const std::string& title, const SearchLocation&)> choose) {
    removeFilledEntries(menu);
    for (const auto& entry : GroupStore::defaultStore().menuItems()) {
        auto* action = menu.addAction(platform::symbolIcon(GroupStore::groupIcon), QString::fromStdString(entry.title));
        action->setProperty(kFilledEntryProperty, true);
        QObject::connect(action, &QAction::triggered, action,
                         [choose, title = entry.title, location = entry.location] { choose(title, location); });
    }
}

void showSavedSearchesManageWindow(QWidget* parent) {
    auto& window = manageWindow();
    if (!window) window = new SavedSearchesManageWindow(parent);
    window->show();
    window->raise();
    window->activateWindow();
}

}  // namespace corvix
