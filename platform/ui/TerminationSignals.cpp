/*
 * Carries termination signals from the signal handler to the Qt event loop through a pipe. The
 * handler writes a byte, and a socket notifier on the read end later runs the callback as ordinary
 * code.
 */
#include "platform/ui/TerminationSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr int kTerminationSignals[] = {SIGTERM, SIGINT, SIGHUP};

int signalPipe[2] = {-1, -1};
// Of a type that a signal handler may write; it holds the latest signal, 0 for none.
volatile sig_atomic_t caughtSignal = 0;

void writeSignal(int number) {
    caughtSignal = number;
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

void setDisposition(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : kTerminationSignals) ::sigaction(number, &action, nullptr);
}

}  // namespace

void catchTerminationSignals() {
    // An open pipe marks an earlier call. It is opened before the handlers are installed, since
    // they write to it.
    if (signalPipe[0] >= 0 || ::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    setDisposition(writeSignal);
}

void releaseTerminationSignals() {
    setDisposition(SIG_DFL);
    if (caughtSignal != 0) ::raise(caughtSignal);
}

void onTerminationSignal(std::function<void()> handler) {
    catchTerminationSignals();
    if (signalPipe[0] < 0) return;
    // The pipe is read when the event loop runs: a byte written before now is
    // delivered then.
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [handler = std::move(handler)] {
        char bytes[16];
        // Emptying the pipe stops the notifier firing again; signals still waiting together share
        // one handler call.
        while (::read(signalPipe[0], bytes, sizeof bytes) > 0) {
        }
        handler();
    });
}

}  // namespace platform
