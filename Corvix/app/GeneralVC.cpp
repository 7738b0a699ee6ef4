/*
 * Builds the settings form and carries each change from its control to the part of the program it
 * concerns. A click stores the value, then runs an action that works through AppDelegate, a
 * notification or a ShellHooks function; the pane holds no networking or pairing code of its own.
 * Hooks may be unset, so each is tested before it is called. The network status and pairing key
 * are read afresh through the hooks at construction, before the pane is shown, after a renewal and
 * on each status notification.
 */
#include "Corvix/app/GeneralVC.h"

#include "Corvix/app/AppDelegate.h"
#include "Corvix/app/ShellHooks.h"
#include "Corvix/core/Error.h"
#include "Corvix/core/GCDAdditions.h"
#include "Corvix/core/GuruMeditation.h"
#include "Corvix/core/Logger.h"
#include "Corvix/core/PreferenceKeys.h"
#include "Corvix/network/QuorvelNetworking.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/ui/DistributedNotificationCenter.h"
#include "platform/ui/PlainMessageBox.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QComboBox>
#include <QFormLayout>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace corvix {
namespace {

// Settings are read by enum name but written by string key; this conversion keeps both on the same
// entry.
std::string key(Preferences::Keys name) { return std::string(Preferences::keyName(name)); }

// A switch bound to a Boolean setting: it shows the stored value and stores each
// change before its action runs.
QCheckBox* boundSwitch(const QString& title, Preferences::Keys name, QWidget* parent, std::function<void()> action) {
    auto* control = new QCheckBox(title, parent);
    control->setChecked(Preferences::boolean(name));
    // clicked comes from the user and not from setChecked(), so code can correct the box without
    // storing a value or running the action. The constructor and showInMenuBarAction() both depend
    // on this; toggled would fire there too.
    QObject::connect(control, &QCheckBox::clicked, control, [name, action = std::move(action)](bool on) {
        Preferences::defaults().set(key(name), on);
        action();
    });
    return control;
}

// Asks before something that cannot be undone; true when the user chose `action`.
bool askToGoOn(QWidget* parent, const char* question, const char* informative, const QString& action) {
    platform::PlainMessageBox alert(QMessageBox::Warning, QStringLiteral("Quorvel"), QString::fromUtf8(question),
                                    QMessageBox::NoButton, parent);
    alert.setInformativeText(QString::fromUtf8(informative));
    auto* goOn = alert.addButton(action, QMessageBox::DestructiveRole);
    alert.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    // Return therefore confirms, while Escape falls to Cancel as the one button with the reject
    // role.
    alert.setDefaultButton(goOn);
    alert.exec();
    // With custom buttons the result of exec() does not identify the choice, so the clicked button
    // itself is compared.
    return alert.clickedButton() == goOn;
}

}  // namespace

