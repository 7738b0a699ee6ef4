#pragma once
// The General settings pane: the helper's hot key and menu-bar item, network
// searches and paired devices, and the text size of the result lists. Each
// control stores its setting first; its action then applies the consequences.
// Main thread.

#include "platform/foundation/NotificationCenter.h"

#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QComboBox;
class QKeySequenceEdit;
class QPushButton;

namespace corvix {

class GeneralVC : public QWidget {
public:
    static constexpr const char* kHotKeyShortcutKey = "hotKeyShortcut";
    static constexpr const char* kOnOffPreferenceDidChange = "ZedorarIrozezuvo.OnOffPreferenceDidChange";
    static constexpr const char* kMenuBarWarning =
        "When enabled, the system tray icon will continue to run in the background after quitting Quorvel.";
    // Shown under the hot-key and tray switches, which stay off.
    static constexpr const char* kHelperMissingText =
        "The hot key and the tray icon need a helper program that Quorvel for Linux does not include.";
    static constexpr const char* kForgetQuestion = "Forget all paired devices?";
    static constexpr const char* kRenewQuestion = "Make a new pairing key?";
    static constexpr const char* kRenewInformativeText =
        "Devices already paired keep working. A device that has not paired yet needs the new key.";
    static constexpr const char* kForgetInformativeText =
        "Any devices connected right now will be disconnected, and every device will need to enter the pairing "
        "code again the next time it connects.";

    explicit GeneralVC(QWidget* parent = nullptr);

    QKeySequenceEdit* shortcutView() const { return shortcutView_; }
    QPushButton* forgetPairedDevicesButton() const { return forgetPairedDevicesButton_; }
    QCheckBox* hotKeySwitch() const { return hotKeySwitch_; }
    QCheckBox* menuBarSwitch() const { return menuBarSwitch_; }
    QLabel* helperMissingLabel() const { return helperMissing_; }
    QCheckBox* networkSwitch() const { return networkSwitch_; }
    QComboBox* textSizeControl() const { return textSizeControl_; }
    // Why network searches are not available although switched on; hidden
    // while there is nothing to say.
    QLabel* networkStatusLabel() const { return networkStatus_; }
    // The pairing key a device is given, hidden as it is typed in a password
    // field, with its Copy and Renew buttons; shown once one exists.
    QLineEdit* pairingKeyField() const { return pairingKeyField_; }
    QPushButton* copyPairingKeyButton() const { return copyPairingKeyButton_; }
    QPushButton* renewPairingKeyButton() const { return renewPairingKeyButton_; }

    // The actions (the settings are already stored when they run).
    void changedPreferences();
    void allowNetworkingChangedPreference();
    void forgetPairedDevicesAction();
    void showInMenuBarAction();
    void textSizeDidChangeAction();
    void copyPairingKeyAction();
    // Asks first; `confirm` false skips the question (tests).
    void renewPairingKeyAction(bool confirm = true);
    // Called by the settings window before it shows the pane.
    void viewWillAppear();

private:
    void updateChanges();
    void shortcutDidChange();
    void updateNetworkStatus();

    QKeySequenceEdit* shortcutView_;
    QCheckBox* hotKeySwitch_;
    QCheckBox* menuBarSwitch_;
    QCheckBox* networkSwitch_;
    QPushButton* forgetPairedDevicesButton_;
    QComboBox* textSizeControl_;
    QLabel* networkStatus_;
    QWidget* pairingKeyRow_;
    QLineEdit* pairingKeyField_;
    QPushButton* copyPairingKeyButton_;
    QPushButton* renewPairingKeyButton_;
    QLabel* helperMissing_ = nullptr;
    platform::ObserverRegistration networkStatusObserver_;
};

}  // namespace corvix
