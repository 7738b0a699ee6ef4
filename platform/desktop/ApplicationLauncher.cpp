/*
 * Starts programs detached through QProcess. launchApplication derives command lines from a
 * desktop entry and hands them one by one to startDetachedProgram, stopping at the first failure
 * and passing its message on.
 */
#include "platform/desktop/ApplicationLauncher.h"

#include <QProcess>
#include <QString>
#include <QStringList>

namespace platform::desktop {

std::optional<std::string> startDetachedProgram(const std::vector<std::string>& commandLine,
                                                const std::string& workingDirectory) {
    if (commandLine.empty() || commandLine.front().empty()) return std::string("No program to start.");
    QProcess process;
    process.setProgram(QString::fromStdString(commandLine.front()));
    QStringList arguments;
    // Element 0 is the program, so arguments start at 1. {"vim", "a b.txt"} passes one argument
    // with its space intact, as nothing splits it again.
    for (std::size_t i = 1; i < commandLine.size(); ++i) arguments << QString::fromStdString(commandLine[i]);
    process.setArguments(arguments);
    if (!workingDirectory.empty()) process.setWorkingDirectory(QString::fromStdString(workingDirectory));
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    if (process.startDetached()) return std::nullopt;
    const QString reason = process.errorString();
    return "“" + commandLine.front() + "” could not be started" +
           (reason.isEmpty() ? std::string(".") : ": " + reason.toStdString());
}

std::optional<std::string> launchApplication(const DesktopEntry& entry, const std::vector<std::string>& files) {
    // Copied, because an entry that needs a terminal changes it: {"vim", "/a.txt"} becomes
    // {"x-terminal-emulator", "-e", "vim", "/a.txt"}.
    for (auto commandLine : commandLinesForFiles(entry, files)) {
        // Debian's alternatives name the user's chosen terminal emulator.
        if (entry.terminal) commandLine.insert(commandLine.begin(), {"x-terminal-emulator", "-e"});
        if (auto failure = startDetachedProgram(commandLine, entry.workingDirectory)) return failure;
    }
    return std::nullopt;
}

}  // namespace platform::desktop