// Members are initialised in the order the class declares them, not in the order of this list.
// pairingKeyRow_ has to stay declared before the field and the two buttons, which take it as their
// parent.
GeneralVC::GeneralVC(QWidget* parent)
    : QWidget(parent), shortcutView_(new QKeySequenceEdit(this)),
      hotKeySwitch_(boundSwitch(QStringLiteral("Bring a search window to the front with the hot key"),
                                Preferences::Keys::bringToFrontHotKey, this, [this] { changedPreferences(); })),
      menuBarSwitch_(boundSwitch(QStringLiteral("Show Quorvel in the system tray"), Preferences::Keys::showInMenuBar,
                                 this, [this] { showInMenuBarAction(); })),
      networkSwitch_(boundSwitch(QStringLiteral("Allow searches from paired devices on the network"),
                                 Preferences::Keys::allowNetworkSearches, this,
                                 [this] { allowNetworkingChangedPreference(); })),
      forgetPairedDevicesButton_(new QPushButton(QStringLiteral("Forget Paired Devices…"), this)),
      textSizeControl_(new QComboBox(this)),
      networkStatus_(new QLabel(this)),
      pairingKeyRow_(new QWidget(this)),
      pairingKeyField_(new QLineEdit(pairingKeyRow_)),
      copyPairingKeyButton_(new QPushButton(QStringLiteral("Copy"), pairingKeyRow_)),
      renewPairingKeyButton_(new QPushButton(QStringLiteral("Renew…"), pairingKeyRow_)) {
    auto* layout = new QFormLayout(this);
    layout->addRow(hotKeySwitch_);
    layout->addRow(QStringLiteral("Hot key:"), shortcutView_);
    layout->addRow(menuBarSwitch_);
    // Both switches only start the helper, which is built nowhere here: they
    // are shown, off and disabled, with the reason.
    helperMissing_ = new QLabel(QString::fromUtf8(kHelperMissingText), this);
    helperMissing_->setObjectName(QStringLiteral("helperMissing"));
    helperMissing_->setWordWrap(true);
    layout->addRow(QString(), helperMissing_);
    // Only the display is switched off. The stored settings keep their values, so
    // Preferences::boolean() may still answer true for a box that shows no tick.
    for (auto* control : {hotKeySwitch_, menuBarSwitch_}) {
        control->setChecked(false);
        control->setEnabled(false);
    }
    layout->addRow(networkSwitch_);
    networkStatus_->setObjectName(QStringLiteral("networkStatus"));
    networkStatus_->setWordWrap(true);
    layout->addRow(QString(), networkStatus_);
    pairingKeyField_->setReadOnly(true);
    pairingKeyField_->setEchoMode(QLineEdit::Password);
    pairingKeyField_->setObjectName(QStringLiteral("pairingKey"));
    auto* pairingKeyLayout = new QHBoxLayout(pairingKeyRow_);
    pairingKeyLayout->setContentsMargins(0, 0, 0, 0);
    pairingKeyLayout->addWidget(pairingKeyField_, 1);
    pairingKeyLayout->addWidget(copyPairingKeyButton_);
    pairingKeyLayout->addWidget(renewPairingKeyButton_);
    layout->addRow(QStringLiteral("Pairing key:"), pairingKeyRow_);
    layout->addRow(QString(), forgetPairedDevicesButton_);
    layout->addRow(QStringLiteral("Result list text size:"), textSizeControl_);

    // The recorder keeps the shortcut as portable text under "hotKeyShortcut"; the
    // helper reads the same text.
    if (const auto stored = Preferences::defaults().stringForKey(kHotKeyShortcutKey)) {
        shortcutView_->setKeySequence(QKeySequence::fromString(QString::fromStdString(*stored), QKeySequence::PortableText));
    }
    shortcutView_->setEnabled(false);
    QObject::connect(shortcutView_, &QKeySequenceEdit::editingFinished, this, [this] { shortcutDidChange(); });

    // The number is attached as item data, so saving and looking up do not depend on the text
    // shown.
    for (int size : {10, 11, 12, 13, 14, 16, 18}) textSizeControl_->addItem(QString::number(size), size);
    // A stored 13 is found at index 3. A size that is not in the list, such as 15, gives -1; the
    // selection is then left alone and the stored value stays until the user picks another.
    const int current = textSizeControl_->findData(static_cast<int>(Preferences::integer(Preferences::Keys::listTextSize)));
    if (current >= 0) textSizeControl_->setCurrentIndex(current);
    // activated answers only a choice by the user, so the setCurrentIndex() above does not write
    // the setting back.
    QObject::connect(textSizeControl_, &QComboBox::activated, this, [this](int index) {
        Preferences::defaults().set(key(Preferences::Keys::listTextSize),
                                    static_cast<std::int64_t>(textSizeControl_->itemData(index).toInt()));
        textSizeDidChangeAction();
    });

    QObject::connect(forgetPairedDevicesButton_, &QPushButton::clicked, this, [this] { forgetPairedDevicesAction(); });
    QObject::connect(copyPairingKeyButton_, &QPushButton::clicked, this, [this] { copyPairingKeyAction(); });
    QObject::connect(renewPairingKeyButton_, &QPushButton::clicked, this, [this] { renewPairingKeyAction(); });
    auto& center = platform::NotificationCenter::defaultCenter();
    // The callback is sent to the main queue because it changes widgets. It captures this, so the
    // registration is held in a member of the pane.
    networkStatusObserver_ = platform::ObserverRegistration(
        center, center.addObserver(QuorvelNetworking::kStatusDidChangeNotification, nullptr,
                                   &platform::OperationQueue::main(),
                                   [this](const platform::Notification&) { updateNetworkStatus(); }));
    // Fills the label and shows or hides the key row now, without waiting for a first
    // notification.
    updateNetworkStatus();
    setFocusPolicy(Qt::StrongFocus);
}

