#pragma once
// The one way an unexpected error reaches the user: an alert with the error's own
// text and a button that copies a diagnostic text to the clipboard. Callable from
// any thread; the alert always runs on the main thread. The application installs
// the alert itself (a widget); without it, as in a program with no display, the
// diagnostic text goes to the system log instead.

#include "Corvix/core/Error.h"
#include "Corvix/core/GMTrace.h"

#include <functional>
#include <optional>
#include <source_location>
#include <string>

namespace corvix {

struct GuruMeditation {
    // Shows one error; runs on the main thread. `file` and `line` are the
    // reporting call's source position.
    using AlertPresenter = std::function<void(const Error& error, const std::string& file, int line)>;

    // Installs the alert (nullptr: log instead). Any thread.
    static void setAlertPresenter(AlertPresenter presenter);

    // Queues the alert for `error` as one operation on the main queue and returns
    // at once. Several errors queue several alerts. Any thread. Every caller uses
    // the shared trace, and the alert always reads GMTrace::shared().
    static void showErrorAlert(const Error& error, const GMTrace& trace = GMTrace::shared(),
                               std::source_location location = std::source_location::current());
    static void showErrorAlert(const Error& error, std::string file, int line);

    // The diagnostic text: seven lines joined with "\n", none after the last:
    //   <process> v<version> error details:
    //   File: <source name>  Line: <line>
    //   Trace: <crumbs>
    //   <the error's full description>
    //   OS: <operating system>
    //   CPU Cores: <processors>  Arch: <machine>
    //   ---------------------------------------
    static std::string errorToDetailedString(const Error& error, const GMTrace* crumbs, const std::string& file,
                                             int line);

    // The machine's hardware name (x86_64, aarch64), or none when uname fails.
    static std::optional<std::string> cpuArchitecture();
};

}  // namespace corvix
