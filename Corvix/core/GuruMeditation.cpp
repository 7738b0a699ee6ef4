/*
 * Carries an error report from the calling thread to the main queue, where the installed presenter
 * shows it or, without one, a diagnostic text is logged. The presenter sits in a static slot
 * guarded by a mutex and is looked up when the queued operation runs, so one installed after the
 * report but before that moment still gets it. The text combines the error with the trace and
 * facts about the process and machine.
 */
#include "Corvix/core/GuruMeditation.h"

#include "Corvix/core/SourceNames.h"
#include "Corvix/core/SystemDescription.h"
#include "QuorvelBuildInfo.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/SystemLog.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <mutex>

namespace corvix {
namespace {
std::mutex& presenterMutex() {
    static std::mutex mutex;
    return mutex;
}
GuruMeditation::AlertPresenter& presenterSlot() {
    static GuruMeditation::AlertPresenter presenter;
    return presenter;
}

std::string processName() {
    const char* name = program_invocation_short_name;
    // Falls back to the built-in application name when the C library has no name for the process.
    return name && *name ? name : platform::buildinfo::kApplicationName;
}

std::string shortVersion() {
    std::string version = platform::buildinfo::kShortVersion;
    return version.empty() ? "Unknown Version" : version;
}

long processorCount() {
    const long count = ::sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf gives -1 on failure, which is reported as one core.
    return count > 0 ? count : 1;
}
}  // namespace

void GuruMeditation::setAlertPresenter(AlertPresenter presenter) {
    std::lock_guard lock(presenterMutex());
    presenterSlot() = std::move(presenter);
}

void GuruMeditation::showErrorAlert(const Error& error, const GMTrace& /*trace*/, std::source_location location) {
    showErrorAlert(error, location.file_name(), static_cast<int>(location.line()));
}

void GuruMeditation::showErrorAlert(const Error& error, std::string file, int line) {
    // The error and file name are captured by value because the caller may have returned before
    // this runs.
    platform::OperationQueue::main().addOperation([error, file = std::move(file), line] {
        AlertPresenter presenter;
        {
            std::lock_guard lock(presenterMutex());
            // Copied out so that the presenter runs with the mutex released; it can then call
            // setAlertPresenter() without deadlock.
            presenter = presenterSlot();
        }
        if (presenter) {
            presenter(error, file, line);
        } else {
            // The trace is read now, not at the time of the report, so it can include lines added
            // in between.
            platform::systemLog(errorToDetailedString(error, &GMTrace::shared(), file, line));
        }
    });
}

std::string GuruMeditation::errorToDetailedString(const Error& error, const GMTrace* crumbs, const std::string& file,
                                                  int line) {
    std::string text;
    text += processName() + " v" + shortVersion() + " error details:\n";
    text += "File: " + sourceFileBaseName(file) + "  Line: " + std::to_string(line) + "\n";
    text += "Trace: " + (crumbs ? crumbs->description() : std::string()) + "\n";
    text += error.fullDescription() + "\n";
    text += "OS: " + operatingSystemDescription() + "\n";
    text += "CPU Cores: " + std::to_string(processorCount()) + "  Arch: " + cpuArchitecture().value_or("Unknown") +
            "\n";
    text += std::string(39, '-');
    return text;
}

std::optional<std::string> GuruMeditation::cpuArchitecture() {
    struct utsname names {};
    if (::uname(&names) != 0) return std::nullopt;
    // Takes the whole fixed-size field, NUL padding included. NUL counts as a control character,
    // so the trimming below removes it: "x86_64" plus padding ends as six characters.
    std::string machine(names.machine, sizeof names.machine);
    for (unsigned char c : machine) {
        if (c > 0x7F) return std::nullopt;  // not ASCII
    }
    auto isControl = [](unsigned char c) { return std::iscntrl(c) != 0; };
    while (!machine.empty() && isControl(static_cast<unsigned char>(machine.back()))) machine.pop_back();
    std::size_t first = 0;
    while (first < machine.size() && isControl(static_cast<unsigned char>(machine[first]))) ++first;
    machine.erase(0, first);
    return machine;
}

}  // namespace corvix