void GeneralVC::shortcutDidChange() {
    auto& defaults = Preferences::defaults();
    // Portable text does not vary with the user's language: Ctrl+Shift+F is stored as
    // "Ctrl+Shift+F". A cleared recorder stores an empty string.
    defaults.set(kHotKeyShortcutKey, shortcutView_->keySequence().toString(QKeySequence::PortableText).toStdString());
    // On disk before the helper is told to read it.
    defaults.synchronize();
    // The post happens a moment later, outside the editor's signal. The lambda captures nothing,
    // so it can still run after the pane is gone.
    GCDAdditions::perform(0.01, std::nullopt, [] {
        platform::DistributedNotificationCenter::defaultCenter().post(AppDelegate::kPreferencesChangedNotification);
    });
}

void GeneralVC::viewWillAppear() {
    const auto& hasPaired = ShellHooks::shared().hasPairedDevices;
    // The pairings may have changed since the pane was last shown, so the button is set again each
    // time. An unset hook counts as no paired devices.
    forgetPairedDevicesButton_->setEnabled(hasPaired && hasPaired());
    updateNetworkStatus();
}

// Chooses one message: a status reported by the hook wins; failing that, a port other than 0 with
// the setting on gives the listening text; otherwise the label is hidden. With no status, port
// 5000 and searches allowed, it reads "Listening for paired devices on port 5000."
void GeneralVC::updateNetworkStatus() {
    const auto& hooks = ShellHooks::shared();
    std::optional<std::string> text = hooks.networkingStatus ? hooks.networkingStatus() : std::nullopt;
    const std::uint16_t port = hooks.networkingPort ? hooks.networkingPort() : 0;
    if (!text && port != 0 && Preferences::boolean(Preferences::Keys::allowNetworkSearches)) {
        text = "Listening for paired devices on port " + std::to_string(port) + ".";
    }
    networkStatus_->setText(QString::fromStdString(text.value_or(std::string())));
    networkStatus_->setVisible(text.has_value());

    // This local variable hides the file's key() function for the rest of the method.
    const std::optional<std::string> key = hooks.pairingKeyText ? hooks.pairingKeyText() : std::nullopt;
    pairingKeyField_->setText(QString::fromStdString(key.value_or(std::string())));
    // Hiding the whole form row takes its "Pairing key:" caption along; hiding only pairingKeyRow_
    // would leave the caption standing.
    if (auto* row = qobject_cast<QFormLayout*>(layout())) row->setRowVisible(pairingKeyRow_, key.has_value());
}

void GeneralVC::copyPairingKeyAction() {
    // text() returns the real key although the field masks it on screen. Without a key the
    // clipboard keeps what it held.
    if (pairingKeyField_->text().isEmpty()) return;
    QGuiApplication::clipboard()->setText(pairingKeyField_->text());
}

