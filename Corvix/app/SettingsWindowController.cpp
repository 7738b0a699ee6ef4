#include "Corvix/app/SettingsWindowController.h"

#include "Corvix/app/FavoriteFoldersVC.h"
#include "Corvix/app/GeneralVC.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QStackedWidget>

namespace corvix {
namespace {
SettingsWindowController* sharedWindow = nullptr;
}  // namespace

SettingsWindowController::SettingsWindowController()
    : outlineView_(new QListWidget(this)), panes_(new QStackedWidget(this)) {
    setWindowTitle(QStringLiteral("Settings"));
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QHBoxLayout(this);
    outlineView_->setFixedWidth(170);
    outlineView_->setSelectionMode(QAbstractItemView::SingleSelection);
    layout->addWidget(outlineView_);
    layout->addWidget(panes_, 1);
    displayItems_ = {{QStringLiteral("General"), new GeneralVC},
                     {QStringLiteral("Favorite Folders"), new FavoriteFoldersVC}};
    for (const auto& item : displayItems_) {
        outlineView_->addItem(item.title);
        panes_->addWidget(item.viewController);
    }
    QObject::connect(outlineView_, &QListWidget::currentRowChanged, panes_, &QStackedWidget::setCurrentIndex);
    outlineView_->setCurrentRow(0);
    resize(640, 420);
}

SettingsWindowController::~SettingsWindowController() {
    if (sharedWindow == this) sharedWindow = nullptr;
}

void SettingsWindowController::show() {
    if (!sharedWindow) sharedWindow = new SettingsWindowController;
    sharedWindow->QWidget::show();
    sharedWindow->raise();
    sharedWindow->activateWindow();
}

SettingsWindowController* SettingsWindowController::shared() { return sharedWindow; }

QWidget* SettingsWindowController::selectedPane() const { return panes_->currentWidget(); }

void SettingsWindowController::selectRow(int row) {
    outlineView_->clearSelection();
    outlineView_->setCurrentRow(row);
}

}  // namespace corvix
