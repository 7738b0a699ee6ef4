/*
 * Shows errors as modal alerts, one at a time, and offers to copy a detailed report. install()
 * makes present() the presenter for GuruMeditation; present() shows an error through runAlert()
 * or, while another alert is up, leaves it in the shared AlertQueue.
 */
#include "Corvix/app/GuruMeditationAlert.h"

#include "Corvix/core/GuruMeditation.h"
#include "Corvix/core/Logger.h"
#include "QuorvelBuildInfo.h"
#include "platform/foundation/MainRunLoop.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/ui/PlainMessageBox.h"

#include <QApplication>
#include <QClipboard>
#include <QPushButton>

#include <cassert>
#include <deque>

namespace corvix {
namespace {
// Holds copies, because a waiting request outlives the references passed to present().
struct AlertRequest {
    Error error;
    std::string file;
    int line;
};

// The alert runs a nested event loop, in which the main queue keeps running; a
// second error must wait for the first alert instead of stacking on top of it.
struct AlertQueue {
    bool showing = false;
    std::deque<AlertRequest> waiting;
};
// One queue for the whole program, without a lock, since present() asserts the main thread.
AlertQueue& alertQueue() {
    static AlertQueue queue;
    return queue;
}

void runAlert(const AlertRequest& request) {
    platform::PlainMessageBox box(QMessageBox::Warning, QString::fromUtf8(platform::buildinfo::kApplicationName),
                                  QString::fromStdString(request.error.what()));
    const auto suggestion = request.error.localizedRecoverySuggestion();
    if (!suggestion.empty()) box.setInformativeText(QString::fromStdString(suggestion));
    auto* copyButton = box.addButton(QString::fromUtf8(GuruMeditationAlert::kCopyButtonTitle), QMessageBox::ActionRole);
    auto* okButton = box.addButton(QString::fromUtf8(GuruMeditationAlert::kOKButtonTitle), QMessageBox::AcceptRole);
    box.setDefaultButton(copyButton);
    // Escape counts as OK, so dismissing the alert leaves the clipboard untouched.
    box.setEscapeButton(okButton);
    box.exec();
    if (box.clickedButton() != copyButton) return;

    auto* clipboard = QApplication::clipboard();
    clipboard->clear();
    // The report is built only once asked for, so the shared trace is read as it stands after the
    // alert closes.
    const auto details =
        GuruMeditation::errorToDetailedString(request.error, &GMTrace::shared(), request.file, request.line);
    LogFunc(details);
    clipboard->setText(QString::fromStdString(details));
}
}  // namespace

void GuruMeditationAlert::install() { GuruMeditation::setAlertPresenter(&GuruMeditationAlert::present); }

void GuruMeditationAlert::present(const Error& error, const std::string& file, int line) {
    assert(platform::MainRunLoop::isMainThread());
    auto& queue = alertQueue();
    // A queued call returns at once, before the user has seen its error.
    if (queue.showing) {
        queue.waiting.push_back({error, file, line});
        return;
    }
    queue.showing = true;
    runAlert({error, file, line});
    queue.showing = false;
    // One request is posted per closed alert. If B and C arrive during A, closing A posts B, and
    // closing B posts C; each starts from the main queue, not nested inside the previous call.
    if (!queue.waiting.empty()) {
        auto next = std::move(queue.waiting.front());
        queue.waiting.pop_front();
        platform::OperationQueue::main().addOperation(
            [next = std::move(next)] { GuruMeditationAlert::present(next.error, next.file, next.line); });
    }
}

}  // namespace corvix
