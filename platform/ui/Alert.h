#pragma once
// Modal alerts built the one way the program's alerts are built: a message, an
// optional informative text below it and up to three buttons, the first of them
// the default. Every text is shown as it is, never read as markup, so a file
// name such as "<b>x</b>.txt" appears letter for letter. GUI thread, but for
// Alert::show, which any thread may call.

#include <QMessageBox>
#include <QPointer>

#include <functional>
#include <optional>
#include <source_location>
#include <string>

namespace platform {

enum class AlertStyle { warning, informational, critical };

// The buttons, in the order the alert was built with them.
enum class AlertResponse { firstButton, secondButton, thirdButton, none };

class Alert {
public:
    // Buttons in this order: `defaultButton` (the default, answered by Return);
    // then `alternateButton` when given (answered by Escape); then
    // `otherButton`, only when `alternateButton` is given too: an other button
    // without an alternate one is dropped. No informative text gives an empty one.
    Alert(const std::string& messageText, const std::string& defaultButton,
          const std::optional<std::string>& alternateButton = std::nullopt,
          const std::optional<std::string>& otherButton = std::nullopt,
          const std::optional<std::string>& informativeText = std::nullopt, QWidget* parent = nullptr);
    ~Alert();
    Alert(const Alert&) = delete;
    Alert& operator=(const Alert&) = delete;

    // The message box itself (tests, and callers that add to it).
    QMessageBox& box() { return *box_; }
    // The button of `response`; null for one the alert does not have.
    QAbstractButton* button(AlertResponse response) const;
    int buttonCount() const;

    // warning and critical show the caution icon, informational the information icon.
    void setStyle(AlertStyle style);
    // Marks a button as one whose action cannot be undone (with the theme's
    // delete icon where it has one); it stays where it is and stays the default.
    void setDestructive(AlertResponse response);

    // Shows the alert application-modal and waits for the answer; none when
    // it was closed without one of its buttons.
    AlertResponse runModal();

    // A plain critical alert with one "OK" button, from any thread: returns at
    // once, and the alert comes up later on the GUI thread. One is up at a
    // time: the next waits until the one shown is answered. An alert that is
    // already up or waiting with the same texts is not shown again, and at most
    // kMaxWaitingAlerts wait, so a peer that fails request after request cannot
    // bury the user in windows. The informative text is the error's description
    // when given, then, with `withSourceDetails`, the caller's file, function and
    // line. Nothing happens without a Qt application.
    static constexpr std::size_t kMaxWaitingAlerts = 4;
    static void show(const std::string& title, const std::string& message,
                     const std::optional<std::string>& errorDescription = std::nullopt, bool withSourceDetails = false,
                     std::source_location where = std::source_location::current());

private:
    QPointer<QMessageBox> box_;
};

// The alert of a failure: the message, the system's reason below it, one "OK"
// button; shown modally. GUI thread.
void showErrorAlert(const std::string& messageText, const std::string& informativeText, QWidget* parent = nullptr);

// For revealInFileManager: the failure told in an alert over `parent` (while it
// is still there; else over no window).
std::function<void(const std::string&)> revealFailureAlert(QWidget* parent = nullptr);

}  // namespace platform
