#pragma once
// The small window that shows a pairing PIN to the user: one label holding the
// PIN with blanks between its groups, and a button that throws the PIN away.
// At most one is on screen; a new PIN replaces it. It appears without taking
// the focus from what the user is doing (any host on the network can ask for a
// PIN), and closes when its PIN is redeemed, refused, replaced or expires.
//
// Object names for tests: "textLabel" (the label), "ignoreButton".
// Main thread.

#include <QWidget>

#include <string>

class QLabel;

namespace corvix {

class NetworkingKeyPromptWC final : public QWidget {
public:
    // The label's text before the PIN is put in place of "****".
    static constexpr const char* kLabelTemplate =
        "Enter this code on your device to pair it with this computer:<br><br>"
        "<span style=\"font-size:22pt; font-weight:600; letter-spacing:2px\">****</span>";

    // Closes the window on screen, if any, and shows a new one with `key`.
    static void present(const std::string& key);
    // Closes the window on screen, if any.
    static void dismiss();
    // The window on screen; nullptr when none is.
    static NetworkingKeyPromptWC* current();

    const std::string& key() const { return key_; }
    QLabel* textLabel() const { return textLabel_; }

    // The button's action: the PIN can no longer be redeemed, and the window goes.
    void ignoreAction();

    explicit NetworkingKeyPromptWC(std::string key);
    ~NetworkingKeyPromptWC() override;

private:
    QLabel* textLabel_ = nullptr;
    std::string key_;
};

// Makes this window the one pairing shows its PINs in. Once at launch.
void installNetworkingKeyPrompt();

}  // namespace corvix
