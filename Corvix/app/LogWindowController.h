#pragma once
// The log window. While it is open the program's logging is on (in pre-release
// builds logging is on for the whole run and the window leaves it alone); the
// log lines go to the daily log files, which "Show in File Manager" reveals, not
// to this window. The window shows the output of the user's shell scripts.
// Made on the first show() and kept, with its text, for the rest of the run.
// Main thread.

#include <QPlainTextEdit>
#include <QWidget>

#include <string>

class QAction;
class QPushButton;

namespace corvix {

// The window's text: read-only, with a Clear command (tag 3000) that empties it.
class LogText : public QPlainTextEdit {
public:
    static constexpr int kClearTag = 3000;
    explicit LogText(QWidget* parent = nullptr);
    // Empties the text.
    void deleteAll();
    QAction* clearAction() const { return clearAction_; }

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QAction* clearAction_;
};

class LogWindowController : public QWidget {
public:
    static constexpr const char* kShowLogsTitle = "Show in File Manager";
    static constexpr const char* kNotice =
        "\nLogging enabled only when this window is open. Click Show in File Manager to view log files. Log output "
        "will not appear here.\n";
    // The text keeps its last this many characters; older text is dropped a
    // line at a time.
    static constexpr int kMaximumTextLength = 1024 * 1024;

    // Shows the window, making it the first time, and switches logging on
    // (unless this is a pre-release build); answers the window.
    static LogWindowController* show();
    // The window once made, none before.
    static LogWindowController* shared();
    // Installs the shell's log hooks: showing the window, and showing it with
    // text appended (what the user's scripts write).
    static void install();

    // Appends text unchanged at the end and scrolls there; the window need not be open.
    void addToLogString(const std::string& text);
    // Reveals the log files in the file manager.
    void showLogsAction();

    LogText* logTextView() const { return logTextView_; }
    QPushButton* showLogsButton() const { return showLogsButton_; }

protected:
    // Logging goes off again (unless this is a pre-release build).
    void closeEvent(QCloseEvent* event) override;

private:
    LogWindowController();

    LogText* logTextView_;
    QPushButton* showLogsButton_;
};

}  // namespace corvix
