/*
 * Keeps one text window for the whole run, appends text at its end and trims the oldest text from
 * its front. install() fills two shell hooks, and both go through show(), which makes the window
 * on first use; the script hook then passes its text to addToLogString(). Closing only hides the
 * window, so sharedWindow and its text remain valid for the next show(). Outside pre-release
 * builds show() turns logging on and an accepted close turns it off.
 */
#include "Corvix/app/LogWindowController.h"

#include "Corvix/app/App.h"
#include "Corvix/app/ShellHooks.h"
#include "Corvix/core/Logger.h"
#include "Corvix/querywindow/ShellWindowOpeners.h"
#include "platform/ui/Alert.h"
#include "platform/desktop/RevealInFileManager.h"

#include <QAction>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QVBoxLayout>

#include <memory>

namespace corvix {
namespace {
// Made once and kept for the run, as its text must outlast closing the window.
LogWindowController* sharedWindow = nullptr;
// A line longer than this is cut inside rather than dropped whole.
constexpr int kLongestLineKept = 4096;
}  // namespace

LogText::LogText(QWidget* parent) : QPlainTextEdit(parent), clearAction_(new QAction(QStringLiteral("Clear"), this)) {
    setObjectName(QStringLiteral("logTextView"));
    setReadOnly(true);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setFont(QFont(QStringLiteral("monospace")));
    clearAction_->setProperty("tag", kClearTag);
    clearAction_->setShortcut(QKeySequence::Delete);
    clearAction_->setShortcutContext(Qt::WidgetShortcut);
    QObject::connect(clearAction_, &QAction::triggered, this, [this] { deleteAll(); });
    // A shortcut with widget context works only for an action that belongs to the focused widget,
    // so without this Delete would not clear the text.
    addAction(clearAction_);
}

void LogText::deleteAll() { setPlainText(QString()); }

// The caller owns the standard menu, and exec() blocks until it closes, so the menu can be freed
// on return. clearAction_ belongs to this widget and outlives it.
void LogText::contextMenuEvent(QContextMenuEvent* event) {
    // The text is never edited by the user, yet Clear stays available.
    std::unique_ptr<QMenu> menu(createStandardContextMenu());
    menu->addSeparator();
    menu->addAction(clearAction_);
    menu->exec(event->globalPos());
}

LogWindowController::LogWindowController()
    : logTextView_(new LogText(this)), showLogsButton_(new QPushButton(QString::fromUtf8(kShowLogsTitle), this)) {
    setObjectName(QStringLiteral("LogWindowController"));
    setWindowTitle(QStringLiteral("Log"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(showLogsButton_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(logTextView_, 1);
    layout->addLayout(buttons);
    QObject::connect(showLogsButton_, &QPushButton::clicked, this, [this] { showLogsAction(); });
    resize(720, 480);
    addToLogString(kNotice);
    logTextView_->setFocus();
}

LogWindowController* LogWindowController::show() {
    if (!sharedWindow) sharedWindow = new LogWindowController;
    // The qualified name is needed: the static show() hides QWidget's, and a plain call would
    // recurse into this method.
    sharedWindow->QWidget::show();
    sharedWindow->raise();
    sharedWindow->activateWindow();
    if (!App::isPreReleaseVersion) Logger::shouldLog = true;
    return sharedWindow;
}

LogWindowController* LogWindowController::shared() { return sharedWindow; }

void LogWindowController::install() {
    ShellHooks::shared().showLog = [] { show(); };
    ShellWindowOpeners::shared().showInLog = [](const std::string& text) { show()->addToLogString(text); };
}

void LogWindowController::addToLogString(const std::string& text) {
    // Read-only mode stops the user's edits, not those made through a cursor on the document.
    QTextCursor end(logTextView_->document());
    end.movePosition(QTextCursor::End);
    end.insertText(QString::fromStdString(text));
    // Older text goes first, whole lines unless the line is a very long one.
    QTextDocument* document = logTextView_->document();
    // characterCount() includes a final block separator, hence the minus one: 1,048,586 characters
    // of text count as 1,048,587 and give an excess of 10.
    const int excess = document->characterCount() - 1 - kMaximumTextLength;
    if (excess > 0) {
        QTextCursor start(document);
        // With an excess of 10 inside a first line whose successor starts at 25, 25 characters go.
        // An excess exactly at a line start is cut there, and so is one in the last line, which
        // has no next line to move to.
        const QTextBlock cut = document->findBlock(excess);
        int upTo = excess;
        if (cut.position() < excess && cut.next().isValid() && cut.next().position() - excess <= kLongestLineKept) {
            upTo = cut.next().position();
        }
        start.setPosition(upTo, QTextCursor::KeepAnchor);
        start.removeSelectedText();
    }
    logTextView_->moveCursor(QTextCursor::End);
    logTextView_->verticalScrollBar()->setValue(logTextView_->verticalScrollBar()->maximum());
}

// The failure alert gets a guarded pointer, which reads null should the window be destroyed before
// it is used.
void LogWindowController::showLogsAction() {
    const QPointer<QWidget> parent(this);
    const auto files = Logger::existingLogFiles();
    if (files.empty()) {
        const auto urls = Logger::logUrls();
        platform::showErrorAlert(platform::kRevealFailedTitle,
                                 urls ? "There is no log file yet: it is written to " + urls->currentLogURL.path() +
                                            " while this window is open."
                                      : std::string("There is no folder for the log files."),
                                 this);
        return;
    }
    platform::revealInFileManager(files, platform::revealFailureAlert(parent));
}

void LogWindowController::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    if (event->isAccepted() && !App::isPreReleaseVersion) Logger::shouldLog = false;
}

}  // namespace corvix
