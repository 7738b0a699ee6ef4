/*
 * Fills the saved-search and group menus and runs the table dialog where saved searches are
 * renamed and deleted. Nothing here holds a long-lived store: reads and writes of saved searches
 * construct a new SavedSearches, so they start from what is stored at that moment. An edit in the
 * dialog goes to such a store and is saved, and the change notice then brings the new state back
 * through reload(), which rebuilds the table. The name rules sit in savedSearchNameProblem(),
 * which the dialog asks before a rename is written. Menu entries made here carry a property, so a
 * refill can take out its own entries and leave the menu's fixed items.
 */
#include "Corvix/querywindow/SavedSearchesMenu.h"

#include "Corvix/stores/GroupStore.h"
#include "platform/ui/Alert.h"
#include "platform/ui/SymbolIcons.h"
#include "platform/ui/MenuText.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QTableWidget>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvix {

namespace {

// Dynamic property that marks an action as made by one of the fill functions. On a fixed item it
// is unset and reads as false, so that item stays.
constexpr const char* kFilledEntryProperty = "savedSearchEntry";

// actions() returns a copy of the list, so removing while looping does not disturb the iteration.
// Removing an action from a menu does not delete it; deleteLater() does that once control is back
// in the event loop, so an action whose signal is still being handled is not destroyed under it.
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
    // The table starts without a parent and gets one when the layout takes it. The signals are
    // connected before the first reload(), which is why reload() has to silence the table itself.
    explicit SavedSearchesManageWindow(QWidget* parent) : QDialog(parent), table_(new QTableWidget(0, 2)) {
        setObjectName("savedSearchesManageWindow");
        setWindowTitle("Saved Searches");
        setAttribute(Qt::WA_DeleteOnClose);
        resize(520, 320);
        table_->setObjectName("savedSearchesList");
        table_->setHorizontalHeaderLabels({"Name", "Query"});
        table_->horizontalHeader()->setStretchLastSection(true);
        table_->horizontalHeader()->resizeSection(0, 180);
        table_->verticalHeader()->hide();
        table_->setSelectionBehavior(QAbstractItemView::SelectRows);
        table_->setSelectionMode(QAbstractItemView::SingleSelection);
        table_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                QAbstractItemView::SelectedClicked);
        deleteButton_ = new QPushButton("Delete");
        deleteButton_->setObjectName("deleteSavedSearch");
        auto* close = new QPushButton("Close");
        auto* buttons = new QHBoxLayout;
        buttons->addWidget(deleteButton_);
        buttons->addStretch(1);
        buttons->addWidget(close);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(table_);
        layout->addLayout(buttons);
        connect(deleteButton_, &QPushButton::clicked, this, [this] { deleteSelected(); });
        connect(close, &QPushButton::clicked, this, &QDialog::close);
        connect(table_, &QTableWidget::itemSelectionChanged, this, [this] { updateButtons(); });
        connect(table_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) { renamed(item); });
        // The registration ends with the window, and no call comes after that.
        observer_ = SavedSearches::didChange([this] { reload(); });
        reload();
    }

    QTableWidget* table() const { return table_; }

