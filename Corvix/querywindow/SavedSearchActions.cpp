// Saving the window's search: Save, Save As and the validation of their items.
#include "Corvix/querywindow/QueryWindowContentController.h"

#include "Corvix/core/PreferenceKeys.h"
#include "Corvix/querywindow/LocationPopupController.h"
#include "Corvix/querywindow/SavedSearchesMenu.h"
#include "platform/foundation/UUID.h"
#include "platform/ui/Alert.h"

#include <QAction>
#include <QInputDialog>
#include <QPointer>

#include <algorithm>

namespace corvix {

namespace {

constexpr int kSaveSheetMinimumWidth = 360;
constexpr int kSaveSheetMaximumWidth = 720;
constexpr int kSaveSheetMargin = 80;  // the field's frame and the dialog's margins

// The name sheet stays open over a name no saved search may have, after
// saying why.
class SaveSearchNameSheet final : public QInputDialog {
public:
    using QInputDialog::QInputDialog;
    void done(int result) override {
        if (result == QDialog::Accepted) {
            if (const auto problem = savedSearchNameProblem(textValue().toStdString())) {
                platform::Alert alert(*problem, "OK", std::nullopt, std::nullopt, std::nullopt, this);
                alert.runModal();
                return;
            }
        }
        QInputDialog::done(result);
    }
};

}  // namespace

bool QueryWindowContentController::validateMenuItemSavedSearches(QAction& item) {
    const int tag = item.data().toInt();
    if (tag == kTagManageSavedSearches) return !SavedSearches().items().empty();
    if (!currentQuery_ || currentQuery_->baseString().empty()) return false;
    if (tag == kTagSave) {
        if (currentSearch_.displayName.empty()) {
            item.setText("Save");
            return false;
        }
        item.setText(QString::fromStdString("Save Changes To ”" + currentSearch_.displayName + "”"));
        return currentSearch_.dirty;
    }
    return true;
}

// Every write starts from the store as it is now: a handle that has not yet
// heard of another window's save would write that save away.
void QueryWindowContentController::saveAction() {
    SavedSearches store;
    store.update(currentSearch_);
    store.save();
    currentSearch_.dirty = false;
}

std::string QueryWindowContentController::proposedSaveAsName() const {
    std::optional<std::string> rawQuery;
    if (currentQuery_) rawQuery = currentQuery_->baseString();
    return SavedSearches().proposedSaveAsName(currentSearch_, rawQuery);
}

void QueryWindowContentController::saveAsAction() {
    auto* dialog = new SaveSearchNameSheet(window());
    dialog->setObjectName("saveSearchNameSheet");
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle("Save Search");
    dialog->setLabelText("Save the search as:");
    const auto proposed = proposedSaveAsName();
    const QString shown = QString::fromStdString(proposed.empty() ? std::string("Untitled") : proposed);
    dialog->setTextValue(shown);
    // Wide enough for the proposed name (a whole query, often), within reason.
    const int nameWidth = dialog->fontMetrics().horizontalAdvance(shown) + kSaveSheetMargin;
    dialog->resize(std::clamp(nameWidth, kSaveSheetMinimumWidth, kSaveSheetMaximumWidth), dialog->sizeHint().height());
    dialog->setWindowModality(Qt::WindowModal);
    QObject::connect(dialog, &QInputDialog::textValueSelected, dialog, [weak = weak_from_this()](const QString& name) {
        if (auto self = weak.lock()) self->saveCurrentSearchAs(name.trimmed().toStdString());
    });
    dialog->open();
}

void QueryWindowContentController::saveCurrentSearchAs(const std::string& confirmed) {
    // The sheet refuses taken names; a caller without it still gets a free one.
    if (trimmedSavedSearchName(confirmed).empty()) return;
    // The user may have typed a name that another saved search has.
    SavedSearches store;
    const std::string name = store.makeUniqueName(confirmed);
    SavedSearchItem item(platform::UUID().uuidString(), name,
                         queryTextFieldsVC_ ? queryTextFieldsVC_->stringValue() : std::string(),
                         searchInsideSystemAndApps_,
                         searchLocationVC_ ? searchLocationVC_->selectedLocationName() : std::string());
    store.add(item);
    store.save();
    currentSearch_ = item;
}

void QueryWindowContentController::deleteSavedSearchAction() { showSavedSearchesManageWindow(window()); }

void QueryWindowContentController::changeCurrentSavedSearch(const SavedSearchItem& item, bool performSearch) {
    currentSearch_ = item;
    // A saved search that looks in hidden places does so in this window only.
    if (item.searchHiddenLocations) searchInsideSystemAndApps_ = true;
    changeCurrentSearchTextAndSearch(item.queryString, item.location, performSearch);
    currentSearch_.dirty = false;
}

}  // namespace corvix
