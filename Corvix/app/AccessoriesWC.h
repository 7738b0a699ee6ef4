#pragma once
// The accessories window: a popup of the accessories at the top and the chosen
// accessory's view below it. One window for the whole run; an accessory's widget,
// once made, lives as long as the window, so switching back finds it as it was
// left. Accessories: "none" (an empty view) and "audioPlayer" (the audio player,
// once that part of the program installs its maker in ShellHooks). Main thread.

#include <QWidget>

#include <map>
#include <string>

class QComboBox;

namespace corvix {

class NoneAccessoryVC : public QWidget {
public:
    explicit NoneAccessoryVC(QWidget* parent = nullptr) : QWidget(parent) {}
};

class AccessoriesWC : public QWidget {
public:
    // The Qt property of a menu item that names an accessory.
    static constexpr const char* kIdentifierProperty = "accessoryIdentifier";

    // Makes the window on first use (kept for the rest of the run), brings it to
    // the front and answers it.
    static AccessoriesWC* show();
    static AccessoriesWC* shared();
    // The end of the run: the window and its accessories (the audio player's
    // playback) go while the application object still exists.
    static void releaseShared();

    // Shows the accessory of that identifier, making its widget on first choice. An
    // identifier that names no accessory leaves the container empty.
    void pickAccessory(const std::string& identifier);
    // The popup's action: the item's identifier is the accessory's.
    void accessoryMenuSelectionChangedAction(int popupIndex);

    QComboBox* accessoryPopup() const { return accessoryPopup_; }
    QWidget* accessoryContainer() const { return accessoryContainer_; }
    // The widget shown now, or none.
    QWidget* currentAccessory() const;
    const std::map<std::string, QWidget*>& alreadyRunningAccessories() const { return alreadyRunningAccessories_; }

private:
    AccessoriesWC();
    void windowDidLoad();

    QComboBox* accessoryPopup_;
    QWidget* accessoryContainer_;
    std::map<std::string, QWidget*> alreadyRunningAccessories_;  // owned by the window
};

}  // namespace corvix