private:
    // Reads the store again and rebuilds the rows, keeping items_ and the table in step: row r
    // shows items_[r]. The blocker is needed because setItem() emits itemChanged, which would run
    // renamed() for rows nobody edited. It also holds back itemSelectionChanged, so
    // updateButtons() is called by hand at the end.
    void reload() {
        items_ = SavedSearches().menuItems();
        const QSignalBlocker quiet(table_);
        table_->clearContents();
        table_->setRowCount(int(items_.size()));
        for (std::size_t row = 0; row < items_.size(); ++row) {
            auto* name = new QTableWidgetItem(platform::symbolIcon(items_[row].image()),
                                              QString::fromStdString(items_[row].displayName));
            auto* query = new QTableWidgetItem(QString::fromStdString(items_[row].queryString));
            // The query column is for reading only; edit triggers apply to the whole table, so the
            // flag is taken from each cell.
            query->setFlags(query->flags() & ~Qt::ItemIsEditable);
            table_->setItem(int(row), 0, name);
            table_->setItem(int(row), 1, query);
        }
        table_->clearSelection();
        updateButtons();
    }
    void updateButtons() { deleteButton_->setEnabled(!table_->selectedItems().isEmpty()); }

    // Runs for changes to a cell that are not blocked. Only column 0 holds a name, and the row
    // must still have a counterpart in items_.
    void renamed(QTableWidgetItem* cell) {
        const int row = cell->row();
        if (cell->column() != 0 || row < 0 || std::size_t(row) >= items_.size()) return;
        // A copy takes the new name, while items_ keeps the old one until reload() replaces it.
        // The old name is needed below to undo a refused edit.
        auto item = items_[std::size_t(row)];
        const auto name = trimmedSavedSearchName(cell->text().toStdString());
        if (name == item.displayName) return;
        // The item's own id is exempt, so only other searches can clash: with "Mail" and "Photos"
        // stored, renaming "Photos" to "Mail" is refused and the cell goes back to "Photos".
        if (const auto problem = savedSearchNameProblem(name, item.id)) {
            platform::Alert alert(*problem, "OK", std::nullopt, std::nullopt, std::nullopt, this);
            alert.runModal();
            const QSignalBlocker quiet(table_);
            cell->setText(QString::fromStdString(item.displayName));
            return;
        }
        item.displayName = name;
        SavedSearches store;
        store.update(item);
        store.save();  // its broadcast rebuilds the table
    }

    // Rows are selected whole, so the selection holds both cells of one row and the first is
    // enough to find it. The item is copied before the question is asked, because the alert runs
    // an event loop in which a store change may call reload() and replace items_.
    void deleteSelected() {
        const auto selected = table_->selectedItems();
        if (selected.isEmpty()) return;
        const int row = selected.front()->row();
        if (row < 0 || std::size_t(row) >= items_.size()) return;
        const auto item = items_[std::size_t(row)];
        if (!askDelete(item.displayName)) return;
        SavedSearches store;
        store.deleteItem(item);
        store.save();
    }

    // True only for the Delete button; every other way out of the alert counts as keeping the
    // search.
    bool askDelete(const std::string& name) {
        platform::Alert alert("Are you sure you want to delete the search “" + name + "”?", "Delete",
                              std::string("Cancel"), std::nullopt,
                              std::string("This item will be deleted immediately. You can’t undo this action."), this);
        alert.setStyle(platform::AlertStyle::critical);
        alert.setDestructive(platform::AlertResponse::firstButton);
        // Return and Escape both keep the search: deleting takes a click on Delete.
        auto* cancel = alert.button(platform::AlertResponse::secondButton);
        alert.box().setDefaultButton(qobject_cast<QPushButton*>(cancel));
        alert.box().setEscapeButton(cancel);
        return alert.runModal() == platform::AlertResponse::firstButton;
    }

    QTableWidget* table_;
    QPushButton* deleteButton_ = nullptr;
    // The saved searches as last loaded, in row order. Cells hold only text, so this is the way
    // from a row back to an id.
    std::vector<SavedSearchItem> items_;
    platform::ObserverRegistration observer_;
};

// The one management window. It deletes itself on closing, and the QPointer then turns null, which
// tells showSavedSearchesManageWindow() to make a new one.
QPointer<SavedSearchesManageWindow>& manageWindow() {
    static QPointer<SavedSearchesManageWindow> window;
    return window;
}

}  // namespace

void fillSavedSearchesMenu(QMenu& menu, std::function<void(const SavedSearchItem&)> choose) {
    removeFilledEntries(menu);
    for (const auto& item : SavedSearches().menuItems()) {
        auto* action =
            menu.addAction(platform::symbolIcon(item.image()), platform::menuText(QString::fromStdString(item.displayName)));
        action->setProperty(kFilledEntryProperty, true);
        // The entry holds its own copy of the search as it was when the menu was filled; later
        // changes show only after another fill. With the action as context, the connection ends
        // when the action is deleted.
        QObject::connect(action, &QAction::triggered, action, [choose, item] { choose(item); });
    }
}

void fillGroupsMenu(QMenu& menu, std::function<void(const std::string& title, const SearchLocation&)> choose) {
    removeFilledEntries(menu);
    for (const auto& entry : GroupStore::defaultStore().menuItems()) {
        auto* action =
            menu.addAction(platform::symbolIcon(GroupStore::groupIcon), platform::menuText(QString::fromStdString(entry.title)));
        action->setProperty(kFilledEntryProperty, true);
        QObject::connect(action, &QAction::triggered, action,
                         [choose, title = entry.title, location = entry.location] { choose(title, location); });
    }
}

QWidget* savedSearchesManageWindow() { return manageWindow().data(); }

std::string trimmedSavedSearchName(const std::string& name) {
    return QString::fromStdString(name).trimmed().toStdString();
}

// Trims the name itself, so callers may pass raw input. The comparison is exact and case counts:
// beside a stored "Mail", the input " Mail " is refused and "mail" is accepted.
std::optional<std::string> savedSearchNameProblem(const std::string& name, const std::string& exceptId) {
    const auto trimmed = trimmedSavedSearchName(name);
    if (trimmed.empty()) return std::string("A saved search needs a name. Try another name.");
    for (const auto& item : SavedSearches().items()) {
        if (item.id != exceptId && item.displayName == trimmed) {
            return "A search with the name " + trimmed + " already exists. Try another name.";
        }
    }
    return std::nullopt;
}

// The parent matters only when the window is created. If it is already open, a call from another
// window raises it and leaves its parent as it was.
void showSavedSearchesManageWindow(QWidget* parent) {
    auto& window = manageWindow();
    if (!window) window = new SavedSearchesManageWindow(parent);
    window->show();
    window->raise();
    window->activateWindow();
}

}  // namespace corvix
