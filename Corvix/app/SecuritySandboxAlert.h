#pragma once
// A small modal window that asks the user to choose a disk so that a search may
// read it. Linux has no sandbox: nothing in the program presents it now; it is
// kept as a ready dialog for access that the user must grant. The caller sets the
// URL before the window is shown, runs it with exec() and reads 1 (choose) or 0
// (cancel), then presents its own folder chooser on 1. Main thread.

#include "platform/foundation/URL.h"

#include <QDialog>

#include <optional>

class QLabel;

namespace corvix {

class SecuritySandboxAlert : public QDialog {
public:
    static constexpr const char* kDefaultText = "Please choose the disk that holds the item to search.";

    explicit SecuritySandboxAlert(std::optional<platform::URL> url = std::nullopt, QWidget* parent = nullptr);

    QLabel* textOne() const { return textOne_; }
    void cancelButtonAction() { done(0); }
    void chooseButtonAction() { done(1); }

    // The text for an item: it names the disk that holds it twice.
    static std::string textForDisk(const std::string& diskName);

private:
    void windowDidLoad();

    QLabel* textOne_;
    std::optional<platform::URL> url_;
};

}  // namespace corvix