void GeneralVC::renewPairingKeyAction(bool confirm) {
    if (confirm && !askToGoOn(this, kRenewQuestion, kRenewInformativeText, QStringLiteral("Renew"))) return;
    const auto& renewKey = ShellHooks::shared().renewPairingKey;
    // An unset hook is reported to the user just like a renewal that failed.
    if (!renewKey || !renewKey()) {
        platform::PlainMessageBox failed(QMessageBox::Warning, QStringLiteral("Quorvel"),
                                         QStringLiteral("A new pairing key could not be made or stored."),
                                         QMessageBox::Ok, this);
        failed.exec();
    }
    // Runs after a failure as well, so the field shows whatever key the hook now gives.
    updateNetworkStatus();
}

void GeneralVC::changedPreferences() {
    updateChanges();
}

void GeneralVC::showInMenuBarAction() {
    // boundSwitch() has already stored the new value, so this reads the state just chosen;
    // switching off skips the warning.
    if (Preferences::boolean(Preferences::Keys::showInMenuBar)) {
        platform::PlainMessageBox alert(QMessageBox::Information, QStringLiteral("Quorvel"),
                                        QString::fromUtf8(kMenuBarWarning), QMessageBox::NoButton, this);
        auto* ok = alert.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
        alert.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
        alert.setDefaultButton(ok);
        alert.exec();
        // Any answer but OK takes the change back, first in the store and then in the box. The box
        // does not emit clicked for this, so the action is not entered again.
        if (alert.clickedButton() != ok) {
            Preferences::defaults().set(key(Preferences::Keys::showInMenuBar), false);
            menuBarSwitch_->setChecked(false);
        }
    }
    // Reached after a cancelled warning too, so the helper calls always follow the value finally
    // stored.
    updateChanges();
}

void GeneralVC::updateChanges() {
    if (auto* delegate = AppDelegate::shared()) {
        delegate->activateOrQuitHotKeyStatusMenuSupportApp();
        delegate->tellHotKeyStatusMenuSupportAppPrefsChanged();
    }
}

void GeneralVC::allowNetworkingChangedPreference() {
    LogFunc("allowNetworkingChangedPreference");
    // Observers run with the new value already stored, and before the open sessions are ended
    // below.
    platform::NotificationCenter::defaultCenter().post(kOnOffPreferenceDidChange);
    // Switching network searches off also ends the sessions already open, not
    // only the advertising.
    const auto& disconnect = ShellHooks::shared().disconnectAllActiveConnections;
    if (!Preferences::boolean(Preferences::Keys::allowNetworkSearches) && disconnect) disconnect();
}

void GeneralVC::forgetPairedDevicesAction() {
    // Cancelling leaves pairings and connections as they were.
    if (!askToGoOn(this, kForgetQuestion, kForgetInformativeText, QStringLiteral("Forget"))) return;
    const auto& hooks = ShellHooks::shared();
    // Pairings are removed before the sessions end, so a device that is cut off and returns at
    // once does not meet a pairing still waiting to be deleted.
    if (hooks.forgetPairedDevices) hooks.forgetPairedDevices();
    if (hooks.disconnectAllActiveConnections) hooks.disconnectAllActiveConnections();
    // What the store still holds decides, not what the deletion answered.
    const bool remaining = hooks.hasPairedDevices && hooks.hasPairedDevices();
    // While pairings remain the button stays enabled, so the user can try again.
    forgetPairedDevicesButton_->setEnabled(remaining);
    if (remaining) {
        GuruMeditation::showErrorAlert(Error("PairedDevices", 1, "Some paired devices could not be forgotten.")
                                           .withUserInfo(Error::kRecoverySuggestionKey,
                                                         "They can still connect. Try again, or remove them from "
                                                         "the keyring."));
    }
}

// The combo box's handler stored the size before calling this, so observers that read the setting
// get the new one.
void GeneralVC::textSizeDidChangeAction() { Preferences::PostDidChangeNotification(); }

}  // namespace corvix
