/*
 * Shows one accessory widget at a time below the popup that chooses it. A choice in the popup ends
 * in pickAccessory, which sets the popup, takes the widget from alreadyRunningAccessories_ or
 * makes it through accessoryTable, and swaps it into the container. The container's layout is the
 * record of what is shown.
 */
#include "Corvix/app/AccessoriesWC.h"

#include "Corvix/app/ShellHooks.h"

#include <QComboBox>
#include <QVBoxLayout>

#include <functional>

namespace corvix {
namespace {

AccessoriesWC* sharedWindow = nullptr;

// The accessories that can be made, by identifier.
std::map<std::string, std::function<QWidget*()>> accessoryTable() {
    std::map<std::string, std::function<QWidget*()>> table;
    table["none"] = [] { return new NoneAccessoryVC; };
    // The table is built anew at each lookup, so a maker installed after the window opened is
    // still found. Until then this identifier has no entry.
    if (const auto& makePlayer = ShellHooks::shared().makeAudioPlayer) table["audioPlayer"] = makePlayer;
    return table;
}

}  // namespace

AccessoriesWC::AccessoriesWC() : accessoryPopup_(new QComboBox(this)), accessoryContainer_(new QWidget(this)) {
    setWindowTitle(QStringLiteral("Accessories"));
    setWindowFlag(Qt::Tool);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(accessoryPopup_);
    layout->addWidget(accessoryContainer_, 1);
    auto* containerLayout = new QVBoxLayout(accessoryContainer_);
    containerLayout->setContentsMargins(0, 0, 0, 0);
    accessoryPopup_->addItem(QStringLiteral("None"), QStringLiteral("none"));
    accessoryPopup_->addItem(QStringLiteral("Audio Player"), QStringLiteral("audioPlayer"));
    // activated fires for a user's choice only, so the setCurrentIndex call in pickAccessory does
    // not come back here.
    QObject::connect(accessoryPopup_, &QComboBox::activated, this,
                     [this](int index) { accessoryMenuSelectionChangedAction(index); });
    resize(360, 240);
    // Comes last because pickAccessory needs the popup's items and the container's layout.
    windowDidLoad();
}

void AccessoriesWC::windowDidLoad() { pickAccessory("none"); }

AccessoriesWC* AccessoriesWC::show() {
    if (!sharedWindow) sharedWindow = new AccessoriesWC;  // kept for the rest of the run
    // Qualified because the static show() hides the inherited one; a plain call would recurse.
    sharedWindow->QWidget::show();
    sharedWindow->raise();
    sharedWindow->activateWindow();
    return sharedWindow;
}

AccessoriesWC* AccessoriesWC::shared() { return sharedWindow; }

void AccessoriesWC::releaseShared() {
    delete sharedWindow;
    sharedWindow = nullptr;
}

void AccessoriesWC::accessoryMenuSelectionChangedAction(int popupIndex) {
    const QString identifier = accessoryPopup_->itemData(popupIndex).toString();
    if (!identifier.isEmpty()) pickAccessory(identifier.toStdString());
}

QWidget* AccessoriesWC::currentAccessory() const {
    auto* layout = accessoryContainer_->layout();
    return layout->count() > 0 ? layout->itemAt(0)->widget() : nullptr;
}

void AccessoriesWC::pickAccessory(const std::string& identifier) {
    // The last popup item of that identifier, as a menu would find it.
    int match = -1;
    for (int index = 0; index < accessoryPopup_->count(); ++index) {
        if (accessoryPopup_->itemData(index).toString().toStdString() == identifier) match = index;
    }
    if (match >= 0) accessoryPopup_->setCurrentIndex(match);

    QWidget* accessory = nullptr;
    if (auto running = alreadyRunningAccessories_.find(identifier); running != alreadyRunningAccessories_.end()) {
        accessory = running->second;
    } else {
        const auto table = accessoryTable();
        if (auto maker = table.find(identifier); maker != table.end()) {
            accessory = maker->second();
            // While shown, the widget is a child of the container, itself a child of the window,
            // so the window deletes it in either place.
            accessory->setParent(this);
            alreadyRunningAccessories_[identifier] = accessory;
        }
    }

    auto* layout = accessoryContainer_->layout();
    if (auto* shown = currentAccessory()) {
        layout->removeWidget(shown);
        shown->hide();
        shown->setParent(this);  // detached, not destroyed
    }
    if (accessory) {
        layout->addWidget(accessory);
        // Needed for a reused widget too, since it was hidden when it was swapped out.
        accessory->show();
    }
}

}  // namespace corvix
